// The client program: started as a process it logs in with the password from standard input and
// loads the sample module; its window offers the module's actions, which open their windows.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QDialog>
#include <QTest>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "ClientServer.hpp"
#include "KvTestSupport.hpp"
#include "MainClientWindow.hpp"
#include "UserScript.hpp"
#include "entities/ClassesGeral.hpp"
#include "grid/KvContainer.hpp"
#include "module/ClientModuleLoader.hpp"
#include "settings/IniFile.hpp"

extern char** environ;

namespace kv {
namespace {

namespace fs = std::filesystem;

fs::path BinDir() { return std::getenv("KV_BIN_DIR"); }

// An installation folder of the client with the sample module's client plug-in.
struct TClientInstall {
    kv::test::TTempDir Temp{"kvmainclient"};
    fs::path Dir = Temp.Path();
    TClientInstall() {
        fs::create_directories(Dir / "modules");
        fs::copy_file(BinDir() / "CadastrosClient.so", Dir / "modules" / "CadastrosClient.so");
    }
    std::string Log() const {
        std::ifstream in(Dir / "Logs" / "KvMainClient.log");
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST(MainClient, ProgramLogsInWithThePasswordFromStdinAndLoadsTheModule) {
    auto& server = kvtest::ClientServer();
    TClientInstall install;
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    std::string program = (BinDir() / "KvMainClient").string();
    std::vector<std::string> args{program, "--dir", install.Dir.string(), "--port", std::to_string(server.Port()),
                                  "--user", kvtest::TMainServerProcess::kAdmin};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    std::string password = std::string(kvtest::TMainServerProcess::kAdminPassword) + "\n\n";
    ASSERT_EQ(::write(in[1], password.data(), password.size()), ssize_t(password.size()));
    ::close(in[1]);
    bool loaded = false;
    for (int i = 0; i < 300 && !loaded; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        loaded = install.Log().find("módulo carregado: Cadastros") != std::string::npos;
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(loaded) << install.Log();
    EXPECT_NE(install.Log().find("login de admin"), std::string::npos);
    EXPECT_EQ(install.Log().find(kvtest::TMainServerProcess::kAdminPassword), std::string::npos);
}

TEST(MainClient, ModuleActionOpensItsWindow) {
    TClientInstall install;
    TIniFile settings((install.Dir / "KvMainClient.ini").string());
    TMainClientWindow window("admin", "127.0.0.1");
    std::vector<std::string> errors;
    window.AddModules(LoadClientModules(install.Dir / "modules", &window, kvtest::AdminSession(), &settings,
                                        [&](const std::string& e) { errors.push_back(e); }));
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(window.Modules().size(), 1u);
    QAction* estados = nullptr;
    for (const auto& g : window.Modules()[0]->ActionsGroups())
        for (QAction* a : g->ActionList)
            if (a->objectName() == "Estados") estados = a;
    ASSERT_TRUE(estados);
    EXPECT_EQ(estados->shortcut().toString(), "Ctrl+Shift+S");
    int rows = -1;
    kvtest::TUserScript script;
    script.Then([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<QDialog*>(w); f && f->isVisible() && f->windowTitle() == "Estados") {
                auto* list = TKvContainer::Of(f);
                if (list->Model()->Loading() || list->Model()->rowCount() == 0) return false;   // rows still arriving
                rows = list->Model()->rowCount();
                QTest::keyClicks(list->SearchPanel()->Edit(), "sao paulo");
                EXPECT_EQ(list->Model()->rowCount(), 1);   // "São Paulo", typed without accents
                f->reject();
                return true;
            }
        return false;
    });
    estados->trigger();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(rows, window.Modules()[0]->Adapter()->GetCount(&TEstado::StaticClass(), ""));
    EXPECT_GE(rows, 27);
    EXPECT_TRUE(settings.SectionExists("TListaCadastroForm.TEstado"));
}

} // namespace
} // namespace kv
