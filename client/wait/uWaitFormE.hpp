#pragma once
// The small wait window of calls without progress: "Aguarde", the turning mark and "Cancelar",
// which asks before it aborts the call. Escape asks too; nothing else closes it.
#include <QDialog>
#include <QPointer>
#include <functional>

class QLabel;
class QMessageBox;
class QPushButton;

namespace kv {

class TWaitFormE : public QDialog {
public:
    explicit TWaitFormE(QWidget* AParent = nullptr);

    // Shows the window (application-modal) and returns at once.
    void Start();
    void Terminate();
    bool Aborted() const { return fAborted; }

    // Called when the user confirmed the abort.
    std::function<void()> OnAbort;

    QLabel* TextLabel() const { return fText; }
    QPushButton* CancelButton() const { return fCancel; }

    void reject() override { AskAbort(); }

private:
    void AskAbort();

    QLabel* fText;
    QPushButton* fCancel;
    QPointer<QMessageBox> fQuestion;
    bool fAborted = false;
};

} // namespace kv
