/*
 * Application-modal progress dialog for a call: Start shows it with Cancelar enabled, SetTitle,
 * SetSubTitle and SetPercent update it, and Terminate closes any pending question and hides it.
 * Both the Cancelar button and the window's close button lead to AskCancel. A confirmed cancel
 * marks the form canceled, disables the button, changes the title and calls OnCancel.
 */
#include "wait/uCallBackForm.hpp"

#include "wait/CancelQuestion.hpp"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

TCallbackForm::TCallbackForm(QWidget* AParent)
    : QDialog(AParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      fTitle(new QLabel(this)),
      fSubTitle(new QLabel(this)),
      fGauge(new QProgressBar(this)),
      fCancel(new QPushButton(QStringLiteral("Cancelar"), this)) {
    setWindowTitle(QStringLiteral("Aguarde..."));
    setWindowModality(Qt::ApplicationModal);
    QFont bold = fTitle->font();
    bold.setBold(true);
    fTitle->setFont(bold);
    fTitle->setWordWrap(true);
    fSubTitle->setWordWrap(true);
    fGauge->setRange(0, 100);
    fGauge->setValue(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fTitle);
    layout->addWidget(fSubTitle);
    layout->addWidget(fGauge);
    layout->addWidget(fCancel, 0, Qt::AlignRight);
    setMinimumWidth(380);
    connect(fCancel, &QPushButton::clicked, this, [this] { AskCancel(); });
}

void TCallbackForm::SetPercent(int Value) { fGauge->setValue(qBound(0, Value, 100)); }
void TCallbackForm::SetSubTitle(const std::string& AText) { fSubTitle->setText(QString::fromStdString(AText)); }
void TCallbackForm::SetTitle(const std::string& AText) { fTitle->setText(QString::fromStdString(AText)); }

void TCallbackForm::Start() {
    fCanceled = false;
    fCancel->setEnabled(true);
    show();
    fCancel->setFocus();
}

void TCallbackForm::Terminate() {
    // Rejecting the open question makes AskCancel see No, so a call that ends while the user is
    // deciding is not reported as canceled.
    if (fQuestion) fQuestion->reject();
    hide();
}

void TCallbackForm::closeEvent(QCloseEvent* e) {
    // The close event is always ignored; only Terminate hides the form, and a close request while
    // visible becomes the cancel question.
    e->ignore();
    if (isVisible()) AskCancel();
}

void TCallbackForm::AskCancel() {
    // While a question is open or a cancel is already confirmed, further clicks or close requests
    // ask nothing, so at most one question is shown at a time.
    if (fQuestion || fCanceled) return;
    if (!AskCancelQuestion(this, QMessageBox::Warning, windowTitle(),
                           QStringLiteral("Tem certeza que deseja cancelar a operação"), fQuestion))
        return;
    fCanceled = true;
    fCancel->setEnabled(false);
    SetTitle("Cancelando…");
    if (OnCancel) OnCancel();
}

} // namespace kv
