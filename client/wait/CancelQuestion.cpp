/*
 * Runs a modal Yes/No box with No as default, exposes it through AOpen while open, and gives true
 * only for Yes while AWindow is still visible.
 */
#include "wait/CancelQuestion.hpp"

namespace kv {

bool AskCancelQuestion(QWidget* AWindow, QMessageBox::Icon AIcon, const QString& ATitle, const QString& AText,
                       QPointer<QMessageBox>& AOpen) {
    QMessageBox box(AIcon, ATitle, AText, QMessageBox::Yes | QMessageBox::No, AWindow);
    box.setDefaultButton(QMessageBox::No);
    AOpen = &box;
    bool yes = box.exec() == QMessageBox::Yes;
    AOpen = nullptr;
    return yes && AWindow->isVisible();
}

} // namespace kv
