#pragma once
// How list windows compare Portuguese text whatever the process locale: a pt_BR collator for
// order, and a folded form (no accents, no case) for searching. GUI thread or any one thread.
#include <QCollator>
#include <QString>

namespace kv {

// "Ána Ção" -> "ana cao": decomposed, combining marks dropped, case folded.
QString FoldText(const QString& AText);
// Case-insensitive pt_BR order ("Álvaro" < "Ana" < "ANA maria" < "Beto").
QCollator BrazilCollator();

} // namespace kv
