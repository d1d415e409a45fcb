/*
 * Builds a new installation database by creating it empty and letting a forced repair build it
 * from the plug-ins' structures, and drops it again if that repair throws. Also prepares the
 * administrator settings that the seed step reads through environment variables, so
 * EnsureAdministrator is meant to run before the database is built.
 */
#include "InstallDatabase.hpp"

#include <sys/random.h>

#include <cstdlib>

#include "dbmaint/IstrelDBActions.hpp"
#include "dbmaint/DataBaseRepair.hpp"
#include "dbmaint/SystemInfoManager.hpp"
#include "dbstruct/ServerClasses.hpp"
#include "services/KvFiles.hpp"

namespace kv {

namespace fs = std::filesystem;

void CreateInstallationDatabase(const db::TFbConnectParams& ADatabase, const fs::path& AModulesDir,
                                const fs::path& AServerDir) {
    // Only an embedded path can be checked here; for a server path the engine's refusal in Create
    // reports it.
    if (ADatabase.IsEmbedded() && fs::exists(ADatabase.Database))
        throw Exception("O banco de dados já existe: " + ADatabase.Database);
    std::vector<fs::path> plugins = TModuleStructMetaDataLoader::StructurePlugins(AModulesDir);
    // Without a structure plug-in there is nothing to build, so nothing is created.
    if (plugins.empty()) throw Exception("Nenhum módulo com estrutura em " + AModulesDir.string());
    auto modules = TModuleStructMetaDataLoader::LoadFiles(plugins);

    fs::path recordFile = AServerDir / "SystemInfo.xml";
    TIstrelSystemInfo record;
    // An existing record is reused, so its content goes into SYSTEM_INFO; otherwise a default one
    // is used and saved at the end.
    if (fs::exists(recordFile)) record.LoadFromFile(recordFile.string());

    db::TFbConnection::Create(ADatabase)->Close();   // the engine refuses an existing database
    try {
        TDataBaseRepair repair;
        repair.ConnectParams = ADatabase;
        repair.ModuleStructMetaData = modules.get();
        repair.SystemInfo = &record;
        // A forced repair of the empty database builds every object and sequence.
        repair.Options = {TDataBaseRepair::roForcedRepair, TDataBaseRepair::roRepairSequences};
        repair.ScriptFileName = (AServerDir / kRepairScriptName).string();
        repair.LoggerFileName = (AServerDir / "TDataBaseRepair.log").string();
        repair.Execute();
    } catch (...) {
        try {
            // A drop that also fails is swallowed, so the repair's own exception is rethrown.
            db::TFbConnection::Attach(ADatabase)->DropDatabase();   // nothing half-built stays behind
        } catch (...) {
        }
        throw;
    }
    // Written only after a successful build, so a failed one leaves no new record file.
    if (!fs::exists(recordFile)) TSystemInfoManager::SaveSystemInfoFile(record, recordFile.string());
}

namespace {

// A password of 24 letters and digits (142 bits), from the kernel's random source.
std::string RandomPassword() {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    while (out.size() < 24) {
        unsigned char b[32];
        if (::getrandom(b, sizeof b, 0) != ssize_t(sizeof b)) throw Exception("Fonte de números aleatórios indisponível");
        for (unsigned char c : b)
            if (c < 248 && out.size() < 24) out += kAlphabet[c % 62];   // 248 = 4 * 62: no bias
    }
    return out;
}

} // namespace

fs::path EnsureAdministrator(const fs::path& AServerDir) {
    const char* password = std::getenv("KV_ADMIN_PASSWORD");
    // A password or settings file that is already given leaves nothing to write.
    if ((password && *password) || std::getenv("KV_INSTALL_SETTINGS")) return {};
    fs::path file = AServerDir / "admin.conf";
    fs::path written;
    // An existing admin.conf is kept and still named to the seed, but the empty result tells the
    // operator nothing new.
    if (!fs::exists(file)) {
        const char* login = std::getenv("KV_ADMIN_LOGIN");
        WriteFileAtomic(file.string(),
                        "AdminLogin=" + std::string(login && *login ? login : "admin") + "\nAdminPassword=" +
                            RandomPassword() + "\n",
                        0600);
        written = file;
    }
    // The seed reads the file named here; a login given alone belongs to the file's password.
    ::unsetenv("KV_ADMIN_LOGIN");
    ::setenv("KV_INSTALL_SETTINGS", file.c_str(), 1);
    return written;
}

} // namespace kv
