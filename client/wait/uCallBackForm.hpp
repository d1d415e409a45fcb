#pragma once
// The progress window of calls that report progress: title, subtitle, a percentage bar and
// "Cancelar", which asks before it cancels. Escape asks too; nothing else closes it.
#include <QDialog>
#include <QPointer>
#include <functional>

#include "proxy/ProxyClasses.hpp"

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace kv {

class TCallbackForm : public QDialog, public ICallBackInterface {
public:
    explicit TCallbackForm(QWidget* AParent = nullptr);

    bool IsCanceled() override { return fCanceled; }
    void SetPercent(int Value) override;
    void SetSubTitle(const std::string& AText) override;
    void SetTitle(const std::string& AText) override;
    void Terminate() override;
    // Shows the window (application-modal) and returns at once.
    void Start() override;

    // Called when the user confirmed the cancel.
    std::function<void()> OnCancel;

    // For tests and screenshots.
    QLabel* TitleLabel() const { return fTitle; }
    QLabel* SubTitleLabel() const { return fSubTitle; }
    QProgressBar* Gauge() const { return fGauge; }
    QPushButton* CancelButton() const { return fCancel; }

    void reject() override { AskCancel(); }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void AskCancel();

    QLabel* fTitle;
    QLabel* fSubTitle;
    QProgressBar* fGauge;
    QPushButton* fCancel;
    QPointer<QMessageBox> fQuestion;
    bool fCanceled = false;
};

} // namespace kv
