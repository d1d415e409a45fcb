#pragma once
// What the launcher asks of the database upkeep, one database at a time: bring it to
// the structure of the installed modules, with a verified backup first. The launcher
// closes nothing of its own on the database afterwards: an implementation attaches
// and detaches within each call (embedded Firebird allows one process per database).
#include <filesystem>
#include <vector>

#include "dataobjects/ProgressProc.hpp"

namespace kv {

class TDatabaseUpkeep {
public:
    virtual ~TDatabaseUpkeep() = default;
    // Raises on failure (the database is left as it was, or its backup is named in the
    // message); EAbort when the sink asked to stop.
    virtual void Maintain(const std::filesystem::path& ADatabase, const TOnProgressProc& AProgress) = 0;
};

// The structure comparison and script of the platform's upkeep: refused changes stop
// the upkeep before anything runs; before any statement runs, the database is backed up
// with gbak into "<installation>/backup" and the backup is checked by a trial restore.
class TStructureUpkeep : public TDatabaseUpkeep {
public:
    TStructureUpkeep(std::filesystem::path AInstallDir, std::filesystem::path AModulesDir);
    void Maintain(const std::filesystem::path& ADatabase, const TOnProgressProc& AProgress) override;

    bool Backup = true;       // "nebrbd" clears it
    bool VerifyBackup = true; // "nerbd" clears it

private:
    std::filesystem::path BackUp(const std::filesystem::path& ADatabase, const TOnProgressProc& AProgress) const;
    std::filesystem::path fInstallDir;
    std::filesystem::path fModulesDir;
};

// The databases of an installation: the one of conn.conf, then each tenant's under CustomersDB.
std::vector<std::filesystem::path> InstallationDatabases(const std::filesystem::path& AInstallDir);

} // namespace kv
