#pragma once
// The question of a first contact with a server: its certificate's fingerprint for the user to
// compare with the one the administrator gives, trusted only when the user says so. Shared by the
// client launcher and the client program.
#include <QDialog>

#include <string>

namespace kv {

class TServerCertificateQuestion : public QDialog {
    Q_OBJECT
public:
    TServerCertificateQuestion(const std::string& AServer, const std::string& ASha256, QWidget* AParent = nullptr);
};

// Shows the question modally; true when the user trusts the server.
bool AskToTrustServer(QWidget* AParent, const std::string& AServer, const std::string& ASha256);

} // namespace kv
