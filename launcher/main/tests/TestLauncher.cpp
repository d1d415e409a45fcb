// KvLauncher end to end, headless as systemd runs it: a real installation made by
// KvMainServer (a main and a tenant database), a pyftpdlib update server with a signed
// update, embedded Firebird with gbak, and the real server the launcher becomes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <boost/json.hpp>

#include "KvTestSupport.hpp"
#include "UpdateServerFixture.hpp"
#include "base/KvException.hpp"
#include "db/FbConnection.hpp"
#include "main/DatabaseUpkeep.hpp"
#include "main/Launcher.hpp"
#include "remote/RpcClient.hpp"
#include "services/InstanceLock.hpp"
#include "services/KvFiles.hpp"
#include "support/FbTestDb.hpp"
#include "support/FirebirdServer.hpp"
#include "updater/PackageTrust.hpp"

extern char** environ;

using namespace kv;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAdmin = "admin";
constexpr const char* kAdminPassword = "s3gredo-Lanc";

fs::path BinDir() { return std::getenv("KV_BIN_DIR"); }

pid_t Spawn(const std::vector<std::string>& AArgs, const fs::path& AOutput) {
    std::vector<char*> argv;
    for (const auto& a : AArgs) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, AOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + AArgs[0]);
    return pid;
}

int Wait(pid_t APid) {
    int status = 0;
    waitpid(APid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The Firebird lock folder of this test process, removed when it ends.
struct TProcessLockDir {
    fs::path Path = fs::temp_directory_path() / ("kvlauncher-lock-" + std::to_string(getpid()));
    TProcessLockDir() {
        fs::create_directories(Path);
        db::SetFirebirdLockDir(Path.string());
    }
    ~TProcessLockDir() { fs::remove_all(Path); }
};

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        fDir = kv::test::MakeTempDir("kvlauncher");
        fs::create_directories(fDir / "modules");
        fs::copy_file(BinDir() / "KvTestRemoteModule.so", fDir / "modules" / "KvTestRemoteModule.so");
        std::ofstream(fDir / "conn.conf") << "Database=Kv.FDB\nUser_Name=SYSDBA\n";
        std::ofstream(fDir / "KvMainServer.conf")
            << "ListenAddress=127.0.0.1\nPort=0\nLoginFailureDelayMs=20\nLoginThrottleFailures=0\n";
    }
    // The main database and the tenant "loja", built by the server program.
    void CreateDatabases() {
        ::setenv("KV_ADMIN_LOGIN", kAdmin, 1);
        ::setenv("KV_ADMIN_PASSWORD", kAdminPassword, 1);
        std::string server = (BinDir() / "KvMainServer").string();
        for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--customer", "loja"}}) {
            std::vector<std::string> args{server, "--dir", fDir.string(), "--create-database"};
            args.insert(args.end(), extra.begin(), extra.end());
            ASSERT_EQ(Wait(Spawn(args, fDir / "create.out")), 0) << ReadFile((fDir / "create.out").string());
        }
        ::unsetenv("KV_ADMIN_PASSWORD");
        // The engine of this process takes its lock folder once: every installation of the
        // process shares it with the programs, so they see each other's attachments.
        static const TProcessLockDir lock;
        fs::remove_all(fDir / "lock");
        fs::create_directory_symlink(lock.Path, fDir / "lock");
    }
    void TearDown() override {
        if (fServer > 0) {
            ::kill(fServer, SIGTERM);
            Wait(fServer);
        }
        if (!HasFailure()) fs::remove_all(fDir);
    }

    // The tenant's database, changed by hand.
    void AlterTenant(const std::string& ASql) {
        db::TFbConnectParams p;
        p.Database = (fDir / "CustomersDB/loja/Kv.FDB").string();
        auto conn = db::TFbConnection::Attach(p);
        db::TFbTransaction tra(*conn);
        conn->ExecuteImmediate(tra, ASql);
        tra.Commit();
        conn->Close();
    }
    // One number from the tenant's database.
    int64_t TenantCount(const std::string& ASql) {
        db::TFbConnectParams p;
        p.Database = (fDir / "CustomersDB/loja/Kv.FDB").string();
        return test::QueryNumber(p, ASql);
    }
    // Length of a column of T_ITEM_REMOTO in the tenant's database, 0 when it is absent.
    int64_t TenantColumnLength(const std::string& AColumn) {
        db::TFbConnectParams p;
        p.Database = (fDir / "CustomersDB/loja/Kv.FDB").string();
        auto conn = db::TFbConnection::Attach(p);
        db::TFbTransaction tra(*conn);
        db::TFbStatement st(*conn,
                            "select coalesce(f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_LENGTH) from RDB$RELATION_FIELDS r "
                            "join RDB$FIELDS f on f.RDB$FIELD_NAME = r.RDB$FIELD_SOURCE "
                            "where r.RDB$RELATION_NAME = 'T_ITEM_REMOTO' and r.RDB$FIELD_NAME = ?");
        st.SetString(0, AColumn);
        auto rs = st.Open(tra);
        int64_t len = rs->Next() ? rs->AsInt64(0) : 0;
        rs->Close();
        tra.Commit();
        conn->Close();
        return len;
    }

    void WriteSettings(const std::vector<std::string>& ALines) {
        std::string text;
        for (const auto& l : ALines) text += l + "\n";
        WriteFileAtomic((fDir / "KvLauncher.conf").string(), text, 0600);
    }

    // Runs the launcher headless; it becomes the server when the run is sound.
    pid_t Launch(const std::vector<std::string>& AArgs = {}) {
        std::vector<std::string> args{(BinDir() / "KvLauncher").string(), "--headless", "--dir", fDir.string(),
                                      "--port-file", (fDir / "port").string()};
        args.insert(args.end(), AArgs.begin(), AArgs.end());
        return Spawn(args, fDir / "launcher.out");
    }
    std::string Output() const { return ReadFile((fDir / "launcher.out").string()); }

    // The port the server reports, or 0 when the process ended first.
    unsigned short WaitForServer(pid_t APid) {
        for (int i = 0; i < 6000; ++i) {
            if (fs::exists(fDir / "port")) {
                unsigned short port = 0;
                std::ifstream(fDir / "port") >> port;
                if (port) return port;
            }
            int status;
            if (waitpid(APid, &status, WNOHANG) == APid) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    fs::path fDir;
    pid_t fServer = -1;
};

} // namespace

