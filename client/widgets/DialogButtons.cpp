/*
 * Builds a button box whose accept button runs the caller's callback and then closes the dialog
 * accepted. If the callback throws, accept() is never reached and the dialog stays open. Both
 * connections use ADialog as their context, so they end with the dialog.
 */
#include "widgets/DialogButtons.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace kv {

QDialogButtonBox* NewDialogButtons(QDialog* ADialog, const QString& AAcceptText, std::function<void()> AOnAccept) {
    auto* buttons = new QDialogButtonBox(ADialog);
    buttons->addButton(AAcceptText, QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, ADialog, [ADialog, onAccept = std::move(AOnAccept)] {
        if (onAccept) onAccept();
        ADialog->accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, ADialog, &QDialog::reject);
    return buttons;
}

} // namespace kv
