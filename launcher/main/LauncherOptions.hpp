#pragma once
// The launcher's command-line switches, compared exactly against each argument.
#include <string>
#include <vector>

namespace kv {

enum TLauncherOptions : unsigned {
    LoTestMode = 1u << 0,   // "/t": the update server's test folder; the splash says so
    LoNonUpdate = 1u << 1,  // "nea": no package update
    LoNonBackup = 1u << 2,  // "nebrbd": no backup before the database upkeep
    LoNonRestore = 1u << 3, // "nerbd": a failed upkeep is not undone from its backup
    LoHeadless = 1u << 4,   // "--headless": progress on stdout, no window (systemd)
};
using TSetLauncherOptions = unsigned;

struct TLauncherCommandLine {
    enum TAction { caRun, caHelp, caVersion };
    TAction Action = caRun;
    TSetLauncherOptions Options = 0;
    std::string InstallDir;               // "--dir DIR"; the current folder by default
    std::vector<std::string> ServerArgs;  // the arguments the server receives
};

extern const char* const kLauncherUsage;

// Raises on an option neither the launcher nor the server knows, or one without its value.
TLauncherCommandLine ParseLauncherCommandLine(const std::vector<std::string>& AArgs);

} // namespace kv
