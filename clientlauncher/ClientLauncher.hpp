#pragma once
// One run of the client launcher: login, update of the client's files from the server, start of
// the client program. Every window belongs to the GUI thread; the network waits on workers.
#include <filesystem>
#include <memory>
#include <string>

#include "clientlauncher/LoginSettings.hpp"

class QWidget;

namespace kv {

class TRpcClient;

class TClientLauncher {
public:
    // ABase: the client's folder (conn.conf, SystemInfo.xml, the client program).
    TClientLauncher(std::filesystem::path ABase, std::string ADefaultUser);
    ~TClientLauncher();

    // The login window until logged in (true) or given up (false).
    bool Login();
    // false when the program must end: the failure was shown, or the user chose to stop.
    bool UpdatePackages();
    // The client program with the login; raises when it cannot be started.
    void StartClient();

private:
    std::filesystem::path fBase;
    std::string fDefaultUser;
    TLoginSettings fLogin;
    std::unique_ptr<TRpcClient> fClient;
};

} // namespace kv
