#pragma once
// TUpdaterNotifierForm: the progress of the file update, one row per file. The fetching worker
// reaches it through TFetchView (blocking calls queued to the GUI thread); the form itself
// belongs to the GUI thread. "Cancelar" stops the update before its next file; once the last
// file is done the button reads "Continuar >>".
#include <QDialog>

#include <atomic>
#include <string>

#include "clientlauncher/Updater.hpp"

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace kv {

class TUpdaterNotifierForm : public QDialog {
    Q_OBJECT
public:
    TUpdaterNotifierForm(int AFileCount, std::string AHostName, QWidget* AParent = nullptr);

    int FileCount() const { return FFileCount; }
    int ErrorCount() const { return FErrorCount; }
    bool Cancelled() const { return fCancelled; }
    bool IsFinished() const { return fFinished; }
    QTreeWidget* Rows() const { return fRows; }
    QString ProgressText() const;
    QString ButtonText() const;
    bool NextFailureShown() const;

    // From the GUI thread (TFetchView queues them there).
    void AddRow(const std::string& AFile);
    void RowProgress(std::uint64_t AReceived, std::uint64_t ASize);
    void RowDone(int AMajor, int AMinor);
    void RowFailed(const std::string& AMessage);
    void Finish();
    // Selects the next failed row after the selected one, wrapping to the top.
    void GoToNextFailure();
    // "Host: …  Data/Hora: …", then "file: status" per row, failed rows marked with "*".
    void WriteLog(const std::string& AFile) const;

public slots:
    void reject() override;

private:
    void AskLogFile();
    void Blink();

    int FCurrError = -1;
    int FErrorCount = 0;
    int FFileCount = 0;
    std::string fHostName;
    std::atomic<bool> fCancelled{false};
    bool fFinished = false;
    bool fBlinkOn = true;
    QTreeWidget* fRows;
    QLabel *fDetail, *fProgress, *fErrors, *fNextFailure;
    QPushButton *fButton, *fSaveLog;
    QTimer* fBlink;
};

// The worker's side: each call waits until the form has shown it.
class TFetchView : public IFetchView {
public:
    explicit TFetchView(TUpdaterNotifierForm& AForm) : fForm(AForm) {}
    void Started(const TFetchItem& AItem) override;
    void Done(const TFetchItem& AItem) override;
    void Failed(const TFetchItem& AItem, const std::string& AMessage) override;
    void Progress(std::uint64_t AReceived, std::uint64_t ASize) override;
    bool Cancelled() const override { return fForm.Cancelled(); }

private:
    TUpdaterNotifierForm& fForm;
};

} // namespace kv
