#pragma once
// Brings one database in line with the structure the installed modules declare: reads the
// live structure, turns every difference into tasks, writes their statements to the script
// (a record, readable by its owner only) and runs them as written, then records each
// module's version in STRUCT_INFO.
//
// Firebird 3 changes columns by DDL only, and only widens them; a change it refuses is
// reported as needing a manual migration. Before the first statement that changes or
// removes rows, the database is backed up and the backup verified. A failed statement is
// logged and the run goes on (with a fresh attachment), but the modules it belongs to keep
// their old version and the run ends in an error. A cancelled run leaves what it did; the
// next run finds what is left. The installation record (SystemInfo) is written last, and
// only by a run without failures: clients never learn of versions a failed run did not
// bring to the database. The repair attaches to the database itself: an embedded
// database must not be held by another process when a backup is due. One repair serves one
// run on the caller's thread.
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbmaint/BackupRestore.hpp"
#include "dbmaint/ClassesDBRepair.hpp"
#include "dbmaint/DataBaseAction.hpp"
#include "dbmaint/MetaData.hpp"

namespace kv {

// One name for the script, written and read alike on a case-sensitive file system.
inline constexpr const char* kRepairScriptName = "Repair.sql";
// Firebird 3's limit on object names.
inline constexpr size_t kMaxObjectName = 31;

class TDataBaseRepair : public TCustomDataBaseAction {
public:
    enum TRepairOption {
        roDoBackup,               // back up (and verify) before repairing
        roDoBackupCopy,           // copy the database file to "<file>.cpy" first (embedded only)
        roDoRestore,              // with roDoBackup: restore that backup as the database before repairing
        roDeleteUnuseds,          // remove triggers, procedures, sequences and keys no module declares
        roRepairSequences,        // every key sequence continues after its table's largest key
        roForcedRepair,           // run even when STRUCT_INFO matches the modules
        roRepairInvalidFKs,       // renumber duplicate keys and detach dangling references first
        roRepairCascadeDelTriggers// regenerate the establishment's cascade-delete triggers afterwards
    };
    using TRepairOptions = std::set<TRepairOption>;

    TDataBaseRepair();
    ~TDataBaseRepair() override;

    db::TFbConnectParams ConnectParams;
    const TModuleStructMetaData* ModuleStructMetaData = nullptr; // not owned
    TRepairOptions Options;
    TBackupSettings BackupSettings;
    // Plan and write the script only: nothing is run, backed up or recorded.
    bool DryRun = false;
    // A change the engine refuses stops the run before anything is backed up or changed,
    // naming every such change ("Alterações recusadas em <database> …").
    bool StopOnRefused = false;
    // Back up (verified) before the first change whenever the analysis planned any; an
    // up-to-date database is not copied.
    bool BackupBeforeChanges = false;

    const std::vector<std::unique_ptr<TDBTask>>& Tasks() const { return fTasks; }
    // Statements run without error, statements failed, refused changes.
    int Applied() const { return fApplied; }
    int Failed() const { return fFailed; }
    // Modules whose version this run recorded; the verified backup it made, if any (set once
    // the backup verified).
    const std::vector<std::string>& RecordedModules() const { return fRecorded; }
    const std::filesystem::path& BackupFile() const { return fBackupFile; }

    // Runs a repair; raises "TDataBaseRepair: <message>" on failure.
    static void RepairDB(const TOnProgressProc& AOnProgressProc, const db::TFbConnectParams& AParams,
                         const TIstrelSystemInfo* ASystemInfo, const TRepairOptions& AOptions,
                         const TModuleStructMetaData& AModuleStructMetaData);

protected:
    void DoExecute() override;

private:
    void Connect();
    void Disconnect();
    bool StructureChanged();
    void CheckNameLengths() const;
    void Analyse();
    void PlanRowRepairs();
    void PlanStructure();
    void PlanSequencesUniquesIndexes();
    void PlanSeeds();
    void PlanCode();
    void PlanCleanUp();
    void WriteScript();
    void BackUp();
    void Run();
    void RunTask(const TDBTask& ATask, int& ALine);
    void RestartSequences();
    void RecordVersions();
    void RefuseWhole();
    void Fail(const TDBTask& ATask, const std::string& AText);
    // The modules that declare ATable (as a table or an extension).
    std::vector<std::string> ModulesOfTable(const std::string& ATable) const;
    template <class T>
    T& Add(const std::string& AModule);

    std::unique_ptr<TSQLConnection> fConnection;
    std::unique_ptr<TDataBaseMetaData> fLive;
    std::vector<std::unique_ptr<TDBTask>> fTasks;
    std::vector<std::unique_ptr<TDBTask>> fForeignKeys; // after the seed data
    std::set<std::string> fFailedModules, fSeededTables;
    std::vector<std::string> fRecorded;
    std::filesystem::path fBackupFile;
    int fApplied = 0, fFailed = 0;
};

} // namespace kv
