// A database on a Firebird server started here on 127.0.0.1 (its own configuration and
// security database in a temporary folder): created by KvMainServer from conn.conf, repaired,
// backed up and restored through the server's address and service manager.
#include <gtest/gtest.h>

#include <fstream>

#include "dbmaint/BackupRestore.hpp"
#include "dbmaint/DataBaseRepair.hpp"
#include "dbmaint/IstrelDBActions.hpp"
#include "process/ProcessRunner.hpp"
#include "support/FbTestDb.hpp"
#include "support/FirebirdServer.hpp"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::QueryNumber;
using test::TFirebirdServer;

fs::path BinDir() { return std::getenv("KV_BIN_DIR") ? fs::path(std::getenv("KV_BIN_DIR")) : fs::current_path(); }

TProcessResult RunTool(const std::string& AProgram, std::vector<std::string> AArgs,
                   std::vector<std::pair<std::string, std::string>> AEnv = {}) {
    TProcessRunner r;
    r.Program = AProgram;
    r.Args = std::move(AArgs);
    r.Environment = std::move(AEnv);
    r.SilenceTimeout = 60s;
    return r.Run();
}

TEST(ServerDataBase, CreatedRepairedBackedUpAndRestoredThroughTheServer) {
    if (!TFirebirdServer::Installed()) GTEST_SKIP() << TFirebirdServer::kProgram << " missing: scripts/install-deps.sh installs it";
    TFirebirdServer server(test::TestRoot() / "fbserver");
    fs::path dir = server.Root() / "instalacao";
    fs::create_directories(dir / "modules");
    fs::copy_file(BinDir() / "libBaseModuleRes.so", dir / "modules" / "libBaseModuleRes.so");
    db::TFbConnectParams params;
    params.Database = server.Address(server.Root() / "Kv.FDB");
    params.User = "SYSDBA";
    params.Password = server.Password();
    {
        std::ofstream conf(dir / "conn.conf");
        conf << "Database=" << params.Database << "\nUser_Name=SYSDBA\nPassword=" << server.Password() << "\n";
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
    // Written by the server, readable by its owner only, like an embedded database's.
    EXPECT_EQ(fs::status(backup).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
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
