#include "module/ClientModuleLoader.hpp"

#include <dlfcn.h>

#include <algorithm>

namespace kv {

namespace fs = std::filesystem;

std::vector<std::unique_ptr<TKvModule>> LoadClientModules(const fs::path& AFolder, QWidget* AWindow,
                                                          std::shared_ptr<TSessionWorker> AConnection,
                                                          TIniFile* AIniFile,
                                                          const std::function<void(const std::string&)>& AOnError) {
    std::vector<std::unique_ptr<TKvModule>> modules;
    if (!fs::is_directory(AFolder)) return modules;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(AFolder))
        if (e.is_regular_file() && e.path().extension() == ".so") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        // Plug-ins stay loaded until the program ends: their classes and actions live on.
        void* h = ::dlopen(f.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            AOnError("Módulo não carregado: " + f.filename().string() + ": " + ::dlerror());
            continue;
        }
        auto create = reinterpret_cast<TKvCreateClientModules>(::dlsym(h, KvCreateClientModulesSymbol));
        if (!create) continue;
        try {
            create(AWindow, AConnection, AIniFile, modules);
        } catch (const std::exception& e) {
            AOnError("Módulo não carregado: " + f.filename().string() + ": " + e.what());
        }
    }
    return modules;
}

} // namespace kv
