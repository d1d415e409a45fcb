#pragma once
// The launcher's splash window: product name, the current step (title), its detail
// (subtitle), a percent and a cancel button. It is the progress view of the worker
// thread: each call from the worker runs on the window's thread and returns when it
// is done there, so the worker pauses while the user answers the cancel question.
// A confirmed cancel reaches the work at its next report; the window stays until the
// worker has ended (never while a statement or gbak is half-way).
#include <QWidget>

#include <atomic>

#include "main/TaskExecutor.hpp"

class QLabel;
class QProgressBar;
class QPushButton;

namespace kv {

class TSplashScreen : public QWidget, public IProgressView {
    Q_OBJECT
public:
    explicit TSplashScreen(bool ATestMode, QWidget* AParent = nullptr);

    // IProgressView, callable from any thread.
    void SetTitle(const std::string& AText) override;
    void SetSubTitle(const std::string& AText) override;
    void SetPercent(int AValue) override;
    bool Aborted() const override { return fAborted; }

    // The worker ended: with an error the window stays, showing it, until closed;
    // otherwise it closes.
    void Finished(bool AOk);

protected:
    void mousePressEvent(QMouseEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void OnUi(std::function<void()> AWork);
    void Button1Click();

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QProgressBar* Gauge1;
    QPushButton* Button1;
    std::atomic<bool> fAborted{false};
    bool fFinished = false;
};

} // namespace kv
