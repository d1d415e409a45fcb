#pragma once
// Helpers shared by the tests of every library.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "base/KvException.hpp"

namespace kv::test {

// The message of the exception of type E that f raises; empty when f raises nothing. Any other
// exception goes on to the test.
template <class E = Exception, class F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return {};
}

// A fresh folder "<Prefix>-XXXXXX" under the system's temporary folder.
inline std::filesystem::path MakeTempDir(const std::string& Prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (Prefix + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed: " + tmpl);
    return tmpl;
}

// A fresh folder, removed with everything in it when this ends.
class TTempDir {
public:
    explicit TTempDir(const std::string& Prefix = "kvtest") : fPath(MakeTempDir(Prefix)) {}
    ~TTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(fPath, ignored);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return fPath; }
    std::filesystem::path operator/(const std::filesystem::path& Name) const { return fPath / Name; }

private:
    std::filesystem::path fPath;
};

} // namespace kv::test
