// A database on a Firebird server started here on 127.0.0.1 (its own configuration and
// security database in a temporary folder): created by KvMainServer from conn.conf, repaired,
// backed up and restored through the server's address and service manager.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "dbmaint/BackupRestore.hpp"
#include "dbmaint/DataBaseRepair.hpp"
#include "dbmaint/IstrelDBActions.hpp"
#include "process/ProcessRunner.hpp"
#include "support/FbTestDb.hpp"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::QueryNumber;

constexpr const char* kServerProgram = "/usr/sbin/firebird";
constexpr const char* kFirebirdLib = "/usr/lib/x86_64-linux-gnu/firebird/3.0";
constexpr const char* kPassword = "kv-teste-servidor";

fs::path BinDir() { return std::getenv("KV_BIN_DIR") ? fs::path(std::getenv("KV_BIN_DIR")) : fs::current_path(); }

int FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

TProcessResult RunTool(const std::string& AProgram, std::vector<std::string> AArgs,
                   std::vector<std::pair<std::string, std::string>> AEnv = {}) {
    TProcessRunner r;
    r.Program = AProgram;
    r.Args = std::move(AArgs);
    r.Environment = std::move(AEnv);
    r.SilenceTimeout = 60s;
    return r.Run();
}

// The server program with a root folder of its own: configuration, security database (with
// SYSDBA's password), lock folder; the engine's files are the installed ones.
class TFirebirdServer {
public:
    TFirebirdServer() : fRoot(test::TestRoot() / "fbserver"), fPort(FreePort()) {
        fs::create_directories(fRoot / "lock");
        // The engine's own files, where the installed configuration expects them under the root.
        for (const char* f : {"plugins", "UDF", "lib", "firebird.msg", "plugins.conf"})
            fs::create_symlink(fs::path(kFirebirdLib) / f, fRoot / f);
        // The character sets' module is looked up under the root by its own name: a link,
        // which the engine resolves to the installed path, would not match.
        fs::create_directories(fRoot / "intl");
        fs::create_symlink(fs::path(kFirebirdLib) / "intl" / "fbintl.conf", fRoot / "intl" / "fbintl.conf");
        fs::copy_file(fs::path(kFirebirdLib) / "intl" / "libfbintl.so", fRoot / "intl" / "libfbintl.so");
        std::string sec = (fRoot / "security3.fdb").string();
        std::ofstream(fRoot / "firebird.conf") << "RemoteBindAddress = 127.0.0.1\nRemoteServicePort = " << fPort
                                               << "\nSecurityDatabase = " << sec
                                               << "\nServerMode = Super\nUdfAccess = None\nIpcName = KvTest" << fPort << "\n";
        std::ofstream(fRoot / "databases.conf") << "security.db = " << sec << "\n{\n  RemoteAccess = false\n}\n";
        std::ofstream(fRoot / "security.sql") << "create database '" << sec << "';\ncreate user SYSDBA password '"
                                              << kPassword << "' using plugin Srp;\ncommit;\n";
        auto env = Env();
        TProcessResult made = RunTool("isql-fb", {"-q", "-user", "SYSDBA", "-i", (fRoot / "security.sql").string()}, env);
        if (!made.Succeeded()) throw std::runtime_error("security database: " + made.StdErr);
        fServer.Program = kServerProgram;
        fServer.Environment = env;
        fServer.ShouldCancel = [this] { return fStop.load(); };
        fThread = std::thread([this] { fResult = fServer.Run(); });
        for (int i = 0; i < 100 && !Listening(); ++i) std::this_thread::sleep_for(50ms);
    }
    ~TFirebirdServer() {
        fStop = true;
        fThread.join();
    }
    std::string Address(const fs::path& APath) const { return "127.0.0.1/" + std::to_string(fPort) + ":" + APath.string(); }
    const fs::path& Root() const { return fRoot; }

private:
    std::vector<std::pair<std::string, std::string>> Env() const {
        return {{"FIREBIRD", fRoot.string()}, {"FIREBIRD_LOCK", (fRoot / "lock").string()}};
    }
    bool Listening() const {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(fPort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }
    fs::path fRoot;
    int fPort;
    TProcessRunner fServer;
    TProcessResult fResult;
    std::atomic<bool> fStop{false};
    std::thread fThread;
};

TEST(ServerDataBase, CreatedRepairedBackedUpAndRestoredThroughTheServer) {
    if (!fs::exists(kServerProgram)) GTEST_SKIP() << kServerProgram << " missing: scripts/install-deps.sh installs it";
    TFirebirdServer server;
    fs::path dir = server.Root() / "instalacao";
    fs::create_directories(dir / "modules");
    fs::copy_file(BinDir() / "libBaseModuleRes.so", dir / "modules" / "libBaseModuleRes.so");
    db::TFbConnectParams params;
    params.Database = server.Address(server.Root() / "Kv.FDB");
    params.User = "SYSDBA";
    params.Password = kPassword;
    {
        std::ofstream conf(dir / "conn.conf");
        conf << "Database=" << params.Database << "\nUser_Name=SYSDBA\nPassword=" << kPassword << "\n";
    }
    TProcessResult created = RunTool((BinDir() / "KvMainServer").string(), {"--dir", dir.string(), "--create-database"},
                                     {{"KV_ADMIN_LOGIN", "admin"}, {"KV_ADMIN_PASSWORD", "s3gredo-Adm"}});
    ASSERT_TRUE(created.Succeeded()) << created.Describe() << " " << created.StdErr;
    EXPECT_EQ(QueryNumber(params, "select count(*) from RDB$RELATION_CONSTRAINTS where RDB$RELATION_NAME = 'USUARIOS' and "
                          "RDB$CONSTRAINT_TYPE = 'UNIQUE'"), 1);
    EXPECT_EQ(QueryNumber(params, "select count(*) from STRUCT_INFO where MODULE_NAME = 'Nucleo'"), 1);

    // The launcher's repair at the next start: nothing to do.
    auto modules = TModuleStructMetaDataLoader::LoadFiles({dir / "modules" / "libBaseModuleRes.so"});
    TDataBaseRepair repair;
    repair.ConnectParams = params;
    repair.ModuleStructMetaData = modules.get();
    repair.Options = {TDataBaseRepair::roForcedRepair, TDataBaseRepair::roRepairSequences};
    repair.ScriptFileName = (server.Root() / "Repair.sql").string();
    repair.LoggerFileName = (server.Root() / "TDataBaseRepair.log").string();
    repair.Execute();
    EXPECT_TRUE(repair.Tasks().empty());
    EXPECT_EQ(repair.Failed(), 0);

    // Backed up through the service manager, then a row added, then restored over it.
    TBackupSettings settings;
    settings.Folder = server.Root() / "backups";
    fs::path backup = NewBackupFileName(params.Database, settings);
    BackupDataBase({}, params, backup, settings);
    EXPECT_GT(fs::file_size(backup), 10000u);
    int64_t users = QueryNumber(params, "select count(*) from USUARIOS");
    {
        auto conn = db::TFbConnection::Attach(params);
        conn->ExecuteImmediate("insert into USUARIOS (ID, NIVEL, LOGIN) values (999, 1, 'depois')");
        // Held by another attachment: refused, nothing replaced.
        EXPECT_THROW(RestoreDataBase({}, backup, params, settings), Exception);
        conn->Close();
    }
    EXPECT_EQ(QueryNumber(params, "select count(*) from USUARIOS"), users + 1);
    RestoreDataBase({}, backup, params, settings);
    EXPECT_EQ(QueryNumber(params, "select count(*) from USUARIOS"), users);
    EXPECT_EQ(QueryNumber(params, "select count(*) from USUARIOS where LOGIN = 'admin'"), 1);
}

} // namespace
} // namespace kv
