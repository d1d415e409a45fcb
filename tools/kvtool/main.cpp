// kvtool: the administrator's and module developer's command line.
// Output for machines is JSON on standard output; errors go to standard error.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "KvToolCommands.hpp"

namespace kvtool {

namespace {
// A function-local static, so registrars in other files, which run during static initialization,
// push into a vector that is already constructed, whatever order those files are initialized in.
std::vector<TCommand>& Registry() {
    static std::vector<TCommand> commands;
    return commands;
}

void PrintHelp() {
    std::puts("kvtool - administration and module development tool\n\nusage: kvtool COMMAND [ARGS]\n\ncommands:");
    std::puts("  help                         show this help (COMMAND --help: that command's)");
    std::puts("  --version                    show the version");
    // Commands appear in the order they were registered, each shown by its own Usage line.
    for (const auto& c : Commands()) std::printf("  %s\n", c.Usage);
}
} // namespace

TCommandRegistrar::TCommandRegistrar(TCommand c) { Registry().push_back(c); }
const std::vector<TCommand>& Commands() { return Registry(); }

std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "kvtool: %s\n", message.c_str());
    return 1;
}

} // namespace kvtool

int main(int argc, char** argv) {
    using namespace kvtool;
    // With no arguments the help is printed.
    std::string name = argc > 1 ? argv[1] : "help";
    if (name == "help" || name == "--help" || name == "-h") {
        PrintHelp();
        return 0;
    }
    if (name == "--version") {
        std::printf("kvtool %s\n", KV_VERSION);
        return 0;
    }
    for (const auto& c : Commands()) {
        if (name != c.Name) continue;
        // Help anywhere among a command's arguments is help: it runs nothing ("--help" is no
        // file name, database or subcommand's argument).
        for (int i = 2; i < argc; ++i) {
            std::string_view a = argv[i];
            if (a != "--help" && a != "-h") continue;
            // A command's full Help text is printed as it is. Otherwise its single Usage line is
            // printed after "usage: kvtool".
            if (c.Help) std::fputs(c.Help, stdout);
            else std::printf("usage: kvtool %s\n", c.Usage);
            return 0;
        }
        try {
            // The vector excludes the program and command names. An exception thrown anywhere in a
            // command ends as exit status 1 with its message.
            return c.Run(std::vector<std::string>(argv + 2, argv + argc));
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
    }
    std::fprintf(stderr, "kvtool: unknown command '%s' (try kvtool help)\n", name.c_str());
    // An unknown command exits with status 2, which is distinct from the 1 that commands return on
    // failure.
    return 2;
}
