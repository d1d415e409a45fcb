/*
 * Builds the wait dialog as a two-page stack: page 0 is the simple face and page 1 the progress
 * face. SetCount chooses the page and the scale, Go moves the bar and percentage line, and Reset
 * clears the job text, counters, Aborted flag and bar. Reset runs in the constructor and again on
 * close, so a reused screen always starts empty. The cancel button sets Aborted and calls OnCancel
 * but neither closes nor hides the window.
 */
#include "wait/WaitScreen.hpp"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "wait/WaitSpinner.hpp"

namespace kv {

TfrmWaitScreen::TfrmWaitScreen(QWidget* AParent)
    : QDialog(AParent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      fFaces(new QStackedWidget(this)),
      fSimpleJob(new QLabel(this)),
      fJob(new QLabel(this)),
      fPercent(new QLabel(this)),
      fBar(new QProgressBar(this)),
      fCancel(new QPushButton(QStringLiteral("&Cancelar"), this)) {
    setWindowTitle(QStringLiteral("Aguarde..."));
    auto* simple = new QWidget(fFaces);
    auto* sl = new QGridLayout(simple);
    auto* title = new QLabel(QStringLiteral("Aguarde"), simple);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    sl->addWidget(new TWaitSpinner(simple), 0, 0, 2, 1);
    sl->addWidget(title, 0, 1);
    sl->addWidget(fSimpleJob, 1, 1);
    sl->setColumnStretch(1, 1);

    auto* progress = new QWidget(fFaces);
    auto* pl = new QVBoxLayout(progress);
    auto* top = new QHBoxLayout;
    top->addWidget(fJob, 1);
    top->addWidget(new TWaitSpinner(progress));
    pl->addLayout(top);
    pl->addWidget(fPercent);
    fBar->setRange(0, 100);
    fBar->setTextVisible(false);
    pl->addWidget(fBar);
    pl->addWidget(fCancel, 0, Qt::AlignRight);

    fFaces->addWidget(simple);
    fFaces->addWidget(progress);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fFaces);
    setMinimumWidth(360);
    connect(fCancel, &QPushButton::clicked, this, [this] {
        fAborted = true;
        if (OnCancel) OnCancel();
    });
    Reset();
    SetSimpleMode(true);
}

void TfrmWaitScreen::SetCount(int N) {
    SetSimpleMode(N == 0);
    if (N == 0) return Reset();
    fCount = N;
    // The factor is steps per percent: N = 200 gives 2.0, so every two steps move the bar by one
    // percent.
    fFactor = N / 100.0;
}

void TfrmWaitScreen::SetSimpleMode(bool B) {
    fSimpleMode = B;
    fFaces->setCurrentIndex(B ? 0 : 1);
}

std::string TfrmWaitScreen::Job() const { return fJob->text().toStdString(); }

void TfrmWaitScreen::SetJob(const std::string& AText) {
    QString t = QString::fromStdString(AText);
    fJob->setText(t);
    fSimpleJob->setText(t);
}

void TfrmWaitScreen::Go(int AIncrement) {
    // Go does nothing until SetCount has received a positive N; after Reset, or for zero or
    // negative N, the factor is not positive.
    if (fFactor <= 0) return;
    fPosition += AIncrement;
    // The +1 makes any started job show at least 1 %. With N = 200, position 1 gives 1/2 = 0, so 1
    // %; position 199 gives 100; position 200 gives 101, which the bound holds at 100.
    int bar = qBound(0, int(fPosition / fFactor) + 1, 100);
    // When the rounded percentage is unchanged, neither the bar nor the label is touched, so
    // frequent small steps cause no extra updates.
    if (bar == fBar->value()) return;
    fBar->setValue(bar);
    fPercent->setText(QString::number(bar) + QStringLiteral("% concluído"));
}

void TfrmWaitScreen::Reset() {
    fFactor = 0;
    fPosition = 0;
    fCount = 0;
    SetJob({});
    fAborted = false;
    fPercent->clear();
    fBar->setValue(0);
}

int TfrmWaitScreen::BarPosition() const { return fBar->value(); }
QString TfrmWaitScreen::PercentText() const { return fPercent->text(); }

// Closing resets the screen, so an Aborted flag or job text does not carry over to the next job.
void TfrmWaitScreen::closeEvent(QCloseEvent* e) {
    Reset();
    QDialog::closeEvent(e);
}

} // namespace kv
