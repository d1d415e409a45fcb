/*
 * Decides which server certificate the client accepts: TrustServer returns at once when TLS is off
 * or a CA file or fingerprint was given, then tries a fingerprint stored for host:port, and only
 * then lets Probe connect without login to see the certificate, asking the user at a first contact
 * and storing the accepted fingerprint.
 */
#include "ServerTrust.hpp"

#include <QEventLoop>
#include <QThread>

#include <memory>

#include "remote/TlsCertificate.hpp"
#include "settings/IniFile.hpp"
#include "trust/ServerCertificateQuestion.hpp"

namespace kv {

namespace {

// A connection without login, on a worker thread while the event loop runs: windows stay drawn.
// Empty when the server's certificate was taken; the refusal otherwise.
std::string Probe(const TRpcClientSettings& ASettings, std::string& ASeen, bool& AFirstContact) {
    std::string refusal;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            TRpcClient client(ASettings);
            client.Connect();
            client.Disconnect();
        } catch (const EServerCertificate& e) {
            refusal = e.what();
            ASeen = e.Seen();
            // No pinned fingerprint in the error means a first contact; otherwise the certificate
            // differs from one already accepted.
            AFirstContact = e.Pinned().empty();
        } catch (const std::exception& e) {
            refusal = e.what();
        }
    }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // The loop is entered only if the thread has not finished yet, since a finished signal emitted
    // earlier would never quit it; wait then lets the captured locals be read.
    if (!worker->isFinished()) loop.exec();
    worker->wait();
    return refusal;
}

} // namespace

bool TrustServer(TRpcClientSettings& ASettings, TIniFile& ASettingsFile, QWidget* AParent, std::string& ARefusal) {
    ARefusal.clear();
    if (!ASettings.UseTls || !ASettings.CaFile.empty() || !ASettings.PinnedSha256.empty()) return true;
    std::string server = ASettings.Host + ":" + std::to_string(ASettings.Port);
    ASettings.PinnedSha256 = ASettingsFile.ReadString(kTrustedServersSection, server, "");
    if (!ASettings.PinnedSha256.empty()) return true;
    std::string seen;
    bool firstContact = false;
    ARefusal = Probe(ASettings, seen, firstContact);
    if (ARefusal.empty()) return true;
    if (!firstContact) return false;
    // Cleared so that a user who declines leaves an empty refusal.
    ARefusal.clear();
    if (!AskToTrustServer(AParent, server, seen)) return false;
    ASettings.PinnedSha256 = seen;
    ASettingsFile.WriteString(kTrustedServersSection, server, seen);
    ASettingsFile.UpdateFile();
    return true;
}

} // namespace kv
