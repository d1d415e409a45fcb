#include "plugin/PluginLoader.hpp"

#include <dlfcn.h>

#include <algorithm>

#include "base/KvException.hpp"
#include "dataobjects/Rtti.hpp"

namespace kv {

namespace fs = std::filesystem;

void* TPlugin::FindSymbol(const char* ASymbol) const { return ::dlsym(fHandle, ASymbol); }

std::vector<fs::path> ListPlugins(const fs::path& AFolder) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(AFolder, ec)) return files;
    for (const auto& e : fs::directory_iterator(AFolder))
        if (e.is_regular_file() && e.path().extension() == ".so") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

TPlugin LoadPlugin(const fs::path& AFile) {
    // A bare name would make dlopen search the library path instead of opening this file.
    fs::path file = AFile.has_parent_path() ? AFile : fs::path(".") / AFile;
    void* h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* err = ::dlerror();
        throw Exception("Módulo não carregado: " + AFile.string() + ": " + (err ? err : "erro desconhecido"));
    }
    auto conflicts = TakeRegistrationConflicts();
    if (!conflicts.empty()) {
        ::dlclose(h);
        throw Exception("Módulo não carregado: " + AFile.string() + ": " + conflicts.front());
    }
    return TPlugin(file, h);
}

} // namespace kv
