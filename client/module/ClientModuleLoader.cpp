/*
 * Loads the plug-ins that ListPlugins finds in a folder, one by one. Each one that exports the
 * creation function is called and appends modules to a shared list. Failures are reported per
 * file, and loading goes on with the next file.
 */
#include "module/ClientModuleLoader.hpp"

#include "plugin/PluginApi.hpp"
#include "plugin/PluginLoader.hpp"

namespace kv {

namespace fs = std::filesystem;

std::vector<std::unique_ptr<TKvModule>> LoadClientModules(const fs::path& AFolder, QWidget* AWindow,
                                                          std::shared_ptr<TSessionWorker> AConnection,
                                                          TIniFile* AIniFile,
                                                          const std::function<void(const std::string&)>& AOnError) {
    std::vector<std::unique_ptr<TKvModule>> modules;
    for (const auto& f : ListPlugins(AFolder)) {
        // Plug-ins stay loaded until the program ends: their classes and actions live on.
        try {
            // A plug-in without the symbol is skipped silently.
            auto create = LoadPlugin(f).Find<TKvCreateClientModules>(KvCreateClientModulesSymbol);
            // The vector is passed on, so modules from earlier plug-ins stay, including those a
            // later, failing plug-in had appended before throwing.
            if (create) create(AWindow, AConnection, AIniFile, modules);
        } catch (const std::exception& e) {
            // The report is the file name, a colon and the exception's text.
            AOnError(f.filename().string() + ": " + e.what());
        }
    }
    return modules;
}

} // namespace kv
