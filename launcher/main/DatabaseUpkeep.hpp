#pragma once
// The upkeep of an installation's databases, one at a time, as the launcher runs it. The
// repair brings a database to the structure of the installed modules: a change the engine
// refuses stops it before anything changes, and a verified backup comes before the first
// change. A run that fails or is cancelled after that backup restores it (the restore itself
// is not cancelled), so the database is left as it was before the run. The installation
// record (SystemInfo.xml) reaches a database only with an upkeep that succeeded. Each call
// attaches and detaches (embedded Firebird allows one process per database); an upkeep
// serves one thread.
#include <filesystem>
#include <memory>
#include <vector>

#include "dataobjects/ProgressProc.hpp"
#include "db/FbConnection.hpp"
#include "dbmaint/BackupRestore.hpp"

namespace kv {

class TModuleStructMetaData;

class TDatabaseUpkeep {
public:
    // Backups go to "<installation>/backup"; the repair's script and log to the installation.
    TDatabaseUpkeep(std::filesystem::path AInstallDir, std::filesystem::path AModulesDir);
    ~TDatabaseUpkeep();

    // Raises on failure with the repair's message followed by what became of the database;
    // EAbort when the sink asked to stop.
    void Maintain(const db::TFbConnectParams& ADatabase, const TOnProgressProc& AProgress);

    bool Backup = true;  // "nebrbd" clears it: changes run without a backup to go back to
    bool Restore = true; // "nerbd" clears it: a failed run is left as it stopped, for inspection

private:
    const TModuleStructMetaData& Modules();
    std::string Undo(const db::TFbConnectParams& ADatabase, const std::filesystem::path& ABackup,
                     const TOnProgressProc& AProgress) const;

    std::filesystem::path fInstallDir;
    std::filesystem::path fModulesDir;
    TBackupSettings fBackupSettings;
    std::unique_ptr<TModuleStructMetaData> fModules;
};

// The databases of an installation with their logins, as the server reaches them: the one of
// conn.conf (embedded or on a Firebird server), then each tenant's Kv.FDB under CustomersDB
// with the login of the tenant's conn.conf, else of the installation's.
std::vector<db::TFbConnectParams> InstallationDatabases(const std::filesystem::path& AInstallDir);

} // namespace kv
