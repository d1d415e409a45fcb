/*
 * Turns an outside relative path into a std::filesystem::path. It refuses absolute forms, drive
 * letters and ".." steps by raising an exception that quotes AWhat and the text as it was given.
 */
#include "services/ConfinedPath.hpp"

#include <cctype>
#include <string>

#include "base/KvException.hpp"

namespace kv {

std::filesystem::path ConfinedPath(std::string_view AText, std::string_view AWhat) {
    std::string text(AText);
    for (char& c : text)
        if (c == '\\') c = '/';
    auto refuse = [&] { return Exception(std::string(AWhat) + " recusado: \"" + std::string(AText) + "\""); };
    // Any text starting with a letter and ':' is refused, "C:dir" included.
    bool drive = text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]));
    if (drive || (!text.empty() && text[0] == '/')) throw refuse();
    std::filesystem::path p(text);
    for (const auto& part : p)
        if (part == "..") throw refuse();
    return p;
}

} // namespace kv
