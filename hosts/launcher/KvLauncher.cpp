// KvLauncher: updates the installation's packages, moves them into place, maintains
// every database and then starts the application server.
// The options are in launcher/main/LauncherOptions.cpp (KvLauncher --help).
// With the window the status is 0 when the server was started, 3 when it was started
//   but the update refused a package (named in the window, the summary and update.log),
//   1 when it was not started.
#include <QApplication>
#include <QMessageBox>

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <thread>

#include "main/Launcher.hpp"
#include "services/Display.hpp"
#include "uSplashScreen.hpp"

namespace {

namespace fs = std::filesystem;

// SIGTERM or SIGINT (systemd stopping the unit) asks the work to stop at its next report,
// as the splash's cancel does: the launcher ends only once the worker has.
std::atomic<bool> gStopRequested{false};

void RequestStop(int) { gStopRequested = true; }

// Headless progress: one line per title and detail; percents are left out.
class TConsoleView : public kv::IProgressView {
public:
    void SetTitle(const std::string& AText) override { std::cout << AText << std::endl; }
    // gbak's hundreds of lines per backup stay in the log.
    void SetSubTitle(const std::string& AText) override {
        if (!AText.empty() && !AText.starts_with("gbak:")) std::cout << "  " << AText << std::endl;
    }
    void SetPercent(int) override {}
    bool Aborted() const override { return gStopRequested; }
};

fs::path ProgramDir(const char* AArgv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::absolute(AArgv0).parent_path() : self.parent_path();
}

int Headless(kv::TLauncher& ALauncher) {
    struct sigaction sa{};
    sa.sa_handler = RequestStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    ALauncher.Guard();
    TConsoleView view;
    kv::TLaunchOutcome r = ALauncher.Work(view);
    std::cout << r.Summary() << std::flush;
    if (!r.StartServer || gStopRequested) return 1;
    ALauncher.ExecServer();
}

int Windowed(kv::TLauncher& ALauncher, int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8("Lançador de aplicativos  - Istrel tecnologia"));
    try {
        ALauncher.Guard();
    } catch (const std::exception& e) {
        QMessageBox box(QMessageBox::Critical, "", QString::fromUtf8(e.what()));
        box.exec();
        return 1;
    }
    kv::TSplashScreen splash(ALauncher.Options() & kv::LoTestMode);
    splash.show();
    kv::TLaunchOutcome r;
    std::thread worker([&] {
        try {
            r = ALauncher.Work(splash);
        } catch (const std::exception& e) {
            r.Errors.push_back(e.what());
            splash.SetSubTitle(e.what());
        }
        splash.Finished(r.Errors.empty() && r.StartServer);
    });
    app.exec();
    worker.join();
    if (!r.StartServer) return 1;
    ALauncher.SpawnServer();
    return r.RefusedPackages ? 3 : 0;
}

} // namespace

int main(int argc, char** argv) {
    kv::TLauncherCommandLine commandLine;
    try {
        commandLine = kv::ParseLauncherCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "KvLauncher: " << e.what() << "\n\n" << kv::kLauncherUsage;
        return 2;
    }
    if (commandLine.Action == kv::TLauncherCommandLine::caHelp) {
        std::cout << kv::kLauncherUsage;
        return 0;
    }
    if (commandLine.Action == kv::TLauncherCommandLine::caVersion) {
        std::cout << "KvLauncher " << KV_VERSION << std::endl;
        return 0;
    }
    if (!(commandLine.Options & kv::LoHeadless) && !kv::DisplayAvailable()) {
        std::cerr << "KvLauncher: nenhuma tela disponível (DISPLAY): use --headless" << std::endl;
        return 2;
    }
    // A folder that is no installation gets nothing written into it (log, locks).
    fs::path dir = commandLine.InstallDir.empty() ? fs::current_path() : fs::path(commandLine.InstallDir);
    if (!fs::exists(dir / "conn.conf") && !fs::exists(dir / kv::kLauncherSettingsFile)) {
        std::cerr << "KvLauncher: " << fs::absolute(dir).string() << " não é uma instalação: falta conn.conf ou "
                  << kv::kLauncherSettingsFile << " (use --dir INSTALACAO; --help mostra as opções)" << std::endl;
        return 1;
    }
    try {
        kv::TLauncher launcher(commandLine, ProgramDir(argv[0]));
        if (commandLine.Options & kv::LoHeadless) return Headless(launcher);
        return Windowed(launcher, argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "KvLauncher: " << e.what() << std::endl;
        return 1;
    }
}
