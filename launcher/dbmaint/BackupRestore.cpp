#include "dbmaint/BackupRestore.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "db/FbService.hpp"
#include "persistence/KvServerUtils.hpp"
#include "process/ProcessRunner.hpp"
#include "services/HashSHA1_4.hpp"
#include "services/KvDateUtils.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace fs = std::filesystem;

namespace {

// "host/port:path" → the service manager "host/port:service_mgr" and the path on the server;
// an embedded database has no service.
struct TDbLocation {
    std::string Service, Path;
};

TDbLocation Locate(const db::TFbConnectParams& P) {
    if (P.IsEmbedded()) return {"", P.Database};
    size_t colon = P.Database.find(':');
    return {P.Database.substr(0, colon) + ":service_mgr", P.Database.substr(colon + 1)};
}

// The administrator's password in a file only its owner reads, for gbak's -fetch_password.
class TPasswordFile {
public:
    explicit TPasswordFile(const std::string& APassword) {
        if (APassword.empty()) return;
        std::string tmpl = (fs::temp_directory_path() / "kvgbak-XXXXXX").string();
        int fd = ::mkstemp(tmpl.data());   // mode 0600
        if (fd < 0) throw Exception("Arquivo temporário de senha: " + std::string(std::strerror(errno)));
        bool ok = ::write(fd, APassword.data(), APassword.size()) == ssize_t(APassword.size());
        ::close(fd);
        fPath = tmpl;
        if (!ok) throw Exception("Arquivo temporário de senha: não gravado");
    }
    ~TPasswordFile() {
        if (!fPath.empty()) ::unlink(fPath.c_str());
    }
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

// Runs gbak with the switches of ADb's location followed by AArgs, relaying its lines to the
// sink as details. Anything short of a clean run raises with gbak's own error lines.
void RunGbak(const TOnProgressProc& ASink, const db::TFbConnectParams& ADb, std::vector<std::string> AArgs,
             const TBackupSettings& ASettings) {
    TDbLocation loc = Locate(ADb);
    TPasswordFile password(ADb.Password);
    TProcessRunner r;
    r.Program = ASettings.GbakProgram;
    r.Args = {"-v"};
    if (!loc.Service.empty()) r.Args.insert(r.Args.end(), {"-se", loc.Service});
    if (!ADb.User.empty()) r.Args.insert(r.Args.end(), {"-user", ADb.User});
    if (!password.Path().empty()) r.Args.insert(r.Args.end(), {"-fetch_password", password.Path()});
    r.Args.insert(r.Args.end(), AArgs.begin(), AArgs.end());
    r.SilenceTimeout = ASettings.SilenceTimeout;
    bool abort = false;
    std::vector<std::string> errors;
    r.OnStdOutLine = [&](std::string_view ALine) {
        if (ALine.find("ERROR") != std::string_view::npos) errors.emplace_back(Trim(ALine));
        if (ASink && !abort) ASink(ALine, kProgressDetail, abort);
    };
    r.ShouldCancel = [&] { return abort; };
    TProcessResult res = r.Run();
    if (res.Cancelled) {
        if (ASink) {
            bool ignored = false;
            ASink("Operação cancelada", kProgressDetail, ignored);
        }
        throw EAbort("Operação cancelada");
    }
    if (res.Succeeded() && res.StdErr.empty() && errors.empty()) return;
    std::string text = Trim(res.StdErr);
    for (const auto& e : errors) text += (text.empty() ? "" : "\n") + e;
    throw Exception("gbak terminou com " + res.Describe() + (text.empty() ? "" : ": " + text));
}

// The user tables of a database (attaching proves it opens).
int64_t CountTables(const db::TFbConnectParams& ADb) {
    auto conn = db::TFbConnection::Attach(ADb);
    int64_t n = 0;
    {
        db::TFbTransaction tra(*conn);
        auto rs = db::TFbStatement::Query(
            tra, "select count(*) from RDB$RELATIONS where coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$VIEW_BLR is null");
        if (rs->Next()) n = rs->AsInt64(0);
    }
    conn->Close();
    return n;
}

// Other attachments to ADb than the one asking (this process's or another's).
int64_t OtherAttachments(const db::TFbConnectParams& ADb) {
    auto conn = db::TFbConnection::Attach(ADb);
    int64_t n = 0;
    {
        db::TFbTransaction tra(*conn);
        auto rs = db::TFbStatement::Query(tra, "select count(*) from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> "
                                               "CURRENT_CONNECTION and coalesce(MON$SYSTEM_FLAG, 0) = 0");
        if (rs->Next()) n = rs->AsInt64(0);
    }
    conn->Close();
    return n;
}

db::TFbConnectParams WithDatabase(const db::TFbConnectParams& ADb, const std::string& APath) {
    db::TFbConnectParams p = ADb;
    TDbLocation loc = Locate(ADb);
    p.Database = loc.Service.empty() ? APath : ADb.Database.substr(0, ADb.Database.find(':') + 1) + APath;
    return p;
}

// Removes a scratch file gbak made (or left half made); errors are of no use here.
void RemoveScratch(const std::string& APath) {
    std::error_code ec;
    fs::remove(APath, ec);
}

// Flushes a file, or a folder after a rename in it, to the disk. A file the Firebird server wrote
// for its own user may not open here: the server's writes are its own to flush.
void Sync(const fs::path& APath, bool AFolder = false) {
    int fd = ::open(APath.c_str(), (AFolder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES) return;
        throw Exception("Não foi possível abrir " + APath.string() + ": " + std::strerror(errno));
    }
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0) throw Exception("Não foi possível gravar " + APath.string() + " no disco: " + std::strerror(err));
}

// Renames a scratch file into place for good: its data first, then the folder's entry.
void Commit(const fs::path& AScratch, const fs::path& ATarget) {
    Sync(AScratch);
    std::error_code ec;
    fs::rename(AScratch, ATarget, ec);
    if (ec) throw Exception("Não foi possível substituir " + ATarget.string() + ": " + ec.message());
    Sync(fs::absolute(ATarget).parent_path(), true);
}

// A run that makes scratch files "<result><suffix>" beside its result holds an flock on
// "<result>.kvrun" while it works. A killed run leaves the lock free (the kernel frees it
// however a process ends), which is how the next run tells its leftovers from the files of a
// run still working. A process keeps the locks it holds by result, so a backup name reserved
// by NewBackupFileName stays its run's until BackupDataBase ends.
constexpr const char* kRunSuffix = ".kvrun";
constexpr const char* kScratchSuffixes[] = {".partial", ".verify.fdb", ".restoring"};

std::mutex gRunsMutex;
std::map<std::string, int>& Runs() {
    static std::map<std::string, int> runs;
    return runs;
}

bool OwnRun(const std::string& AResult) {
    std::lock_guard guard(gRunsMutex);
    return Runs().count(AResult) != 0;
}

// Takes the run of AResult: false when another run (of any process) holds it, or, with
// ANewName, when its lock file exists at all.
bool TakeRun(const std::string& AResult, bool ANewName) {
    std::lock_guard guard(gRunsMutex);
    if (Runs().count(AResult)) return !ANewName;
    std::string file = AResult + kRunSuffix;
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (ANewName ? O_EXCL : 0), 0600);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw Exception("Não foi possível criar " + file + ": " + std::strerror(errno));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    Runs()[AResult] = fd;
    return true;
}

