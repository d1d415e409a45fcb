/*
 * Builds the frameless wait window and runs its abort question. Start resets the abort flag,
 * enables Cancelar again and shows the window without blocking. Cancelar, and Escape through
 * reject, both lead to AskAbort, which asks once; on a yes it disables the button, shows a
 * cancelling text and calls OnAbort. Terminate dismisses any open question before it hides the
 * window, so a finished call does not leave the question on screen.
 */
#include "wait/uWaitFormE.hpp"

#include "wait/CancelQuestion.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "wait/WaitSpinner.hpp"

namespace kv {

TWaitFormE::TWaitFormE(QWidget* AParent)
    : QDialog(AParent, Qt::Dialog | Qt::FramelessWindowHint),
      fText(new QLabel(QStringLiteral("Aguarde"), this)),
      fCancel(new QPushButton(QStringLiteral("Cancelar"), this)) {
    setWindowTitle(QStringLiteral("Aguarde"));
    setWindowModality(Qt::ApplicationModal);
    QFont big = fText->font();
    big.setPointSizeF(big.pointSizeF() * 1.2);
    fText->setFont(big);
    // Without a title bar the window needs a frame of its own to stand out.
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout;
    row->addWidget(new TWaitSpinner(frame));
    row->addWidget(fText, 1);
    auto* inner = new QVBoxLayout(frame);
    inner->addLayout(row);
    inner->addWidget(fCancel, 0, Qt::AlignRight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    setMinimumWidth(260);
    connect(fCancel, &QPushButton::clicked, this, [this] { AskAbort(); });
}

void TWaitFormE::Start() {
    // The same window serves one call after another, so an abort confirmed in the last call must
    // not carry over into the next.
    fAborted = false;
    fCancel->setEnabled(true);
    fText->setText(QStringLiteral("Aguarde"));
    show();
    fCancel->setFocus();
}

void TWaitFormE::Terminate() {
    if (fQuestion) fQuestion->reject();
    hide();
}

void TWaitFormE::AskAbort() {
    // A second click while the question is open, or any click after a confirmed abort, does
    // nothing.
    if (fQuestion || fAborted) return;
    if (!AskCancelQuestion(this, QMessageBox::Critical, QStringLiteral("Abortar"),
                           QStringLiteral("Tem certeza que deseja abortar a operação"), fQuestion))
        return;
    fAborted = true;
    fCancel->setEnabled(false);
    // The button stays disabled from here until the next Start.
    fText->setText(QStringLiteral("Cancelando…"));
    if (OnAbort) OnAbort();
}

} // namespace kv
