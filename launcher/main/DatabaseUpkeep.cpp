/*
 * Maintains one database at a time. Maintain loads SystemInfo.xml when it exists, runs
 * TDataBaseRepair against the module structures cached by Modules(), and on failure calls Undo,
 * but only once the repair's attachment has ended. Undo either restores the backup the repair
 * reported, passing no cancel on, or only explains why no restore took place. Its text goes both
 * to the progress sink and onto the rethrown message. InstallationDatabases lists what to feed
 * Maintain: the installation's own database first, then the tenant folders in sorted order.
 */
#include "main/DatabaseUpkeep.hpp"

#include <algorithm>
#include <exception>

#include "base/KvException.hpp"
#include "dataobjects/PackageRecords.hpp"
#include "db/ConnConf.hpp"
#include "dbmaint/DataBaseRepair.hpp"
#include "dbmaint/ModuleStructLoader.hpp"

namespace kv {

namespace fs = std::filesystem;

namespace {

// Forwards one progress line; a sink that sets its flag turns into EAbort, stopping the run at
// that step. Without a sink, nothing is reported and nothing can cancel.
void Report(const TOnProgressProc& AProgress, const std::string& AText, int ACode) {
    if (!AProgress) return;
    bool abort = false;
    AProgress(AText, ACode, abort);
    if (abort) throw EAbort();
}

} // namespace

TDatabaseUpkeep::TDatabaseUpkeep(fs::path AInstallDir, fs::path AModulesDir)
    : fInstallDir(std::move(AInstallDir)), fModulesDir(std::move(AModulesDir)) {
    fBackupSettings.Folder = fInstallDir / "backup";
}

TDatabaseUpkeep::~TDatabaseUpkeep() = default;

// Loads the module structures once per upkeep and keeps them for every later database. A load that
// throws leaves fModules empty, so the next call tries again.
const TModuleStructMetaData& TDatabaseUpkeep::Modules() {
    if (!fModules) {
        auto plugins = TModuleStructMetaDataLoader::StructurePlugins(fModulesDir);
        // No structure at all would read as "every table is surplus": nothing to maintain against.
        if (plugins.empty()) throw Exception("Nenhum módulo com estrutura em " + fModulesDir.string());
        fModules = TModuleStructMetaDataLoader::LoadFiles(plugins);
    }
    return *fModules;
}

void TDatabaseUpkeep::Maintain(const db::TFbConnectParams& ADatabase, const TOnProgressProc& AProgress) {
    Report(AProgress, "Banco de dados " + ADatabase.Database, kProgressHeadline);
    // A server's database is named by its path on the server: only an attachment can tell.
    if (ADatabase.IsEmbedded() && !fs::exists(ADatabase.Database))
        throw Exception("Banco de dados não encontrado: " + ADatabase.Database);
    // The package list the update left: the versions clients are sent to.
    std::unique_ptr<TIstrelSystemInfo> record;
    // Without SystemInfo.xml the record stays null and the repair gets no installation record.
    if (fs::path file = fInstallDir / "SystemInfo.xml"; fs::exists(file)) {
        record = std::make_unique<TIstrelSystemInfo>();
        record->LoadFromFile(file.string());
    }
    std::exception_ptr failure;
    fs::path backup;
    {
        TDataBaseRepair repair;
        repair.OnProgressProc = AProgress;
        repair.ConnectParams = ADatabase;
        repair.ModuleStructMetaData = &Modules();
        repair.SystemInfo = record.get();
        repair.Options = {TDataBaseRepair::roRepairSequences, TDataBaseRepair::roForcedRepair};
        repair.StopOnRefused = true;
        repair.BackupBeforeChanges = Backup;
        repair.BackupSettings = fBackupSettings;
        repair.ScriptFileName = (fInstallDir / kRepairScriptName).string();
        repair.LoggerFileName = (fInstallDir / "TDataBaseRepair.log").string();
        try {
            repair.Execute();
        } catch (...) {
            failure = std::current_exception();
            // Read only on failure; an empty path reaches Undo as "no backup was made".
            backup = repair.BackupFile();
        }
    } // the repair's attachment ends here: a restore needs the database alone
    if (!failure) return;
    std::string outcome = Undo(ADatabase, backup, AProgress);
    // EAbort is rethrown unchanged, so callers still see a cancel. Any other std::exception is
    // rewrapped with Undo's text on a new line. Anything not derived from std::exception
    // propagates as it was.
    try {
        std::rethrow_exception(failure);
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        throw Exception(std::string(e.what()) + (outcome.empty() ? "" : "\n" + outcome));
    }
}

// Puts the backup of a failed or cancelled run back; the answer says what became of the database.
std::string TDatabaseUpkeep::Undo(const db::TFbConnectParams& ADatabase, const fs::path& ABackup,
                                  const TOnProgressProc& AProgress) const {
    const std::string& name = ADatabase.Database;
    std::string text;
    // An empty path needs a message only when backups were switched off. Otherwise the text stays
    // empty and nothing is reported.
    if (ABackup.empty()) {
        if (!Backup) text = "O banco de dados " + name + " não foi restaurado: execução sem cópia de segurança";
    } else if (!Restore) {
        text = "O banco de dados " + name + " não foi restaurado; cópia de segurança verificada: " + ABackup.string();
    } else {
        // A restore stopped half-way would help nobody: the cancel is not passed on.
        TOnProgressProc uncancelled = [&AProgress](std::string_view AText, int ACode, bool&) {
            bool ignored = false;
            if (AProgress) AProgress(AText, ACode, ignored);
        };
        bool ignored = false;
        uncancelled("Restaurando a cópia de segurança de " + name, kProgressHeadline, ignored);
        try {
            RestoreDataBase(uncancelled, ABackup, ADatabase, fBackupSettings);
            text = "O banco de dados " + name + " foi restaurado da cópia de segurança " + ABackup.string() +
                   " e está como antes desta execução";
        } catch (const std::exception& e) {
            text = "A restauração da cópia de segurança " + ABackup.string() + " falhou: " + e.what();
        }
    }
    // An empty outcome is not reported and leaves the rethrown message unchanged.
    if (!text.empty()) {
        bool ignored = false;
        if (AProgress) AProgress(text, kProgressDetail, ignored);
    }
    return text;
}

std::vector<db::TFbConnectParams> InstallationDatabases(const fs::path& AInstallDir) {
    std::vector<db::TFbConnectParams> dbs;
    // Without conn.conf the list is empty even if tenant folders exist, and DBMngrTask turns that
    // empty list into an error.
    if (!fs::exists(AInstallDir / "conn.conf")) return dbs;
    dbs.push_back(InstallationConnectParams(AInstallDir));
    fs::path tenants = AInstallDir / "CustomersDB";
    std::vector<fs::path> found;
    if (fs::is_directory(tenants))
        for (const auto& e : fs::directory_iterator(tenants))
            if (fs::exists(e.path() / "Kv.FDB")) found.push_back(e.path());
    // Sorted so that tenants are maintained in the same order on every run, whatever order the
    // directory listing gives.
    std::sort(found.begin(), found.end());
    for (const auto& dir : found) dbs.push_back(TenantConnectParams(AInstallDir, dir));
    return dbs;
}

} // namespace kv
