#pragma once
// The adapter's wait screen for long work a module drives itself: a simple face (job text and
// the turning mark) and a progress face (job text, percentage line, bar and "&Cancelar").
// Go adds to a position counted against Count; "&Cancelar" only sets Aborted, which the next
// progress answer carries to the server.
#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace kv {

class TfrmWaitScreen : public QDialog {
public:
    explicit TfrmWaitScreen(QWidget* AParent = nullptr);

    // 0 resets the screen and shows the simple face; N shows the progress face, N steps to 100 %.
    void SetCount(int N);
    bool SimpleMode() const { return fSimpleMode; }
    void SetSimpleMode(bool B);
    std::string Job() const;
    void SetJob(const std::string& AText);
    void Go(int AIncrement);
    void Reset();
    bool Aborted() const { return fAborted; }

    // Called on "&Cancelar", before the next progress answer.
    std::function<void()> OnCancel;

    int BarPosition() const;
    QString PercentText() const;
    QPushButton* CancelButton() const { return fCancel; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QStackedWidget* fFaces;
    QLabel* fSimpleJob;
    QLabel* fJob;
    QLabel* fPercent;
    QProgressBar* fBar;
    QPushButton* fCancel;
    double fFactor = 0;
    int fPosition = 0;
    int fCount = 0;
    bool fAborted = false;
    bool fSimpleMode = true;
};

} // namespace kv
