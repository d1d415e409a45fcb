// The client program: started as a process it logs in over wss with the password from standard
// input and loads the sample module; its window offers the module's actions, which open their
// windows, and names the modules that did not load.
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
#include "ServerTrust.hpp"
#include "remote/TlsCertificate.hpp"
#include "trust/ServerCertificateQuestion.hpp"
#include "UserScript.hpp"
#include "entities/ClassesGeral.hpp"
#include "grid/KvContainer.hpp"
#include "module/ClientModuleLoader.hpp"
#include "settings/IniFile.hpp"

extern char** environ;

namespace kv {
namespace {

namespace fs = std::filesystem;

// Directory holding the built KvMainClient program and the CadastrosClient.so plug-in, read from
// the KV_BIN_DIR environment variable on every call.
fs::path BinDir() { return std::getenv("KV_BIN_DIR"); }

// An installation folder of the client with the sample module's client plug-in.
struct TClientInstall {
    // Dir is initialised from Temp, and members initialise in declaration order, so Temp must stay
    // declared before Dir.
    kv::test::TTempDir Temp{"kvmainclient"};
    fs::path Dir = Temp.Path();
    // Builds the modules folder with the real plug-in in it. copy_file throws when the source is
    // absent, so a build without the plug-in fails here rather than later.
    TClientInstall() {
        fs::create_directories(Dir / "modules");
        fs::copy_file(BinDir() / "CadastrosClient.so", Dir / "modules" / "CadastrosClient.so");
    }
    // Reads the whole log afresh on each call, so polling sees lines the child wrote since the
    // last read. While the file does not exist yet, the result is an empty string.
    std::string Log() const {
        std::ifstream in(Dir / "Logs" / "KvMainClient.log");
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// The program trusts the server it was told to (the CA file or fingerprint the client launcher
// hands over): the right one logs in and loads the module; another certificate is refused with
// both fingerprints named, before the password leaves, and nothing is written.
TEST(MainClient, ProgramLogsInOverWssWithThePasswordFromStdinAndRefusesAnotherCertificate) {
    // The shared server whose certificate and port all three cases use.
    auto& server = kvtest::ClientServer();
    kv::test::TTempDir other("kvmainclient-other");
    MakeSelfSignedCertificate((other / "c.pem").string(), (other / "c.key").string(), {"localhost", "127.0.0.1"});
    std::string otherSha = CertificateFingerprint((other / "c.pem").string());
    // Each case gives the trust arguments appended to the command line and a text the log must
    // come to contain.
    struct Case {
        const char* Name;
        std::vector<std::string> Trust;
        std::string Expected;
    } cases[] = {
        {"CA file", {"--ca", server.Certificate().string()}, "módulo carregado: Cadastros"},
        {"pinned", {"--fingerprint", CertificateFingerprint(server.Certificate().string())}, "módulo carregado: Cadastros"},
        {"another certificate", {"--fingerprint", otherSha}, "Apresentado: SHA-256 " + CertificateFingerprint(server.Certificate().string())},
    };
    // Every case gets a fresh install folder, so a log or settings file from one case cannot
    // satisfy the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TClientInstall install;
        // in[0] becomes the child's standard input and the test writes the password on in[1].
        int in[2];
        ASSERT_EQ(::pipe(in), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // dup2 makes the read end the child's descriptor 0. Closing the write end in the child
        // means the child sees end of file once the test closes its own copy.
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        std::string program = (BinDir() / "KvMainClient").string();
        // Command line: the install folder, the server port and the admin user, followed by the
        // case's --ca or --fingerprint pair.
        std::vector<std::string> args{program, "--dir", install.Dir.string(), "--port", std::to_string(server.Port()),
                                      "--user", kvtest::TMainServerProcess::kAdmin};
        args.insert(args.end(), c.Trust.begin(), c.Trust.end());
        std::vector<char*> argv;
        // posix_spawn wants mutable char pointers ending in nullptr. They stay valid because args
        // is not changed after this loop.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        pid_t pid;
        // environ carries the QT_QPA_PLATFORM=offscreen set just above, so the child runs without
        // a display. setenv with 0 leaves any value already present.
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        // The password and two newlines are written in one call, and the full byte count is
        // checked before the pipe closes.
        std::string password = std::string(kvtest::TMainServerProcess::kAdminPassword) + "\n\n";
        ASSERT_EQ(::write(in[1], password.data(), password.size()), ssize_t(password.size()));
        ::close(in[1]);
        // Polls the log every 50 ms for at most 300 tries, about 15 seconds, and stops at the
        // first sight of the expected text.
        bool seen = false;
        for (int i = 0; i < 300 && !seen; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            seen = install.Log().find(c.Expected) != std::string::npos;
        }
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        // By now the child has been sent SIGTERM and reaped, so the log no longer grows. On
        // failure the whole log is printed to show how far the child got.
        EXPECT_TRUE(seen) << install.Log();
        // In every case, the password sent on standard input must appear nowhere in the log.
        EXPECT_EQ(install.Log().find(kvtest::TMainServerProcess::kAdminPassword), std::string::npos);
        // Only the refused case expects "Apresentado". It must also name the pinned fingerprint as
        // "Confirmado", show no admin login and leave no settings file behind.
        if (c.Expected.starts_with("Apresentado")) {
            EXPECT_NE(install.Log().find("Confirmado: SHA-256 " + otherSha), std::string::npos) << install.Log();
            EXPECT_EQ(install.Log().find("login de admin"), std::string::npos);
            EXPECT_FALSE(fs::exists(install.Dir / "KvMainClient.ini"));
        } else {
            // The two accepted cases must both have logged the admin login.
            EXPECT_NE(install.Log().find("login de admin"), std::string::npos);
        }
    }
}

// Started alone, the client asks at the first contact and keeps the fingerprint the user accepted
// in its settings; a declined question writes nothing and sends no login.
TEST(MainClient, FirstContactAsksOnceAndKeepsTheAcceptedFingerprint) {
    // The expected pin is the fingerprint of the certificate the shared server presents.
    auto& server = kvtest::ClientServer();
    std::string sha = CertificateFingerprint(server.Certificate().string());
    kv::test::TTempDir dir("kvmainclient-trust");
    std::string iniFile = (dir / "KvMainClient.ini").string();
    TRpcClientSettings rpc = server.ClientSettings();
    // With the CA file cleared, nothing but the settings file can vouch for the server, so the
    // first contact has to ask.
    rpc.CaFile.clear();
    // One refusal string is shared by all three TrustServer calls. The declined question must
    // leave it empty.
    std::string refusal;
    {
        // Each block opens its own TIniFile on the same path and works on a fresh copy of rpc, so
        // the second block starts as untrusted as the first.
        TIniFile ini(iniFile);
        auto asked = rpc;
        kvtest::TUserScript user;
        // The scripted user rejects the certificate question. TrustServer must return false and
        // must not create the ini file.
        user.Then([] { return kvtest::EndDialogOf<TServerCertificateQuestion>(QDialog::Rejected); });
        EXPECT_FALSE(TrustServer(asked, ini, nullptr, refusal));
        EXPECT_TRUE(user.Done());
        EXPECT_EQ(refusal, "");
        EXPECT_FALSE(fs::exists(iniFile));
    }
    {
        TIniFile ini(iniFile);
        auto asked = rpc;
        kvtest::TUserScript user;
        // This time the question is accepted, and TrustServer fills the copy's PinnedSha256 with
        // the server's fingerprint.
        user.Then([] { return kvtest::EndDialogOf<TServerCertificateQuestion>(QDialog::Accepted); });
        EXPECT_TRUE(TrustServer(asked, ini, nullptr, refusal)) << refusal;
        EXPECT_TRUE(user.Done());
        EXPECT_EQ(asked.PinnedSha256, sha);
    }
    TIniFile ini(iniFile);
    EXPECT_EQ(ini.ReadString(kTrustedServersSection, "127.0.0.1:" + std::to_string(server.Port()), ""), sha);
    // Counts showings of the question from here on. With the pin stored, the third call must trust
    // the server without asking.
    kvtest::TShownCounter<TServerCertificateQuestion> questions;
    auto again = rpc;
    EXPECT_TRUE(TrustServer(again, ini, nullptr, refusal));
    EXPECT_EQ(questions.Count, 0);
    // Connecting with the pinned settings must succeed even though no CA file is given.
    TRpcClient client(again);
    EXPECT_NO_THROW(client.Connect());
}

// A plug-in that does not load is named in the window, not only in the log.
TEST(MainClient, AModuleThatDoesNotLoadIsNamedInTheWindow) {
    TClientInstall install;
    // A file that is not a shared library is placed next to the real plug-in.
    std::ofstream(install.Dir / "modules" / "Quebrado.so") << "not a plug-in";
    TIniFile settings((install.Dir / "KvMainClient.ini").string());
    TMainClientWindow window("admin", "127.0.0.1");
    // The error callback hands each failure to the window. The real plug-in still loads, so
    // exactly one module is expected.
    window.AddModules(LoadClientModules(install.Dir / "modules", &window, kvtest::AdminSession(), &settings,
                                        [&](const std::string& e) { window.AddLoadFailure(e); }));
    EXPECT_EQ(window.Modules().size(), 1u);
    // The window's text starts with the fixed prefix and the file name, followed by whatever the
    // loader reported.
    EXPECT_TRUE(window.LoadFailures().startsWith("Módulo não carregado: Quebrado.so: ")) << window.LoadFailures().toStdString();
}

TEST(MainClient, ModuleActionOpensItsWindow) {
    TClientInstall install;
    TIniFile settings((install.Dir / "KvMainClient.ini").string());
    TMainClientWindow window("admin", "127.0.0.1");
    // Failures are collected here only to prove that none occurred.
    std::vector<std::string> errors;
    window.AddModules(LoadClientModules(install.Dir / "modules", &window, kvtest::AdminSession(), &settings,
                                        [&](const std::string& e) { errors.push_back(e); }));
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(window.Modules().size(), 1u);
    QAction* estados = nullptr;
    // Searches every action group of the single module for an action named "Estados". If several
    // match, the last one wins.
    for (const auto& g : window.Modules()[0]->ActionsGroups())
        for (QAction* a : g->ActionList)
            if (a->objectName() == "Estados") estados = a;
    ASSERT_TRUE(estados);
    // The shortcut is compared in the text form that Qt produces for it.
    EXPECT_EQ(estados->shortcut().toString(), "Ctrl+Shift+S");
    int rows = -1;
    kvtest::TUserScript script;
    // Runs while the dialog opened by trigger is showing. Returning false leaves the step pending
    // until a visible top-level dialog titled "Estados" exists and its rows have arrived.
    script.Then([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<QDialog*>(w); f && f->isVisible() && f->windowTitle() == "Estados") {
                auto* list = TKvContainer::Of(f);
                if (list->Model()->Loading() || list->Model()->rowCount() == 0) return false;   // rows still arriving
                // rows records the full count before the search narrows it.
                rows = list->Model()->rowCount();
                // Unaccented search text must still match exactly one row. reject then closes the
                // dialog so that trigger returns.
                QTest::keyClicks(list->SearchPanel()->Edit(), "sao paulo");
                EXPECT_EQ(list->Model()->rowCount(), 1);   // "São Paulo", typed without accents
                f->reject();
                return true;
            }
        return false;
    });
    // trigger opens the list window. Done confirms the scripted step actually ran.
    estados->trigger();
    EXPECT_TRUE(script.Done());
    // The count shown must equal the adapter's count of TEstado with an empty filter.
    EXPECT_EQ(rows, window.Modules()[0]->Adapter()->GetCount(&TEstado::StaticClass(), ""));
    EXPECT_GE(rows, 27);
    // Closing the list stores its settings under a section named after the form class and the
    // entity class.
    EXPECT_TRUE(settings.SectionExists("TListaCadastroForm.TEstado"));
}

} // namespace
} // namespace kv