// Ends the run of AResult; its scratch files are gone by then, so the lock file goes last.
void EndRun(const std::string& AResult) {
    std::lock_guard guard(gRunsMutex);
    auto it = Runs().find(AResult);
    if (it == Runs().end()) return;
    std::error_code ec;
    fs::remove(AResult + kRunSuffix, ec);
    ::close(it->second);
    Runs().erase(it);
}

// Whether a run of AResult is working now, in this process or another.
bool RunAlive(const std::string& AResult) {
    if (OwnRun(AResult)) return true;
    int fd = ::open((AResult + kRunSuffix).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool alive = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return alive;
}

// The result a scratch file belongs to ("<result><suffix>[.n]"), or none.
std::string ResultOf(const std::string& APath) {
    std::string s = APath;
    if (size_t dot = s.find_last_of('.'); dot != std::string::npos && dot + 1 < s.size() &&
                                          s.find_first_not_of("0123456789", dot + 1) == std::string::npos)
        s.resize(dot);   // an earlier version numbered scratch files
    for (const char* suffix : kScratchSuffixes)
        if (s.ends_with(suffix) && s.size() > std::strlen(suffix)) return s.substr(0, s.size() - std::strlen(suffix));
    return {};
}

// Removes what killed runs left in AFolder: scratch files and lock files of runs not working.
void RemoveLeftovers(const fs::path& AFolder) {
    std::error_code ec;
    std::vector<std::string> scratch, runs;
    for (const auto& e : fs::directory_iterator(AFolder, ec)) {
        std::string path = e.path().string();
        if (path.ends_with(kRunSuffix)) runs.push_back(path);
        else if (!ResultOf(path).empty()) scratch.push_back(path);
    }
    for (const auto& f : scratch)
        if (!RunAlive(ResultOf(f))) RemoveScratch(f);
    for (const auto& r : runs) {
        std::string result = r.substr(0, r.size() - std::strlen(kRunSuffix));
        if (!RunAlive(result)) RemoveScratch(r);
    }
}

std::string Prefix(const std::string& ADataBase) {
    db::TFbConnectParams p;
    p.Database = ADataBase;
    std::string path = Locate(p).Path;
    std::string full = p.IsEmbedded() ? fs::absolute(path).lexically_normal().string() : ADataBase;
    return fs::path(path).filename().string() + "_" + SHA1_Hex(full).substr(0, 8) + "_";
}

// The backup folder of the settings; by default "backup" beside an embedded database.
fs::path BackupFolder(const std::string& ADataBase, const TBackupSettings& ASettings) {
    if (!ASettings.Folder.empty()) return fs::absolute(ASettings.Folder);
    db::TFbConnectParams p;
    p.Database = ADataBase;
    if (!p.IsEmbedded())
        throw Exception("Pasta de backup não informada para " + ADataBase + ": use a da instalação (--dir) ou um arquivo");
    return fs::absolute(ADataBase).parent_path() / "backup";
}

} // namespace

