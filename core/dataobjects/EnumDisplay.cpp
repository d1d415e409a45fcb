/*
 * Keeps a process-wide table from an enum type name to its display names, with one mutex guarding
 * every read and write.
 */
#include "dataobjects/EnumDisplay.hpp"

#include <map>
#include <mutex>

namespace kv {

namespace {

std::mutex& Lock() {
    static std::mutex m;
    return m;
}

std::map<std::string, std::vector<std::string>, std::less<>>& Table() {
    static std::map<std::string, std::vector<std::string>, std::less<>> t;
    return t;
}

} // namespace

bool RegisterEnumDisplay(const char* ATypeName, const char* const* ANames) {
    std::vector<std::string> names;
    // ANames must end with a null pointer; emplace keeps the first list registered under a name.
    for (std::size_t i = 0; ANames[i]; ++i) names.emplace_back(ANames[i]);
    std::lock_guard l(Lock());
    Table().emplace(ATypeName, std::move(names));
    return true;
}

std::vector<std::string> EnumDisplayNames(std::string_view ATypeName) {
    std::lock_guard l(Lock());
    auto it = Table().find(ATypeName);
    // Returns a copy, empty for an unregistered type.
    return it == Table().end() ? std::vector<std::string>{} : it->second;
}

} // namespace kv
