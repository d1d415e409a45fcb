/*
 * A page form showing the list of one class with a Close button below it; the list frame itself is
 * created from the stored frame factory each time the form becomes active.
 */
#include "ListaCadastroForm.hpp"

#include <QDialogButtonBox>
#include <QLayout>
#include <QPushButton>

namespace kv {

TListaCadastroForm::TListaCadastroForm(QWidget* AParent, const std::string& ATitulo, TDataObjectClass AClass,
                                       TPaginaFrameClass AFrame)
    : TPaginaForm(AParent), fClass(AClass), fFrame(AFrame) {
    // Shown as a window of its own until the main window hosts pages.
    setWindowFlags(Qt::Dialog);
    setWindowTitle(QString::fromStdString(ATitulo));
    // The object name joins "Lista" with the class name, as in "ListaTEstado".
    setObjectName(QString::fromStdString("Lista" + AClass->ClassName()));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("&Fechar"));
    // Not auto-default, so Enter in the list does not close the window.
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    // Close emits rejected, which ends the dialog through reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout()->setContentsMargins(9, 9, 9, 9);
    layout()->addWidget(buttons);   // under the frame
    resize(720, 460);
}

void TListaCadastroForm::SetActive(bool AValue) {
    TPaginaForm::SetActive(AValue);
    // A new frame on every activation; deactivation only reaches the base.
    if (AValue) NewFrame(fFrame);
}

} // namespace kv
