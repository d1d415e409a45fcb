#pragma once
// TConnectThread: connects to the application server and logs in on a worker thread, so the
// login window stays drawn while the network waits. The window reads the outcome once the
// thread has finished.
#include <QThread>

#include <memory>
#include <string>

#include "clientlauncher/LoginSettings.hpp"

namespace kv {

class TRpcClient;

// coUntrusted: the server's certificate is not the one accepted, or (FirstContact) none was yet.
enum class TConnectOutcome { coConnected, coUnreachable, coRefused, coFailed, coUntrusted };

class TConnectThread : public QThread {
    Q_OBJECT
public:
    explicit TConnectThread(TLoginSettings ALogin, QObject* AParent = nullptr);
    ~TConnectThread() override;

    // After the thread finished.
    TConnectOutcome Outcome() const { return fOutcome; }
    const std::string& Message() const { return fMessage; }
    // With coUntrusted: the fingerprint the server presented, and whether none was accepted yet.
    const std::string& Certificate() const { return fCertificate; }
    bool FirstContact() const { return fFirstContact; }
    // The logged-in connection, once connected.
    std::unique_ptr<TRpcClient> TakeClient();

protected:
    void run() override;

private:
    TLoginSettings fLogin;
    TConnectOutcome fOutcome = TConnectOutcome::coFailed;
    std::string fMessage;
    std::string fCertificate;
    bool fFirstContact = false;
    std::unique_ptr<TRpcClient> fClient;
};

// What the login window shows for a failed connection: the server that could not be reached,
// or the refusal with the server's message.
std::string ConnectFailureText(TConnectOutcome AOutcome, const TLoginSettings& ALogin, const std::string& AMessage);

} // namespace kv
