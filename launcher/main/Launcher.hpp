#pragma once
// The main launcher's run: start-up guards, then on one worker thread the package
// update, the move of the updated files and the upkeep of every database, then the
// server. The server is started only on a sound installation: a failed move or upkeep
// keeps it stopped unless the settings say otherwise (StartServerOnUpkeepFailure).
// Everything shown is also written to KvLauncher.log in the installation folder.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "main/LauncherOptions.hpp"
#include "main/LauncherSettings.hpp"
#include "main/TaskExecutor.hpp"
#include "services/InstanceLock.hpp"

namespace kv {

struct TLaunchOutcome {
    bool UpdateRan = false;
    bool UpdateOk = false; // ran to its end and refused no package
    size_t RefusedPackages = 0;
    bool MovesOk = true;
    bool UpkeepOk = false;
    bool StartServer = false;
    std::vector<std::string> Errors;
    // The closing lines of a headless run.
    std::string Summary() const;
};

class TLauncher {
public:
    // AProgramDir: the folder of the launcher (the server program sits beside it).
    TLauncher(TLauncherCommandLine ACommandLine, std::filesystem::path AProgramDir);
    ~TLauncher();

    // Takes the launcher's lock and the server's (so no server starts on a database
    // under upkeep). Raises "O servidor já está em execução" or "O lançador já está em
    // execução"; nothing is changed then.
    void Guard();
    // The worker's body.
    TLaunchOutcome Work(IProgressView& AView);

    // The server's argument vector: its program, "--dir", the installation, then the
    // launcher's own arguments (switches included; the server ignores what it does not know).
    std::vector<std::string> ServerCommand() const;
    // Replaces this process by the server (systemd keeps watching the same process), which
    // takes over the server lock held here. Raises when the program cannot be run.
    [[noreturn]] void ExecServer();
    // Starts the server in a session of its own, handing it the server lock, and releases
    // the guards.
    void SpawnServer();

    const std::filesystem::path& InstallDir() const { return fInstallDir; }
    const TLauncherSettings& Settings() const { return fSettings; }
    TSetLauncherOptions Options() const { return fCommandLine.Options; }

private:
    std::vector<std::string> ServerEnvironment() const;

    TLauncherCommandLine fCommandLine;
    std::filesystem::path fInstallDir;
    TLauncherSettings fSettings;
    TInstanceLock fLauncherLock;
    TInstanceLock fServerLock;
};

} // namespace kv
