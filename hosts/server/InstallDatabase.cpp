#include "InstallDatabase.hpp"

#include "dbmaint/IstrelDBActions.hpp"
#include "dbmaint/DataBaseRepair.hpp"
#include "dbmaint/SystemInfoManager.hpp"
#include "dbstruct/ServerClasses.hpp"
#include "plugin/PluginLoader.hpp"

namespace kv {

namespace fs = std::filesystem;

void CreateInstallationDatabase(const db::TFbConnectParams& ADatabase, const fs::path& AModulesDir,
                                const fs::path& AServerDir) {
    if (ADatabase.IsEmbedded() && fs::exists(ADatabase.Database))
        throw Exception("O banco de dados já existe: " + ADatabase.Database);
    std::vector<fs::path> plugins;
    for (const auto& p : ListPlugins(AModulesDir))
        if (LoadPlugin(p).Find<TGetModuleStruct>(GetModuleStructSymbol)) plugins.push_back(p);
    if (plugins.empty()) throw Exception("Nenhum módulo com estrutura em " + AModulesDir.string());
    auto modules = TModuleStructMetaDataLoader::LoadFiles(plugins);

    fs::path recordFile = AServerDir / "SystemInfo.xml";
    TIstrelSystemInfo record;
    if (fs::exists(recordFile)) record.LoadFromFile(recordFile.string());

    db::TFbConnection::Create(ADatabase)->Close();   // the engine refuses an existing database
    try {
        TDataBaseRepair repair;
        repair.ConnectParams = ADatabase;
        repair.ModuleStructMetaData = modules.get();
        repair.SystemInfo = &record;
        repair.Options = {TDataBaseRepair::roForcedRepair, TDataBaseRepair::roRepairSequences};
        repair.ScriptFileName = (AServerDir / kRepairScriptName).string();
        repair.LoggerFileName = (AServerDir / "TDataBaseRepair.log").string();
        repair.Execute();
    } catch (...) {
        try {
            db::TFbConnection::Attach(ADatabase)->DropDatabase();   // nothing half-built stays behind
        } catch (...) {
        }
        throw;
    }
    if (!fs::exists(recordFile)) TSystemInfoManager::SaveSystemInfoFile(record, recordFile.string());
}

} // namespace kv