void BackupDataBase(const TOnProgressProc& AOnProgressProc, const db::TFbConnectParams& ADataBase,
                    const fs::path& ABackupFile, const TBackupSettings& ASettings) {
    const std::string stem = fs::absolute(ABackupFile).string();
    const fs::path folder = fs::path(stem).parent_path();
    RemoveLeftovers(folder);
    if (!TakeRun(stem, false)) throw Exception("Outro backup em andamento para " + stem);
    // gbak writes and the trial restore reads a name no backup has; the file takes its own name
    // only once it restored whole.
    std::string partial = stem + ".partial", verify = stem + ".verify.fdb";
    db::TFbConnectParams verifyDb = WithDatabase(ADataBase, verify);
    try {
        RemoveScratch(partial);
        RemoveScratch(verify);
        if (ADataBase.IsEmbedded()) {
            // Only its owner reads a backup: it holds every password hash of the database.
            int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) throw Exception("Não foi possível criar " + partial + ": " + std::strerror(errno));
            ::close(fd);
        }
        if (ASettings.InProcess) {
            // The service's lines cannot be stopped half-way: a cancel waits for the backup's end.
            bool abort = false;
            db::ServiceBackup(ADataBase, partial, [&](std::string_view ALine) {
                if (AOnProgressProc && !abort) AOnProgressProc(ALine, kProgressDetail, abort);
            });
            if (abort) throw EAbort("Operação cancelada");
        } else {
            RunGbak(AOnProgressProc, ADataBase, {"-b", Locate(ADataBase).Path, partial}, ASettings);
        }
        // The server wrote the file under its own mask; it is ours to narrow when we own it.
        std::error_code ec;
        fs::permissions(partial, fs::perms::owner_read | fs::perms::owner_write, ec);
        RunGbak(AOnProgressProc, ADataBase, {"-c", partial, verify}, ASettings);
        int64_t expected = CountTables(ADataBase), restored = CountTables(verifyDb);
        if (restored != expected)
            throw Exception("O backup " + stem + " restaura " + std::to_string(restored) + " de " +
                            std::to_string(expected) + " tabelas");
        RemoveScratch(verify);
        Commit(partial, stem);
    } catch (...) {
        RemoveScratch(verify);
        RemoveScratch(partial);
        EndRun(stem);
        throw;
    }
    EndRun(stem);
}

