#pragma once
// TLoginForm: the login window. OK (Enter) connects and logs in on a TConnectThread behind the
// wait window; the window closes only once logged in, and a failure stays on it with the login
// and password emptied. The first contact with a server asks the user to accept its certificate's
// fingerprint before any login is sent; a certificate other than the accepted one is refused.
// conn.conf is written after every successful login. TLoginWaitForm: "Aguarde", shown modally
// while a worker thread runs. Both belong to the GUI thread.
#include <QDialog>

#include <filesystem>
#include <memory>

#include "clientlauncher/LoginSettings.hpp"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QThread;

namespace kv {

class TConnectThread;
class TRpcClient;

class TLoginWaitForm : public QDialog {
    Q_OBJECT
public:
    explicit TLoginWaitForm(QWidget* AParent = nullptr);
    // Starts the thread and shows the window modally until the thread has finished.
    void RunWhile(QThread& AThread);

protected:
    void reject() override; // Escape does not leave the work running unseen
};

class TLoginForm : public QDialog {
    Q_OBJECT
public:
    // AConnConf: conn.conf, read here and written after a login; ADefaultUser for a first start.
    TLoginForm(std::filesystem::path AConnConf, const std::string& ADefaultUser, QWidget* AParent = nullptr);
    ~TLoginForm() override;

    TLoginSettings Settings() const;
    // The logged-in connection once the window was accepted.
    std::unique_ptr<TRpcClient> TakeClient();
    QString ErrorText() const;
    bool ServerFieldsShown() const;

public slots:
    void accept() override;

private:
    void Fill(const TLoginSettings& ASettings);
    void ShowFailure(const std::string& AText, bool AShowServer);
    // Connects and logs in on a worker thread behind the wait window.
    std::unique_ptr<TConnectThread> Connect(const TLoginSettings& ALogin);

    std::filesystem::path fConnConf;
    // What conn.conf says of trusting the server (the fields' values are the window's), with the
    // fingerprint the user accepted here.
    TLoginSettings fTrust;
    std::unique_ptr<TRpcClient> fClient;
    QLabel* fError;
    QLineEdit *fUser, *fPassword, *fHost, *fPort, *fCustomerID, *fCustomerPwd;
    QCheckBox* fSavePassword;
    QPushButton* fServerButton;
    QGroupBox* fServerBox;
};

} // namespace kv
