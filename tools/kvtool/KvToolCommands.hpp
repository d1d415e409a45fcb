#pragma once
// kvtool subcommands register themselves, one file per subsystem (Cmd*.cpp).
#include <string>
#include <string_view>
#include <vector>

namespace kvtool {

struct TCommand {
    const char* Name;
    const char* Usage; // one help line: "sha1 FILE        SHA-1 of a file ('-' for stdin)"
    int (*Run)(const std::vector<std::string>& args); // args after the command name
    const char* Help = nullptr; // the whole help text, when one line of Usage is not enough
};

struct TCommandRegistrar {
    explicit TCommandRegistrar(TCommand c);
};

const std::vector<TCommand>& Commands();

// Prints "kvtool: MESSAGE" on standard error and returns the exit status 1.
int Fail(const std::string& message);

// A JSON string literal of UTF-8 text (quotes included).
std::string JsonString(std::string_view s);

} // namespace kvtool
