#include "main/DatabaseUpkeep.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <ctime>

#include "dataobjects/KvException.hpp"
#include "db/ConnConf.hpp"
#include "db/FbConnection.hpp"
#include "dbmaint/IstrelDBActions.hpp"
#include "dbstruct/DBManager.hpp"
#include "dbstruct/DBScriptRunner.hpp"
#include "plugin/PluginLoader.hpp"
#include "services/KvStrings.hpp"

extern char** environ;

namespace kv {

namespace fs = std::filesystem;

namespace {

void Report(const TOnProgressProc& AProgress, const std::string& AText, int ACode) {
    if (!AProgress) return;
    bool abort = false;
    AProgress(AText, ACode, abort);
    if (abort) throw EAbort();
}

// gbak with its input closed (it would wait there for a next volume) and its output
// kept for the error message; true when it ended with status 0. AStop is asked every
// 200 ms: when it answers true gbak gets SIGTERM (it then removes its partial file) and,
// once it has ended, EAbort is raised.
bool Gbak(const std::vector<std::string>& AArgs, std::string& AOutput, const std::function<bool()>& AStop) {
    std::vector<std::string> args{"gbak"};
    args.insert(args.end(), AArgs.begin(), AArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    pid_t pid;
    int rc = posix_spawnp(&pid, "gbak", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        AOutput = "gbak não encontrado";
        return false;
    }
    bool stopped = false;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        int n = ::poll(&p, 1, 200);
        if (n > 0) {
            char buf[4096];
            ssize_t got = read(out[0], buf, sizeof buf);
            if (got <= 0) break;
            AOutput.append(buf, size_t(got));
        } else if (n < 0 && errno != EINTR) {
            break;
        }
        if (!stopped && AStop && AStop()) {
            stopped = true;
            ::kill(pid, SIGTERM);
        }
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (stopped) throw EAbort();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Stamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

} // namespace

TStructureUpkeep::TStructureUpkeep(fs::path AInstallDir, fs::path AModulesDir)
    : fInstallDir(std::move(AInstallDir)), fModulesDir(std::move(AModulesDir)) {}

fs::path TStructureUpkeep::BackUp(const fs::path& ADatabase, const TOnProgressProc& AProgress) const {
    fs::path folder = fInstallDir / "backup";
    fs::create_directories(folder);
    std::string base = ADatabase.parent_path().filename().string() + "-" + ADatabase.stem().string() + "-" + Stamp();
    fs::path file = folder / (base + ".fbk");
    std::string detail = "Cópia de segurança de " + ADatabase.string();
    Report(AProgress, detail, kProgressDetail);
    // The detail is sent again while gbak works: its answer carries the user's cancel.
    auto stop = [&AProgress, &detail] {
        if (!AProgress) return false;
        bool abort = false;
        AProgress(detail, kProgressDetail, abort);
        return abort;
    };
    std::string out;
    bool ok = false;
    try {
        ok = Gbak({"-b", ADatabase.string(), file.string()}, out, stop);
    } catch (const EAbort&) {
        fs::remove(file);
        throw;
    }
    if (!ok) {
        fs::remove(file);
        throw Exception("Falha na cópia de segurança de " + ADatabase.string() + ": " + out);
    }
    if (VerifyBackup) {
        detail = "Conferindo a cópia de segurança";
        Report(AProgress, detail, kProgressDetail);
        fs::path trial = folder / (base + "-conferencia.fdb");
        out.clear();
        try {
            ok = Gbak({"-c", file.string(), trial.string()}, out, stop);
        } catch (const EAbort&) {
            fs::remove(trial);
            throw;
        }
        fs::remove(trial);
        if (!ok) throw Exception("A cópia de segurança " + file.string() + " não pôde ser restaurada: " + out);
    }
    return file;
}

void TStructureUpkeep::Maintain(const fs::path& ADatabase, const TOnProgressProc& AProgress) {
    Report(AProgress, "Banco de dados " + ADatabase.string(), kProgressHeadline);
    std::vector<fs::path> plugins = ListPlugins(fModulesDir);
    auto declared = TModuleStructMetaDataLoader::LoadFiles(plugins);
    db::TFbConnectParams params;
    params.Database = ADatabase.string();
    if (!fs::exists(ADatabase)) throw Exception("Banco de dados não encontrado: " + ADatabase.string());
    std::unique_ptr<TDataBaseMetaData> live;
    {
        auto conn = db::TFbConnection::Attach(params);
        live = TDataBaseMetaDataGenerator::ExtractDataBaseMetaData({}, *conn, false, nullptr);
        conn->Close();
    }
    Report(AProgress, "", 30);
    TDataBaseManager manager;
    manager.CurrentStruct = &live->Struct();
    manager.NewStruct = &declared->Merged();
    manager.MakeScript();
    std::vector<std::string> refused, script;
    for (const auto& s : manager.Statements()) {
        if (s.Kind == TStatementKind::skRefused) refused.push_back(s.Text);
        if (s.Kind == TStatementKind::skSafe) script.push_back(s.Text);
    }
    if (!refused.empty()) {
        std::string text = "Alterações recusadas em " + ADatabase.string() + " (precisam de migração manual):";
        for (const auto& r : refused) text += "\n" + r;
        throw Exception(text);
    }
    if (script.empty()) {
        Report(AProgress, "Estrutura em dia", kProgressDetail);
        return;
    }
    fs::path backup;
    if (Backup) backup = BackUp(ADatabase, AProgress);
    Report(AProgress, "", 60);
    Report(AProgress, "Atualizando a estrutura (" + std::to_string(script.size()) + " comandos)", kProgressDetail);
    TSQLScriptRunner runner(params);
    runner.ErrorLogFile = fInstallDir / "ScriptErrorLog.txt";
    for (const auto& s : script)
        for (const auto& line : Split(s, '\n')) runner.SQLScript().push_back(line);
    try {
        runner.execute();
    } catch (const Exception& e) {
        throw Exception(std::string(e.what()) +
                        (backup.empty() ? "" : "\nCópia de segurança anterior: " + backup.string()));
    }
    Report(AProgress, "", 100);
}

std::vector<fs::path> InstallationDatabases(const fs::path& AInstallDir) {
    std::vector<fs::path> dbs;
    fs::path conf = AInstallDir / "conn.conf";
    if (fs::exists(conf)) {
        fs::path main = TConnConf::LoadFromFile(conf.string()).Database();
        if (main.empty()) main = "Kv.FDB";
        dbs.push_back(main.is_relative() ? AInstallDir / main : main);
    }
    fs::path tenants = AInstallDir / "CustomersDB";
    std::vector<fs::path> found;
    if (fs::is_directory(tenants))
        for (const auto& e : fs::directory_iterator(tenants))
            if (fs::exists(e.path() / "Kv.FDB")) found.push_back(e.path() / "Kv.FDB");
    std::sort(found.begin(), found.end());
    dbs.insert(dbs.end(), found.begin(), found.end());
    return dbs;
}

} // namespace kv
