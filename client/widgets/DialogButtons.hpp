#pragma once
// The closing buttons of a dialog: one that accepts, titled by the caller, and "Cancelar".
#include <QDialogButtonBox>
#include <QString>

#include <functional>

class QDialog;

namespace kv {

// A button box owned by ADialog whose accept button closes it accepted, after AOnAccept when
// given (a dialog that applies its choices first), and whose "Cancelar" rejects it. The caller
// places the box and may add buttons of its own.
QDialogButtonBox* NewDialogButtons(QDialog* ADialog, const QString& AAcceptText,
                                   std::function<void()> AOnAccept = {});

} // namespace kv
