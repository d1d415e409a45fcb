/*
 * Drives one launcher run. Guard takes the launcher and server file locks. Work runs the package
 * update, the move journal and the database upkeep as tasks that report to the caller's view
 * through a TLoggedView, which also appends each report to KvLauncher.log; it then decides from
 * the results whether the server may start. ExecServer or SpawnServer then start the server:
 * ExecServer hands on the server lock through the environment, while SpawnServer hands it on and
 * then releases both locks here.
 */
#include "main/Launcher.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/KvException.hpp"
#include "db/FbConnection.hpp"
#include "main/DBMngrTask.hpp"
#include "main/DatabaseUpkeep.hpp"
#include "main/UpdaterTask.hpp"
#include "process/ProcessRunner.hpp"
#include "services/KvDateUtils.hpp"
#include "updater/MoveJournal.hpp"

// The process environment, copied entry by entry by ServerEnvironment so the server inherits it
// along with the lock variable.
extern char** environ;

namespace kv {

namespace fs = std::filesystem;

namespace {

// Passes every report on to the view and writes it to the launcher's log.
class TLoggedView : public IProgressView {
public:
    TLoggedView(IProgressView& AView, const fs::path& AFile) : fView(AView), fLog(AFile, std::ios::app) {}
    void SetTitle(const std::string& AText) override {
        Log(AText);
        fView.SetTitle(AText);
    }
    // A detail sent again only to ask for a cancel is neither logged nor shown again.
    void SetSubTitle(const std::string& AText) override {
        if (AText == fLastSubTitle) return;
        fLastSubTitle = AText;
        // An empty detail still reaches the view but adds no log line.
        if (!AText.empty()) Log("  " + AText);
        fView.SetSubTitle(AText);
    }
    void SetPercent(int AValue) override { fView.SetPercent(AValue); }
    bool Aborted() const override { return fView.Aborted(); }
    void Log(const std::string& AText) {
        // Each line reads "[dd/mm/yyyy hh:mm:ss] - text". The flush puts it on disk at once, since
        // execve would discard anything still buffered.
        fLog << "[" << LocalTimestamp("%d/%m/%Y %H:%M:%S") << "] - " << AText << "\n" << std::flush;
    }

private:
    IProgressView& fView;
    std::ofstream fLog;
    std::string fLastSubTitle;
};

} // namespace

// The checks run in order. Because UpdateOk requires no refusal, a run with refusals reports its
// count instead of a plain "falhou": UpdateRan with 2 refused gives "pacotes recusados: 2 (veja
// update.log)".
std::string TLaunchOutcome::Summary() const {
    std::string s = "Atualização: ";
    s += !UpdateRan                ? "não executada"
         : RefusedPackages > 0     ? "pacotes recusados: " + std::to_string(RefusedPackages) + " (veja update.log)"
         : UpdateOk                ? "concluída"
                                   : "falhou";
    s += "\nMovimentação de arquivos: ";
    s += MovesOk ? "concluída" : "falhou (veja MoveFiles.Err)";
    s += "\nBancos de dados: ";
    s += UpkeepOk ? "em dia" : "falhou ou não executada";
    s += "\nServidor: ";
    s += StartServer ? "iniciado" : "não iniciado";
    for (const auto& e : Errors) s += "\nErro: " + e;
    return s + "\n";
}

// fInstallDir reads the already-moved fCommandLine, and fSettings reads fInstallDir, so this
// relies on the members' declaration order. Load raises on a bad settings file, so construction
// can fail.
TLauncher::TLauncher(TLauncherCommandLine ACommandLine, fs::path AProgramDir)
    : fCommandLine(std::move(ACommandLine)),
      fInstallDir(fs::absolute(fCommandLine.InstallDir.empty() ? fs::current_path() : fs::path(fCommandLine.InstallDir))),
      fSettings(TLauncherSettings::Load(fInstallDir, AProgramDir)) {}

TLauncher::~TLauncher() = default;

void TLauncher::Guard() {
    if (!fLauncherLock.TryLock((fInstallDir / "KvLauncher.lock").string()))
        throw Exception("O lançador já está em execução");
    // If the server lock is busy, the launcher lock taken just before is released, so a refusal
    // leaves neither lock held.
    if (!fServerLock.TryLock((fInstallDir / "KvMainServer.lock").string())) {
        fLauncherLock.Unlock();
        throw Exception("O servidor já está em execução");
    }
}

TLaunchOutcome TLauncher::Work(IProgressView& AView) {
    TLaunchOutcome r;
    TLoggedView view(AView, fInstallDir / "KvLauncher.log");
    view.Log("Início" + std::string(fCommandLine.Options & LoTestMode ? " (AMBIENTE DE TESTE)" : ""));
    // The lock folder is created and given to Firebird before any database is opened in this
    // process.
    fs::create_directories(fInstallDir / "lock");
    db::SetFirebirdLockDir((fInstallDir / "lock").string());
    std::string systemInfo = (fInstallDir / "SystemInfo.xml").string();

    // With "nea" nothing about the update is logged; without an FtpHost the run only notes that
    // the update is not configured.
    if (!(fCommandLine.Options & LoNonUpdate) && fSettings.UpdateConfigured()) {
        r.UpdateRan = true;
        view.SetTitle("Obtendo atualizações...");
        TPackageUpdateTask update(view, fSettings.Updater, fSettings.Modules);
        update.TestMode = fCommandLine.Options & LoTestMode;
        update.SystemInfoFilename = systemInfo;
        // A zero exit code is not enough: any refused package also makes the update count as
        // failed, and each refusal is added to Errors.
        r.UpdateOk = update.Execute() == 0 && update.Refused.empty();
        r.Errors.insert(r.Errors.end(), update.Errors.begin(), update.Errors.end());
        r.RefusedPackages = update.Refused.size();
        for (const auto& e : update.Refused) r.Errors.push_back("Pacote recusado: " + e);
    } else if (!(fCommandLine.Options & LoNonUpdate)) {
        view.Log("Atualização não configurada (" + std::string(kLauncherSettingsFile) + ")");
    }

    // One move pass, before any database work: the upkeep reads the new modules.
    view.SetTitle("Movendo arquivos atualizados...");
    // Apply returns one text per failed move; any entry clears MovesOk, which blocks the upkeep
    // below. Moves run even when the update was skipped or failed.
    for (const auto& e : TMoveJournal(fInstallDir).Apply()) {
        r.MovesOk = false;
        r.Errors.push_back("Falha ao mover: " + e);
        view.Log(r.Errors.back());
    }

    // The upkeep runs even after a failed update: the installed modules may be newer than
    // the databases (a journal finished above, an earlier upkeep that failed).
    if (r.MovesOk) {
        view.SetTitle("Inicializando gerenciador do banco de dados...");
        TDatabaseUpkeep databases(fInstallDir, fInstallDir / "modules");
        // The "nebrbd" and "nerbd" switches turn off the backup and the restore respectively.
        databases.Backup = !(fCommandLine.Options & LoNonBackup);
        databases.Restore = !(fCommandLine.Options & LoNonRestore);
        TDbMngrTask upkeep(view, databases, fInstallDir);
        r.UpkeepOk = upkeep.Execute() == 0;
        r.Errors.insert(r.Errors.end(), upkeep.Errors.begin(), upkeep.Errors.end());
        if (!r.UpkeepOk) view.SetTitle("Problemas ao executar o gerenciador do banco de dados. Consulte o log");
    }
    // A failed update leaves the installed version whole: the server serves it.
    r.StartServer = (r.MovesOk && r.UpkeepOk) || fSettings.StartServerOnUpkeepFailure;
    for (const auto& e : r.Errors) view.Log("Erro: " + e);
    view.Log(r.StartServer ? "Iniciando o servidor" : "O servidor não será iniciado");
    return r;
}

std::vector<std::string> TLauncher::ServerCommand() const {
    // Example: program /opt/kv/KvMainServer, installation /srv/kv and arguments "--port-file p
    // nea" give {/opt/kv/KvMainServer, --dir, /srv/kv, --port-file, p, nea}.
    std::vector<std::string> args{fSettings.ServerProgram.string(), "--dir", fInstallDir.string()};
    args.insert(args.end(), fCommandLine.ServerArgs.begin(), fCommandLine.ServerArgs.end());
    return args;
}

// The server takes over the server lock this process holds: no other server or launcher can
// start on the installation between the two.
std::vector<std::string> TLauncher::ServerEnvironment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // PassOn records the held server lock in this copy, so the program run can take it over.
    fServerLock.PassOn(env);
    return env;
}

void TLauncher::ExecServer() {
    std::vector<std::string> args = ServerCommand(), env = ServerEnvironment();
    // The char pointers point into args and env, which must stay alive until the call. argv[0]
    // must be a path, since neither execve nor posix_spawn searches PATH.
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);
    ::execve(argv[0], argv.data(), envp.data());
    // execve returns only on failure, so reaching this line means the process was not replaced;
    // errno holds the cause.
    throw Exception("Não foi possível iniciar " + args[0] + ": " + std::strerror(errno));
}

void TLauncher::SpawnServer() {
    std::vector<std::string> args = ServerCommand(), env = ServerEnvironment();
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // POSIX_SPAWN_SETSID starts the server in a new session, so it is not tied to the launcher's
    // session or terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    // The server holds the lock now; this process lets its copy go.
    fServerLock.Unlock();
    // Both locks are released even when the spawn failed, so the exception below leaves nothing
    // held.
    fLauncherLock.Unlock();
    // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
    if (rc != 0) throw Exception("Não foi possível iniciar " + args[0] + ": " + std::strerror(rc));
}

} // namespace kv
