#pragma once
// The question a wait window asks before it gives up on a call.
#include <QMessageBox>
#include <QPointer>

namespace kv {

// Yes/No, No by default. AOpen points to the box while it is shown, so the window can
// close it when the call ends first; false also when the window was hidden meanwhile.
bool AskCancelQuestion(QWidget* AWindow, QMessageBox::Icon AIcon, const QString& ATitle, const QString& AText,
                       QPointer<QMessageBox>& AOpen);

} // namespace kv
