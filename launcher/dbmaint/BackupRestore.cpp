#include "dbmaint/BackupRestore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// Removes a scratch database gbak made (or left half made); errors are of no use here.
void RemoveScratch(const std::string& APath) {
    std::error_code ec;
    fs::remove(APath, ec);
}

// A scratch name beside APath that nothing uses yet.
std::string ScratchName(const std::string& APath, const char* ASuffix) {
    for (int n = 0;; ++n) {
        std::string s = APath + ASuffix + (n ? "." + std::to_string(n) : "");
        if (!fs::exists(s)) return s;
    }
}

std::string Prefix(const std::string& ADataBase) {
    db::TFbConnectParams p;
    p.Database = ADataBase;
    std::string path = Locate(p).Path;
    std::string full = p.IsEmbedded() ? fs::absolute(path).lexically_normal().string() : ADataBase;
    return fs::path(path).filename().string() + "_" + SHA1_Hex(full).substr(0, 8) + "_";
}

} // namespace

void BackupDataBase(const TOnProgressProc& AOnProgressProc, const db::TFbConnectParams& ADataBase,
                    const fs::path& ABackupFile, const TBackupSettings& ASettings) {
    std::string verify = ScratchName(ABackupFile.string(), ".verify.fdb");
    db::TFbConnectParams verifyDb = WithDatabase(ADataBase, verify);
    try {
        if (!ADataBase.IsEmbedded()) {
            // The server writes the file: the name stays reserved by its stamp, the file is the server's.
            std::error_code ec;
            fs::remove(ABackupFile, ec);
        }
        RunGbak(AOnProgressProc, ADataBase, {"-b", Locate(ADataBase).Path, ABackupFile.string()}, ASettings);
        RunGbak(AOnProgressProc, ADataBase, {"-c", ABackupFile.string(), verify}, ASettings);
        int64_t expected = CountTables(ADataBase), restored = CountTables(verifyDb);
        if (restored != expected)
            throw Exception("O backup " + ABackupFile.string() + " restaura " + std::to_string(restored) + " de " +
                            std::to_string(expected) + " tabelas");
    } catch (...) {
        RemoveScratch(verify);
        std::error_code ec;
        fs::remove(ABackupFile, ec);
        throw;
    }
    RemoveScratch(verify);
}

void RestoreDataBase(const TOnProgressProc& AOnProgressProc, const fs::path& ABackupFile,
                     const db::TFbConnectParams& ADataBase, const TBackupSettings& ASettings) {
    std::string target = Locate(ADataBase).Path;
    std::string scratch = ScratchName(target, ".restoring");
    db::TFbConnectParams scratchDb = WithDatabase(ADataBase, scratch);
    try {
        if (!fs::exists(ABackupFile) && ADataBase.IsEmbedded())
            throw Exception("Backup não encontrado: " + ABackupFile.string());
        // The new file replaces the old by a rename, which only the server's own machine can do.
        if (!fs::is_directory(fs::absolute(target).parent_path()))
            throw Exception("A pasta de " + target + " não está acessível nesta máquina: restaure no servidor do banco");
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
        std::error_code ec;
        fs::rename(scratch, target, ec);
        if (ec) throw Exception("Não foi possível substituir " + target + ": " + ec.message());
    } catch (...) {
        RemoveScratch(scratch);
        throw;
    }
}

fs::path NewBackupFileName(const std::string& ADataBase, const TBackupSettings& ASettings) {
    std::error_code ec;
    fs::create_directories(ASettings.Folder, ec);
    if (!fs::is_directory(ASettings.Folder))
        throw Exception("Impossível criar diretório de backup. O sistema não pôde continuar");
    std::string base = Prefix(ADataBase) + LocalTimestamp("%d_%m_%Y_%H_%M_%S");
    for (int n = 1;; ++n) {
        fs::path file = fs::absolute(ASettings.Folder / (base + (n > 1 ? "_" + std::to_string(n) : "") + ".FBK"));
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return file;
        }
        if (errno != EEXIST) throw Exception("Não foi possível criar " + file.string() + ": " + std::strerror(errno));
    }
}

void PruneBackups(const std::string& ADataBase, const TBackupSettings& ASettings) {
    if (ASettings.KeepGenerations <= 0) return;
    std::string prefix = Prefix(ADataBase);
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(ASettings.Folder, ec)) {
        std::string name = e.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".FBK") && e.is_regular_file())
            files.emplace_back(e.last_write_time(), e.path());
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = size_t(ASettings.KeepGenerations); i < files.size(); ++i) fs::remove(files[i].second, ec);
}

} // namespace kv
