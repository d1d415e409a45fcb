#pragma once
// The application server: settings of the installation, module plug-ins, one instance of every
// server module per logged-in connection, and the installation's own methods (TServerMain).
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "remote/RpcServer.hpp"
#include "ServerLog.hpp"
#include "ServerOps.hpp"
#include "modules/CustomServerModule.hpp"
#include "plugin/PluginApi.hpp"
#include "modules/LoginThrottle.hpp"

namespace kv {

// KvMainServer.conf of the installation folder (Name=Value lines); relative paths are relative
// to that folder.
struct TMainServerSettings {
    std::filesystem::path ServerDir;
    TRpcServerSettings Rpc;
    // TLS is on unless AllowPlain=true: with the operator's TlsCertificate and TlsPrivateKey, else
    // with the installation's own, made by Start when missing (OwnCertificate).
    bool OwnCertificate = false;
    std::filesystem::path LogFile;
    std::filesystem::path ModulesDir;
    // Password checks at once (PasswordChecks; 0: sized to the cores) and the slowing of
    // repeated failures from one address (LoginThrottleFailures, 0 turns it off; LoginThrottleDelayMs).
    std::size_t PasswordChecks = 0;
    TLoginThrottle::TSettings Throttle;
    // The longest a login waits its turn for a password check (PasswordCheckWaitSeconds) before
    // it is refused with "Servidor ocupado".
    std::chrono::milliseconds PasswordCheckWait{10000};
    // Objects one GetByCondition may answer (GetByConditionMaxRows); more are refused, naming GetRows.
    std::size_t MaxConditionRows = 10000;
    // The operators' endpoints (ServerOps.hpp): none without MetricsPort (0 picks a port, which
    // the log names); counting the calls is on with them. MetricsAddress is 127.0.0.1 unless set;
    // ReadyTimeoutMs bounds the database check of /readyz.
    std::optional<std::uint16_t> MetricsPort;
    std::string MetricsAddress = "127.0.0.1";
    // LogFormat: "text" (the default) or "json", one object per line for log shippers.
    bool JsonLog = false;
    std::chrono::milliseconds ReadyTimeout{2000};
    static TMainServerSettings Load(const std::filesystem::path& AServerDir);
};

class TMainServer {
public:
    explicit TMainServer(TMainServerSettings ASettings);
    ~TMainServer();
    void Start();
    void Stop();
    std::uint16_t Port() const;
    // The port of the operators' endpoints; 0 without them.
    std::uint16_t MetricsPort() const;
    void Log(const std::string& ALine, TRpcLogRecord::TLevel ALevel = TRpcLogRecord::lvInfo);

    // The installation's methods, by name for a session's table.
    std::string GetPackages() const;
    // Whether SystemInfo.xml lists that item for clients in a package of that folder.
    bool IsPublishedItem(const std::string& AItemName, const std::string& APackageFolder) const;
    std::string DownloadFile2(const std::string& AItemName, const std::string& APackageFolder,
                              const std::string& ADestFolder);
    // A piece of a published file, so a file of any size travels in messages under the limit:
    // at most ALength bytes from AOffset (fewer at the end, and never more than a message holds),
    // with the file's size. Raises for an unpublished file and for an offset past the end.
    struct TFilePiece {
        std::uint64_t FileSize = 0;
        std::string Data;
    };
    TFilePiece DownloadFile2(const std::string& AItemName, const std::string& APackageFolder,
                             std::uint64_t AOffset, std::uint64_t ALength);

private:
    std::unique_ptr<TRpcSessionState> Authenticate(const TRpcLogin& ALogin);
    void LoadPlugins();
    // The most bytes of a file one answer carries under the message limit.
    std::uint64_t PieceFits() const;
    // The file of a published item, or empty (logged) when it is not published or not there.
    std::filesystem::path PublishedFile(const std::string& AItemName, const std::string& APackageFolder);

    TMainServerSettings fSettings;
    TServerLog fLog;
    std::vector<TKvServerClass> fServerClasses;
    TLoginThrottle fThrottle;
    std::unique_ptr<TRpcServer> fRpc;
    std::unique_ptr<TServerOps> fOps;
    // Waits of logins under way end when the server stops.
    std::mutex fStopM;
    std::condition_variable fStopCv;
    bool fStopping = false;
    // How long opening a tenant's module took lately (microseconds, a moving average): the
    // refusal of an unknown tenant spends it too.
    std::atomic<std::int64_t> fOpenCostUs{0};
    // Sleeps until ATime or the stop.
    void WaitUntil(std::chrono::steady_clock::time_point ATime);
};

} // namespace kv
