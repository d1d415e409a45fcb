/*
 * Connects and logs in on the worker thread, leaving the outcome in fields the window reads
 * afterwards. Certificate, connection and login failures are told apart so ConnectFailureText can
 * word each differently.
 */
#include "clientlauncher/ConnThread.hpp"

#include "remote/RpcClient.hpp"
#include "remote/RpcProtocol.hpp"
#include "remote/TlsCertificate.hpp"
#include "services/KvStrings.hpp"

namespace kv {

TConnectThread::TConnectThread(TLoginSettings ALogin, QObject* AParent) : QThread(AParent), fLogin(std::move(ALogin)) {}

// Waiting here keeps the thread object from being destroyed while run still uses its fields.
TConnectThread::~TConnectThread() { wait(); }

// Moves the client out, so a second call, or one after a failure, returns null.
std::unique_ptr<TRpcClient> TConnectThread::TakeClient() { return std::move(fClient); }

void TConnectThread::run() {
    TRpcClientSettings s;
    s.Host = fLogin.HostName;
    s.Port = fLogin.PortNumber();
    s.CaFile = fLogin.CaFile;
    // Empty unless the fingerprint was pinned for this exact host and port; e.g. one pinned for
    // "srv:211" is not offered to "srv:8080".
    s.PinnedSha256 = fLogin.PinFor();
    auto client = std::make_unique<TRpcClient>(s);
    try {
        client->Connect();
    } catch (const EServerCertificate& e) {
        fOutcome = TConnectOutcome::coUntrusted;
        fMessage = e.what();
        fCertificate = e.Seen();
        // An empty pin marks a first contact rather than a changed certificate.
        fFirstContact = e.Pinned().empty();
        return;
    } catch (const std::exception& e) {
        fOutcome = TConnectOutcome::coUnreachable;
        fMessage = e.what();
        return;
    }
    try {
        // Each field travels apart: a "|" in a login is just a character.
        // A tenant field of blanks is no tenant.
        std::string customer = Trim(fLogin.CustomerID);
        client->Login(fLogin.UserName, fLogin.Password, customer, customer.empty() ? "" : fLogin.CustomerPwd);
    } catch (const ERpcError& e) {
        // Only the server's login-refused code counts as refused; any other RPC error is a general
        // failure.
        fOutcome = e.Code() == rpcLoginFailed ? TConnectOutcome::coRefused : TConnectOutcome::coFailed;
        fMessage = e.what();
        return;
    } catch (const std::exception& e) {
        fOutcome = TConnectOutcome::coFailed;
        fMessage = e.what();
        return;
    }
    // The client is kept only after both steps succeeded; on any earlier return it is destroyed
    // with run's local.
    fClient = std::move(client);
    fOutcome = TConnectOutcome::coConnected;
}

std::string ConnectFailureText(TConnectOutcome AOutcome, const TLoginSettings& ALogin, const std::string& AMessage) {
    if (AOutcome == TConnectOutcome::coUnreachable)
        return "Falha ao se conectar em \"" + ALogin.HostName + "\", porta \"" + ALogin.Port +
               "\". Verifique as configurações do servidor e se está em execução no momento.\n" + AMessage;
    if (AOutcome == TConnectOutcome::coUntrusted) return AMessage;
    return "Falha no login. \n" + AMessage;
}

} // namespace kv
