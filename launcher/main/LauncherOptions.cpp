#include "main/LauncherOptions.hpp"

namespace kv {

TLauncherCommandLine ParseLauncherCommandLine(const std::vector<std::string>& AArgs) {
    TLauncherCommandLine c;
    for (size_t i = 0; i < AArgs.size(); ++i) {
        const std::string& a = AArgs[i];
        if (a == "--dir" && i + 1 < AArgs.size()) {
            c.InstallDir = AArgs[++i];
            continue;
        }
        if (a == "--headless") {
            c.Options |= LoHeadless;
            continue;
        }
        if (a == "/t") c.Options |= LoTestMode;
        else if (a == "nea") c.Options |= LoNonUpdate;
        else if (a == "nebrbd") c.Options |= LoNonBackup;
        else if (a == "nerbd") c.Options |= LoNonRestore;
        c.ServerArgs.push_back(a); // the server ignores what it does not know, "/t" included
    }
    return c;
}

} // namespace kv
