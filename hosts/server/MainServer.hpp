#pragma once
// The application server: settings of the installation, module plug-ins, one instance of every
// server module per logged-in connection, and the installation's own methods (TServerMain).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RpcServer.hpp"
#include "ServerLog.hpp"
#include "modules/CustomServerModule.hpp"

namespace kv {

// KvMainServer.conf of the installation folder (Name=Value lines); relative paths are relative
// to that folder.
struct TMainServerSettings {
    std::filesystem::path ServerDir;
    TRpcServerSettings Rpc;
    std::filesystem::path LogFile;
    std::filesystem::path ModulesDir;
    static TMainServerSettings Load(const std::filesystem::path& AServerDir);
};

// Server classes of a module plug-in: the export a server package provides.
using TKvGetServerClasses = void (*)(std::vector<TKvServerClass>& AOut);
inline constexpr const char* KvGetServerClassesSymbol = "KvGetServerClasses";

class TMainServer {
public:
    explicit TMainServer(TMainServerSettings ASettings);
    ~TMainServer();
    void Start();
    void Stop();
    std::uint16_t Port() const;
    void Log(const std::string& ALine);

    // The installation's methods, by name for a session's table.
    std::string GetPackages() const;
    // Whether SystemInfo.xml lists that item in a package of that folder.
    bool IsPublishedItem(const std::string& AItemName, const std::string& APackageFolder) const;
    std::string DownloadFile2(const std::string& AItemName, const std::string& APackageFolder,
                              const std::string& ADestFolder);

private:
    std::unique_ptr<TRpcSessionState> Authenticate(const TRpcLogin& ALogin);
    void LoadPlugins();

    TMainServerSettings fSettings;
    TServerLog fLog;
    std::vector<TKvServerClass> fServerClasses;
    std::unique_ptr<TRpcServer> fRpc;
};

} // namespace kv