TEST_F(LauncherTest, HeadlessRunUpdatesUpgradesTheTenantAndBecomesTheServer) {
    CreateDatabases();
    // The signed update: one document of the base package.
    auto keys = NewPublisherKeyPair();
    kvtest::TFtpTestServer ftp(fDir / "ftp-root", false);
    kvtest::TPublisher(fDir / "ftp-root" / "Velmora" / "App", keys.PrivateKey)
        .Publish("Nucleo", {{"leia.txt", "Novidades da versão", 2, 0, "docs", true}});
    auto s = ftp.Settings();
    WriteSettings({"FtpHost=127.0.0.1", "FtpPort=" + std::to_string(s.Port), "FtpPlain=true",
                   "FtpUser=" + s.Primary.User, "FtpPassword=" + s.Primary.Password, "PublisherKey=" + keys.PublicKey,
                   "ServerProgram=" + (BinDir() / "KvMainServer").string()});
    // The tenant lacks a column its module declares.
    AlterTenant("alter table T_ITEM_REMOTO drop QUANTIDADE");
    ASSERT_EQ(TenantColumnLength("QUANTIDADE"), 0);

    fServer = Launch();
    unsigned short port = WaitForServer(fServer);
    ASSERT_NE(port, 0) << Output();
    EXPECT_NE(Output().find("Servidor: iniciado"), std::string::npos) << Output();
    EXPECT_EQ(ReadFile((fDir / "docs/leia.txt").string()), "Novidades da versão");
    EXPECT_NE(ReadFile((fDir / "SystemInfo.xml").string()).find("leia.txt"), std::string::npos);
    EXPECT_NE(TenantColumnLength("QUANTIDADE"), 0); // upgraded
    // The upgraded tenant's installation record names the new file for its clients.
    EXPECT_EQ(TenantCount("select count(*) from SYSTEM_INFO where PACKAGES containing 'leia.txt'"), 1);
    // A verified backup of the tenant was made first; the main database needed none.
    int backups = 0;
    for (const auto& e : fs::directory_iterator(fDir / "backup")) backups += e.path().extension() == ".FBK";
    EXPECT_EQ(backups, 1);
    EXPECT_EQ(Output().find(s.Primary.Password), std::string::npos); // no secret shown
    EXPECT_EQ(ReadFile((fDir / "KvLauncher.log").string()).find(s.Primary.Password), std::string::npos);

    // The launcher became the server: it serves a login of the tenant.
    TRpcClientSettings cs;
    cs.Port = port;
    cs.CaFile = (fDir / "KvMainServer.crt").string();   // the certificate the server made itself
    TRpcClient client(cs);
    client.Connect();
    EXPECT_NO_THROW(client.Login(kAdmin, kAdminPassword, "loja", ""));
    client.Disconnect();
    // The server holds its lock: a second launcher changes nothing.
    pid_t second = Launch();
    EXPECT_EQ(Wait(second), 1);
    EXPECT_NE(Output().find("O servidor já está em execução"), std::string::npos) << Output();
}

