#pragma once
// Backups and restores of a database with gbak, judged as gbak's own exits warrant: a run
// counts only when gbak exited with status 0, wrote nothing to standard error and no
// "ERROR" to standard output (an incomplete backup is reported on standard output only).
//
// A backup counts only once a trial restore of it succeeded: gbak writes "<backup>.partial",
// and only a verified file is flushed to the disk and renamed to its name, so a file named like
// a backup is one. A restore never writes over the live file: it restores into a new file beside
// it, checks that file, flushes it and only then renames it into place, so a failed, cancelled
// or killed restore leaves the original as it was. Each run holds a lock file
// ("<result>.kvrun") while it works; scratch files whose run no longer holds its lock (a killed
// run's) are removed by the next backup or restore in the same folder.
//
// An embedded database admits one process: the caller closes its own connections to the
// database before calling these. A server database ("host/port:path") goes through the
// server's service manager with the connection's user; the password reaches gbak through a
// file of mode 0600, never its command line. Its files are named by their path on the
// server, which for a restore must also be reachable here (the upkeep runs on the server's
// machine). Each call runs on the caller's thread.
#include <chrono>
#include <filesystem>
#include <string>

#include "dataobjects/ProgressProc.hpp"
#include "db/FbConnection.hpp"

namespace kv {

struct TBackupSettings {
    // Where NewBackupFileName puts backups; empty: "backup" beside an embedded database (a
    // server database has no folder of its own here and needs one named).
    std::filesystem::path Folder;
    // Verified backups kept per database; older ones are removed after a new one verified.
    // 0 keeps them all.
    int KeepGenerations = 5;
    // gbak is ended when it writes nothing for this long (it may wait on a question).
    std::chrono::milliseconds SilenceTimeout{std::chrono::minutes(5)};
    std::string GbakProgram = "gbak";
    // The backup itself by this process's engine through its service manager rather than by
    // gbak: how a server backs up an embedded database it holds. The trial restore is gbak's.
    bool InProcess = false;
};

// Backs ADataBase up into ABackupFile (replaced once the new one verified) and restores it into
// a scratch file beside it, which must open with the same tables. gbak's lines go to the sink as
// details; the sink's abort flag ends gbak and raises EAbort. Any failure leaves no new file and
// raises with gbak's error text. A backup is readable by its owner only.
void BackupDataBase(const TOnProgressProc& AOnProgressProc, const db::TFbConnectParams& ADataBase,
                    const std::filesystem::path& ABackupFile, const TBackupSettings& ASettings = {});

// Restores ABackupFile as ADataBase: into "<database>.restoring" first, which must open and
// hold tables; then, when nobody else is attached to the current database, renamed over it.
// On any failure or cancel the scratch file goes and the database is untouched.
void RestoreDataBase(const TOnProgressProc& AOnProgressProc, const std::filesystem::path& ABackupFile,
                     const db::TFbConnectParams& ADataBase, const TBackupSettings& ASettings = {});

// A new backup file name of ADataBase in the settings' folder (created when missing), reserved
// for this process's next BackupDataBase so no other backup takes it:
// "<file name>_<digest of the full name>_<dd_MM_yyyy_hh_mm_ss>[_n].FBK".
// Databases of the same file name in different folders (each tenant's Kv.FDB) never share
// names. An uncreatable folder raises "Impossível criar diretório de backup. O sistema não
// pôde continuar".
std::filesystem::path NewBackupFileName(const std::string& ADataBase, const TBackupSettings& ASettings = {});

// Removes the oldest backups of ADataBase in the settings' folder beyond KeepGenerations.
void PruneBackups(const std::string& ADataBase, const TBackupSettings& ASettings);

} // namespace kv
