#pragma once
// KvMainServer's command line: the options it knows, its usage text, and the refusal of
// anything else before a file is touched.
#include <filesystem>
#include <string>
#include <vector>

namespace kv {

struct TServerCommandLine {
    enum TAction { caServe, caCreateDatabase, caHelp, caVersion };
    TAction Action = caServe;
    std::filesystem::path Dir;   // the installation; the current folder when not given
    std::filesystem::path PortFile;
    std::string Customer;
};

// Raises an Exception naming the first argument it does not accept. The launcher's own switches
// ("/t", "nea", "nebrbd", "nerbd"), which it passes on to the server, are accepted and ignored.
TServerCommandLine ParseServerCommandLine(const std::vector<std::string>& AArgs);

extern const char* const kServerUsage;

} // namespace kv