TEST_F(LauncherTest, FailedUpkeepLeavesTheServerStoppedAndTheDatabaseIntact) {
    CreateDatabases();
    // The tenant's column is wider than declared: narrowing it is refused.
    AlterTenant("alter table T_ITEM_REMOTO alter NOME type varchar(100)");
    WriteSettings({"ServerProgram=" + (BinDir() / "KvMainServer").string()});
    pid_t launcher = Launch({"nea"});
    EXPECT_EQ(Wait(launcher), 1);
    std::string out = Output();
    EXPECT_NE(out.find("Problemas ao executar o gerenciador do banco de dados. Consulte o log"), std::string::npos) << out;
    EXPECT_NE(out.find("Alterações recusadas em " + (fDir / "CustomersDB/loja/Kv.FDB").string()), std::string::npos) << out;
    EXPECT_NE(out.find("Servidor: não iniciado"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(fDir / "port"));
    EXPECT_EQ(TenantColumnLength("NOME"), 100);
    EXPECT_FALSE(fs::exists(fDir / "backup")); // nothing ran, so nothing was backed up

    // An explicit setting starts the server anyway.
    WriteSettings({"ServerProgram=" + (BinDir() / "KvMainServer").string(), "StartServerOnUpkeepFailure=true"});
    fServer = Launch({"nea"});
    EXPECT_NE(WaitForServer(fServer), 0) << Output();
}

TEST_F(LauncherTest, FailedUpgradeIsUndoneFromItsBackup) {
    CreateDatabases();
    // A declared column is missing and two rows share a key the module declares: the column is
    // added, the key cannot be made, and the run fails part-way.
    AlterTenant("execute block as declare c varchar(31); begin "
                "select trim(RDB$CONSTRAINT_NAME) from RDB$RELATION_CONSTRAINTS where RDB$RELATION_NAME = "
                "'T_ITEM_REMOTO' and RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' into :c; "
                "execute statement 'alter table T_ITEM_REMOTO drop constraint ' || c; end");
    AlterTenant("alter table T_ITEM_REMOTO drop QUANTIDADE");
    AlterTenant("insert into T_ITEM_REMOTO (ID, NOME) values (7, 'um')");
    AlterTenant("insert into T_ITEM_REMOTO (ID, NOME) values (7, 'dois')");
    const std::string columns = "select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'T_ITEM_REMOTO'";
    const std::string keys = "select count(*) from RDB$RELATION_CONSTRAINTS where RDB$RELATION_NAME = 'T_ITEM_REMOTO'";
    const std::string rows = "select count(*) from T_ITEM_REMOTO where ID = 7 and NOME in ('um', 'dois')";
    int64_t columnsBefore = TenantCount(columns), keysBefore = TenantCount(keys);
    ASSERT_EQ(TenantCount(rows), 2);
    WriteSettings({"ServerProgram=" + (BinDir() / "KvMainServer").string()});

    EXPECT_EQ(Wait(Launch({"nea"})), 1);
    std::string out = Output();
    EXPECT_NE(out.find("1 alterações falharam em " + (fDir / "CustomersDB/loja/Kv.FDB").string()), std::string::npos) << out;
    EXPECT_NE(out.find("foi restaurado da cópia de segurança"), std::string::npos) << out;
    EXPECT_NE(out.find("Servidor: não iniciado"), std::string::npos) << out;
    EXPECT_NE(ReadFile((fDir / "KvLauncher.log").string()).find("e está como antes desta execução"), std::string::npos);
    EXPECT_FALSE(fs::exists(fDir / "port"));
    // A change ran before the failure, and the restore took it back.
    std::string log = ReadFile((fDir / "TDataBaseRepair.log").string());
    EXPECT_NE(log.find("com erro: 1"), std::string::npos) << log;
    EXPECT_EQ(log.find("Comandos executados: 0"), std::string::npos) << log;
    EXPECT_EQ(TenantColumnLength("QUANTIDADE"), 0);
    EXPECT_EQ(TenantCount(columns), columnsBefore);
    EXPECT_EQ(TenantCount(keys), keysBefore);
    EXPECT_EQ(TenantCount(rows), 2);
}

// A cancel at the first percent of the changes, sent once a statement ran: the backup is
// restored to the end, whatever the sink answers.
TEST_F(LauncherTest, CancelledUpgradeIsUndoneFromItsBackup) {
    CreateDatabases();
    AlterTenant("alter table T_ITEM_REMOTO drop QUANTIDADE");
    TDatabaseUpkeep upkeep(fDir, fDir / "modules");
    bool changing = false, cancelled = false;
    std::string last;
    TOnProgressProc sink = [&](std::string_view AText, int ACode, bool& AAbort) {
        if (ACode == kProgressHeadline) changing = AText.starts_with("Executando alterações");
        if (changing && ACode > 0 && ACode <= 100) cancelled = true;
        if (ACode == kProgressDetail) last = AText;
        AAbort = cancelled;
    };
    db::TFbConnectParams tenant;
    tenant.Database = (fDir / "CustomersDB/loja/Kv.FDB").string();
    EXPECT_THROW(upkeep.Maintain(tenant, sink), EAbort);
    EXPECT_TRUE(cancelled);
    EXPECT_NE(last.find("foi restaurado da cópia de segurança"), std::string::npos) << last;
    EXPECT_EQ(TenantColumnLength("QUANTIDADE"), 0);
}

TEST_F(LauncherTest, SettingsOthersCanReadAreRefused) {
    WriteSettings({"FtpHost=127.0.0.1", "FtpPassword=segredo"});
    fs::permissions(fDir / "KvLauncher.conf", fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    EXPECT_EQ(Wait(Launch()), 1);
    EXPECT_NE(Output().find("KvLauncher.conf guarda senhas e deve ter permissão 0600"), std::string::npos) << Output();
    EXPECT_FALSE(fs::exists(fDir / "port"));
}

// The installation scripts/run.sh makes (the base module, and the sample's server plug-in that
// declares no structure), with the database embedded and on a Firebird server: created by the
// server program without a given administrator, kept by the launcher with conn.conf's login,
// served by the server it becomes.
TEST_F(LauncherTest, StartsTheInstallationRunShMakesEmbeddedAndOnAFirebirdServer) {
    for (bool onServer : {false, true}) {
        SCOPED_TRACE(onServer ? "Firebird server" : "embedded");
        if (onServer && !test::TFirebirdServer::Installed()) GTEST_SKIP() << test::TFirebirdServer::kProgram << " missing";
        fs::remove_all(fDir / "modules");
        fs::create_directories(fDir / "modules");
        for (const char* f : {"libBaseModuleRes.so", "CadastrosServer.so"})
            fs::copy_file(BinDir() / f, fDir / "modules" / f);
        std::unique_ptr<test::TFirebirdServer> fb;
        std::string fbPassword = "(embedded)";
        if (onServer) {
            fb = std::make_unique<test::TFirebirdServer>(fDir / "fbserver");
            fbPassword = fb->Password();
            std::ofstream(fDir / "conn.conf") << "Database=" << fb->Address(fb->Root() / "Kv.FDB")
                                              << "\nUser_Name=SYSDBA\nPassword=" << fbPassword << "\n";
        } else {
            std::ofstream(fDir / "conn.conf") << "Database=Kv.FDB\nUser_Name=SYSDBA\n";
        }
        fs::remove(fDir / "admin.conf");
        ::unsetenv("KV_ADMIN_LOGIN");
        ::unsetenv("KV_ADMIN_PASSWORD");
        ASSERT_EQ(Wait(Spawn({(BinDir() / "KvMainServer").string(), "--dir", fDir.string(), "--create-database"},
                             fDir / "create.out")),
                  0)
            << ReadFile((fDir / "create.out").string());
        EXPECT_NE(ReadFile((fDir / "create.out").string()).find("Administrador da nova instalação: veja"), std::string::npos);
        // The administrator the server made, readable by its owner only.
        EXPECT_EQ(fs::status(fDir / "admin.conf").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        std::string password = ReadFile((fDir / "admin.conf").string());
        password = password.substr(password.find("AdminPassword=") + 14);
        password = password.substr(0, password.find('\n'));
        EXPECT_EQ(password.size(), 24u);

        WriteSettings({"ServerProgram=" + (BinDir() / "KvMainServer").string()});
        fs::remove(fDir / "port");
        fServer = Launch({"nea"});
        unsigned short port = WaitForServer(fServer);
        ASSERT_NE(port, 0) << Output();
        EXPECT_NE(Output().find("Bancos de dados: em dia"), std::string::npos) << Output();
        EXPECT_EQ(Output().find(fbPassword), std::string::npos);   // no secret shown
        TRpcClientSettings cs;
        cs.Port = port;
        cs.CaFile = (fDir / "KvMainServer.crt").string();
        TRpcClient client(cs);
        client.Connect();
        EXPECT_NO_THROW(client.Login("admin", password, "", ""));
        client.Disconnect();
        ::kill(fServer, SIGTERM);
        Wait(fServer);
        fServer = -1;
    }
}

// The server keeps the embedded databases open while it serves: kvtool's backup of the
// installation's database is made by the server, and a restore is refused while it runs.
TEST_F(LauncherTest, ARunningServerBacksUpItsDatabaseAndARestoreIsRefused) {
    CreateDatabases();
    fServer = Spawn({(BinDir() / "KvMainServer").string(), "--dir", fDir.string(), "--port-file", (fDir / "port").string()},
                    fDir / "server.out");
    unsigned short port = WaitForServer(fServer);
    ASSERT_NE(port, 0) << ReadFile((fDir / "server.out").string());
    // A logged-in session: the server's engine holds the tenant's database.
    TRpcClientSettings cs;
    cs.Port = port;
    cs.CaFile = (fDir / "KvMainServer.crt").string();
    TRpcClient client(cs);
    client.Connect();
    client.Login(kAdmin, kAdminPassword, "loja", "");
    std::string kvtool = (BinDir() / "kvtool").string();
    for (const std::vector<std::string>& which : {std::vector<std::string>{}, {"--customer", "loja"}}) {
        std::vector<std::string> args{kvtool, "db", "backup", "--dir", fDir.string()};
        args.insert(args.end(), which.begin(), which.end());
        ASSERT_EQ(Wait(Spawn(args, fDir / "kvtool.out")), 0) << ReadFile((fDir / "kvtool.out").string());
        EXPECT_NE(ReadFile((fDir / "kvtool.out").string()).find("\"verified\":true,\"by\":\"server\""), std::string::npos);
    }
    std::vector<fs::path> backups;
    for (const auto& e : fs::directory_iterator(fDir / "backup")) backups.push_back(e.path());
    ASSERT_EQ(backups.size(), 2u);
    for (const auto& b : backups) {
        EXPECT_EQ(b.extension(), ".FBK");
        EXPECT_EQ(fs::status(b).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    // The session still works, and the server refuses to be replaced under it.
    EXPECT_NO_THROW(client.Call("TServerMain.getPackages", boost::json::array{}, {}));
    ASSERT_EQ(Wait(Spawn({kvtool, "db", "restore", backups[0].string(), "--dir", fDir.string()}, fDir / "kvtool.out")), 1);
    EXPECT_NE(ReadFile((fDir / "kvtool.out").string()).find("está em execução: restauração recusada"), std::string::npos)
        << ReadFile((fDir / "kvtool.out").string());
    client.Disconnect();
}

// The headless summary and the outcome name a refused package; the installed files stay.
TEST_F(LauncherTest, RefusedPackageIsReportedNotHidden) {
    auto keys = NewPublisherKeyPair(), forger = NewPublisherKeyPair();
    kvtest::TFtpTestServer ftp(fDir / "ftp-root", false);
    kvtest::TPublisher(fDir / "ftp-root" / "Velmora" / "App", forger.PrivateKey)
        .Publish("Nucleo", {{"leia.txt", "falsificado", 2, 0, "docs", true}});
    auto s = ftp.Settings();
    WriteSettings({"FtpHost=127.0.0.1", "FtpPort=" + std::to_string(s.Port), "FtpPlain=true",
                   "FtpUser=" + s.Primary.User, "FtpPassword=" + s.Primary.Password, "PublisherKey=" + keys.PublicKey});
    struct TQuietView : IProgressView {
        std::vector<std::string> Titles;
        void SetTitle(const std::string& AText) override { Titles.push_back(AText); }
        void SetSubTitle(const std::string&) override {}
        void SetPercent(int) override {}
        bool Aborted() const override { return false; }
    } view;
    TLauncher launcher(ParseLauncherCommandLine({"--dir", fDir.string()}), BinDir());
    launcher.Guard();
    TLaunchOutcome r = launcher.Work(view);
    EXPECT_FALSE(r.UpdateOk);
    EXPECT_EQ(r.RefusedPackages, 1u);
    std::string summary = r.Summary();
    EXPECT_NE(summary.find("Atualização: pacotes recusados: 1 (veja update.log)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Erro: Pacote recusado: Nucleo: Assinatura inválida na descrição \"Nucleo.xml.z\""),
              std::string::npos)
        << summary;
    EXPECT_NE(std::find(view.Titles.begin(), view.Titles.end(), "Pacotes recusados: 1; consulte update.log"),
              view.Titles.end());
    EXPECT_FALSE(fs::exists(fDir / "docs/leia.txt"));
}

TEST_F(LauncherTest, RollbacksAreAllowedOnlyAsTheSettingsNameThem) {
    WriteSettings({"AllowRollback=Nucleo:1.0, Cadastros:2.3.1"});
    TLauncherSettings s = TLauncherSettings::Load(fDir, BinDir());
    EXPECT_EQ(s.Updater.AllowedRollbacks, (std::map<std::string, std::string>{{"nucleo", "1.0"}, {"cadastros", "2.3.1"}}));
    for (const char* bad : {"Nucleo", "Nucleo:", ":1.0", "Nucleo:1.0-beta", "Nucleo:1.0:2"}) {
        WriteSettings({std::string("AllowRollback=") + bad});
        EXPECT_NE(test::ErrorOf([&] { TLauncherSettings::Load(fDir, BinDir()); })
                      .rfind("Valor inválido para AllowRollback em KvLauncher.conf", 0),
                  std::string::npos)
            << bad;
    }
}

// The server lock crosses exec: the program run holds it before this process lets its copy go,
// so no other launcher or server starts in between.
TEST(InstanceLock, APassedOnLockIsHeldByTheProgramRun) {
    test::TTempDir dir("kvlock");
    std::string file = (dir.Path() / "KvMainServer.lock").string();
    TInstanceLock lock, other;
    ASSERT_TRUE(lock.TryLock(file));
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    lock.PassOn(env);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {"/bin/sleep", "30", nullptr};
    pid_t child;
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), envp.data()), 0);
    lock.Unlock();
    EXPECT_FALSE(other.TryLock(file)); // held by the program run
    ::kill(child, SIGTERM);
    Wait(child);
    EXPECT_TRUE(other.TryLock(file));
    other.Unlock();
    // A variable that names no descriptor of the lock file takes nothing over, and is removed.
    for (const char* value : {"0", "x", "-1", "99999"}) {
        ::setenv(kInheritedLockVariable, value, 1);
        TInstanceLock taken;
        EXPECT_FALSE(taken.TakeOver(file)) << value;
        EXPECT_EQ(std::getenv(kInheritedLockVariable), nullptr);
    }
}
