/*
 * Shows the progress of a file update, one tree row per file, with the newest row as the one being
 * fetched. A worker calls TFetchView, whose methods block until a lambda has run on the form's
 * thread. AddRow, RowProgress, RowDone and RowFailed act on the last top-level row, so AddRow must
 * come first for each file. A timer blinks the last row's icon while that row is marked running.
 * Finish turns the button from cancelling into accepting, and shows the failure walk when more
 * than one row failed; the rows can be written to a log file.
 */
#include "clientlauncher/uUpdaterNotifierForm.hpp"

#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <sstream>

#include "services/KvFiles.hpp"

namespace kv {

namespace {

// Flags kept on column 0 of each row: failed drives GoToNextFailure and the "*" in the log,
// running drives Blink.
constexpr int kFailedRole = Qt::UserRole + 1;
constexpr int kRunningRole = Qt::UserRole + 2;

QString Q(const std::string& AText) { return QString::fromStdString(AText); }

// A call of the form from the worker, run on the GUI thread and waited for.
template <class F>
void OnGuiThread(QObject* AForm, F&& AFn) {
    // BlockingQueuedConnection makes the worker wait until the lambda has run on the form's
    // thread; calling this from that thread itself would deadlock.
    QMetaObject::invokeMethod(AForm, std::forward<F>(AFn), Qt::BlockingQueuedConnection);
}

} // namespace

TUpdaterNotifierForm::TUpdaterNotifierForm(int AFileCount, std::string AHostName, QWidget* AParent)
    : QDialog(AParent), FFileCount(AFileCount), fHostName(std::move(AHostName)) {
    setWindowTitle(QStringLiteral("Atualização de arquivos do servidor"));
    auto* layout = new QVBoxLayout(this);
    fRows = new QTreeWidget(this);
    fRows->setColumnCount(2);
    fRows->setHeaderLabels({QStringLiteral("Arquivo"), QStringLiteral("Situação")});
    fRows->setRootIsDecorated(false);
    fRows->setUniformRowHeights(true);
    fRows->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    fRows->header()->setStretchLastSection(true);
    layout->addWidget(fRows);
    // The whole status of the current row: a long failure does not fit its column.
    fDetail = new QLabel(this);
    fDetail->setWordWrap(true);
    fDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(fDetail);
    // The label mirrors column 1 of the current row, and is cleared when no row is current.
    connect(fRows, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* AItem) { fDetail->setText(AItem ? AItem->text(1) : QString()); });

    auto* status = new QHBoxLayout;
    fProgress = new QLabel(this);
    fErrors = new QLabel(QStringLiteral("Falhas: 0"), this);
    fNextFailure = new QLabel(QStringLiteral("<a href=\"#\">Ir para próxima falha...</a>"), this);
    fNextFailure->setTextInteractionFlags(Qt::TextBrowserInteraction);
    fNextFailure->hide();
    // The link's target is ignored; each activation steps to the next failure.
    connect(fNextFailure, &QLabel::linkActivated, this, [this] { GoToNextFailure(); });
    status->addWidget(fProgress);
    status->addWidget(fErrors);
    status->addWidget(fNextFailure);
    status->addStretch();
    fSaveLog = new QPushButton(QStringLiteral("&Salvar log"), this);
    fSaveLog->setAutoDefault(false);
    connect(fSaveLog, &QPushButton::clicked, this, [this] { AskLogFile(); });
    fButton = new QPushButton(QStringLiteral("Cancelar"), this);
    // Enter must not cancel the update: the button becomes the default once it reads "Continuar >>".
    fButton->setAutoDefault(false);
    // Before Finish a click cancels: fCancelled is atomic because the worker reads it through
    // TFetchView::Cancelled. done(Rejected) bypasses the overridden reject(), which would accept
    // instead.
    connect(fButton, &QPushButton::clicked, this, [this] {
        if (fFinished) {
            accept();
        } else {
            fCancelled = true;
            done(Rejected);
        }
    });
    status->addWidget(fSaveLog);
    status->addWidget(fButton);
    layout->addLayout(status);
    fProgress->setText(QStringLiteral("0 de %1").arg(FFileCount));
    resize(640, 360);

    fBlink = new QTimer(this);
    fBlink->setInterval(300);
    connect(fBlink, &QTimer::timeout, this, [this] { Blink(); });
    // The timer runs from construction until Finish stops it.
    fBlink->start();
}

QString TUpdaterNotifierForm::ProgressText() const { return fProgress->text(); }
QString TUpdaterNotifierForm::ButtonText() const { return fButton->text(); }
bool TUpdaterNotifierForm::NextFailureShown() const { return fNextFailure->isVisibleTo(this); }

void TUpdaterNotifierForm::AddRow(const std::string& AFile) {
    auto* row = new QTreeWidgetItem(fRows, {Q(AFile), QStringLiteral("Transferindo arquivo...")});
    row->setIcon(0, style()->standardIcon(QStyle::SP_BrowserReload));
    row->setData(0, kRunningRole, true);
    fRows->scrollToItem(row);
}

void TUpdaterNotifierForm::RowProgress(std::uint64_t AReceived, std::uint64_t ASize) {
    auto* row = fRows->topLevelItem(fRows->topLevelItemCount() - 1);
    // A size of 0 is skipped to avoid dividing by it; 50 received of 200 gives 50*100/200 = 25,
    // shown as "25%". Nothing happens when there are no rows.
    if (row && ASize) row->setText(1, QStringLiteral("Transferindo arquivo... %1%").arg(AReceived * 100 / ASize));
}