void RestoreDataBase(const TOnProgressProc& AOnProgressProc, const fs::path& ABackupFile,
                     const db::TFbConnectParams& ADataBase, const TBackupSettings& ASettings) {
    std::string target = Locate(ADataBase).Path;
    // The new file replaces the old by a rename, which only the server's own machine can do.
    fs::path folder = fs::absolute(target).parent_path();
    if (!fs::is_directory(folder))
        throw Exception("A pasta de " + target + " não está acessível nesta máquina: restaure no servidor do banco");
    if (!fs::exists(ABackupFile) && ADataBase.IsEmbedded())
        throw Exception("Backup não encontrado: " + ABackupFile.string());
    const std::string stem = (folder / fs::path(target).filename()).string();
    RemoveLeftovers(folder);
    if (!TakeRun(stem, false)) throw Exception("Outra restauração em andamento para " + target);
    const std::string scratch = stem + ".restoring";
    db::TFbConnectParams scratchDb = WithDatabase(ADataBase, scratch);
    try {
        RemoveScratch(scratch);
        RunGbak(AOnProgressProc, ADataBase, {"-c", ABackupFile.string(), scratch}, ASettings);
        if (CountTables(scratchDb) == 0)
            throw Exception("O backup " + ABackupFile.string() + " restaurou um banco de dados sem tabelas");
        if (fs::exists(target)) {
            // An embedded database held by another process refuses this attachment; on a
            // server the others show among its attachments.
            int64_t others = OtherAttachments(ADataBase);
            if (others > 0)
                throw Exception("O banco de dados " + ADataBase.Database + " está em uso (" + std::to_string(others) +
                                " conexões): restauração não aplicada");
        }
        Commit(scratch, target);
    } catch (...) {
        RemoveScratch(scratch);
        EndRun(stem);
        throw;
    }
    EndRun(stem);
}

fs::path NewBackupFileName(const std::string& ADataBase, const TBackupSettings& ASettings) {
    fs::path folder = BackupFolder(ADataBase, ASettings);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder))
        throw Exception("Impossível criar diretório de backup. O sistema não pôde continuar");
    RemoveLeftovers(folder);
    std::string base = Prefix(ADataBase) + LocalTimestamp("%d_%m_%Y_%H_%M_%S");
    for (int n = 1;; ++n) {
        fs::path file = folder / (base + (n > 1 ? "_" + std::to_string(n) : "") + ".FBK");
        if (!fs::exists(file) && TakeRun(file.string(), true)) return file;
    }
}

void PruneBackups(const std::string& ADataBase, const TBackupSettings& ASettings) {
    if (ASettings.KeepGenerations <= 0) return;
    std::string prefix = Prefix(ADataBase);
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(BackupFolder(ADataBase, ASettings), ec)) {
        std::string name = e.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".FBK") && e.is_regular_file())
            files.emplace_back(e.last_write_time(), e.path());
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = size_t(ASettings.KeepGenerations); i < files.size(); ++i) fs::remove(files[i].second, ec);
}

} // namespace kv