void TUpdaterNotifierForm::RowDone(int AMajor, int AMinor) {
    auto* row = fRows->topLevelItem(fRows->topLevelItemCount() - 1);
    row->setText(1, QStringLiteral("Atualizado para versão: %1.%2").arg(AMajor).arg(AMinor));
    row->setIcon(0, style()->standardIcon(QStyle::SP_DialogApplyButton));
    row->setData(0, kRunningRole, false);
    // The count is of rows, not successes: rows a failed, b done and c failed with four files give
    // "3 de 4".
    fProgress->setText(QStringLiteral("%1 de %2").arg(fRows->topLevelItemCount()).arg(FFileCount));
}

void TUpdaterNotifierForm::RowFailed(const std::string& AMessage) {
    auto* row = fRows->topLevelItem(fRows->topLevelItemCount() - 1);
    row->setText(1, Q(AMessage));
    row->setToolTip(1, Q(AMessage));
    row->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxCritical));
    row->setForeground(0, QColor(0xc0, 0, 0));
    row->setForeground(1, QColor(0xc0, 0, 0));
    row->setData(0, kRunningRole, false);
    row->setData(0, kFailedRole, true);
    fErrors->setText(QStringLiteral("Falhas: %1").arg(++FErrorCount));
    // currentItemChanged does not fire when the current row's text changes, so the detail label is
    // refreshed here.
    if (fRows->currentItem() == row) fDetail->setText(row->text(1));
    fProgress->setText(QStringLiteral("%1 de %2").arg(fRows->topLevelItemCount()).arg(FFileCount));
}

void TUpdaterNotifierForm::Finish() {
    fFinished = true;
    fBlink->stop();
    fButton->setText(QStringLiteral("Continuar >>"));
    // Only now can Enter activate the button, so Enter accepts the finished update.
    fButton->setAutoDefault(true);
    fButton->setDefault(true);
    fButton->setFocus();
    // With a single failure the walk would only return to the same row, so the link stays hidden.
    fNextFailure->setVisible(FErrorCount > 1);
}

void TUpdaterNotifierForm::Blink() {
    int n = fRows->topLevelItemCount();
    if (!n) return;
    auto* row = fRows->topLevelItem(n - 1);
    // The icon set by RowDone or RowFailed stays once the last row is no longer running.
    if (!row->data(0, kRunningRole).toBool()) return;
    fBlinkOn = !fBlinkOn;
    // An empty picture of the same size keeps the row's text in place.
    QPixmap blank(fRows->iconSize().isValid() ? fRows->iconSize() : QSize(16, 16));
    blank.fill(Qt::transparent);
    row->setIcon(0, fBlinkOn ? style()->standardIcon(QStyle::SP_BrowserReload) : QIcon(blank));
}

void TUpdaterNotifierForm::GoToNextFailure() {
    int n = fRows->topLevelItemCount();
    for (int step = 1; step <= n; ++step) {
        // FCurrError is the failure this method last chose, starting at -1. With failures at rows
        // 0 and 2 of 3, the first call steps to 0, the next passes 1 and stops at 2, and the next
        // wraps to 0. With no rows the loop does not run.
        int i = (FCurrError + step) % n;
        if (i < 0) i += n;
        if (fRows->topLevelItem(i)->data(0, kFailedRole).toBool()) {
            FCurrError = i;
            fRows->setCurrentItem(fRows->topLevelItem(i));
            fRows->scrollToItem(fRows->topLevelItem(i));
            return;
        }
    }
}

void TUpdaterNotifierForm::WriteLog(const std::string& AFile) const {
    std::ostringstream out;
    out << "Host: " << fHostName << "  Data/Hora: "
        << QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")).toStdString() << "\n";
    for (int i = 0; i < fRows->topLevelItemCount(); ++i) {
        auto* row = fRows->topLevelItem(i);
        out << (row->data(0, kFailedRole).toBool() ? "*" : "") << row->text(0).toStdString() << ": "
            << row->text(1).toStdString() << "\n";
    }
    // Written with WriteFileAtomic and mode 0644.
    WriteFileAtomic(AFile, out.str(), 0644);
}

void TUpdaterNotifierForm::AskLogFile() {
    QString name = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    // Spaces, slashes and colons become underscores, so the timestamp can serve as a file name
    // such as dd_MM_yyyy_hh_mm_ss.txt.
    name.replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char(':'), QLatin1Char('_'));
    QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Salvar log"), name + QStringLiteral(".txt"),
                                                QStringLiteral("Arquivos texto (*.txt)"));
    // A cancelled file dialog leaves the window open; a saved log closes it as accepted.
    if (file.isEmpty()) return;
    WriteLog(file.toStdString());
    accept();
}

// Escape closes with OK: the files under way are fetched to the end.
void TUpdaterNotifierForm::reject() { accept(); }

void TFetchView::Started(const TFetchItem& AItem) {
    std::string name = AItem.DisplayName();
    // The name is copied into the lambda because AItem belongs to the worker.
    OnGuiThread(&fForm, [this, name] { fForm.AddRow(name); });
}

void TFetchView::Done(const TFetchItem& AItem) {
    // The versions are read on the worker thread before the blocking call.
    int major = AItem.Item->MajorVersion, minor = AItem.Item->MinorVersion;
    OnGuiThread(&fForm, [this, major, minor] { fForm.RowDone(major, minor); });
}

void TFetchView::Progress(std::uint64_t AReceived, std::uint64_t ASize) {
    OnGuiThread(&fForm, [this, AReceived, ASize] { fForm.RowProgress(AReceived, ASize); });
}

void TFetchView::Failed(const TFetchItem&, const std::string& AMessage) {
    OnGuiThread(&fForm, [this, AMessage] { fForm.RowFailed(AMessage); });
}

} // namespace kv
