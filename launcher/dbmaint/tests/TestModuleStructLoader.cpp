/*
 * Tests for loading module structure from shared-library plug-ins and for merging the tables those
 * modules declare. Plug-ins are loaded from the folder named by KV_BIN_DIR. The tests cover a
 * single plug-in, refusals of files and of package paths, the choice of plug-ins from a modules
 * folder, and the merging rules in TModuleStructMetaData. A last test compares a database that
 * KvMainServer created itself with the declared structure and expects the comparison to find
 * nothing to change.
 */
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "dataobjects/PackageRecords.hpp"
#include "dbmaint/IstrelDBActions.hpp"
#include "dbmaint/SystemInfoManager.hpp"
#include "dbstruct/DBManager.hpp"
#include "support/FbTestDb.hpp"

using kv::test::ErrorOf;

extern char** environ;

using namespace kv;

namespace {

namespace fs = std::filesystem;

fs::path BinDir() { return std::getenv("KV_BIN_DIR"); }

TEST(ModuleStructLoader, ReadsTheStructureOfAModulePlugin) {
    auto meta = TModuleStructMetaDataLoader::LoadFiles({BinDir() / "libBaseModuleRes.so"});
    ASSERT_EQ(meta->Structs().size(), 1u);
    EXPECT_NE(meta->FindStruct("nucleo"), nullptr);
    // Class map keys put the module name, a dot and the class name together.
    EXPECT_EQ(meta->ClassMap().count("Nucleo.TUser"), 1u);
    TTableStruct* users = meta->TableMap().at("USUARIOS");
    // The extension's columns belong to the merged table.
    ASSERT_EQ(users->ExtendedTables->Count(), 1u);
    bool found = false;
    for (auto* c : users->GetAllColumns()) found |= c->GetName() == "ESTABRESTRICTMODE";
    EXPECT_TRUE(found);
}

TEST(ModuleStructLoader, RefusesWhatItCannotLoad) {
    struct Case { std::vector<fs::path> files; const char* message; };
    // Each message is checked as a prefix. The first file does not exist. The second is a library
    // that loads but does not export getDBSXML.
    const Case cases[] = {
        {{test::TestRoot() / "nao-existe.so"}, "TModuleStructMetaDataLoader: Módulo não carregado: "},
        {{BinDir() / "libKvCore.so"}, "TModuleStructMetaDataLoader: Método getDBSXML não exportado no módulo "},
    };
    for (const auto& c : cases) {
        std::string err = ErrorOf([&] { TModuleStructMetaDataLoader::LoadFiles(c.files); });
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    }
    // Module files named by a package description stay inside the installation.
    for (const char* item : {"../outro.so", "/etc/x.so", "modulos/a.so;../../b.so"}) {
        TIstrelSystemInfo info;
        auto pkg = std::make_unique<TKvPackage>();
        pkg->ResourceItem = item;
        info.Packages->Add(std::move(pkg));
        std::string err = ErrorOf([&] { TModuleStructMetaDataLoader::GetModuleStructMetaData({}, nullptr, info); });
        EXPECT_NE(err.find("Caminho de módulo recusado"), std::string::npos) << err;
    }
}

// An installation's modules folder holds plug-ins without a structure too: a server plug-in
// that only serves classes and a client plug-in, which would not even load here.
TEST(ModuleStructLoader, TakesStructureOnlyFromPluginsThatExportIt) {
    fs::path dir = test::TestRoot() / "mixed-modules";
    fs::create_directories(dir);
    for (const char* f : {"libBaseModuleRes.so", "CadastrosServer.so", "CadastrosClient.so", "KvTestRemoteModule.so"})
        fs::copy_file(BinDir() / f, dir / f);
    // notas.so has a library name but not library contents. It must be skipped, not make the
    // search fail.
    std::ofstream(dir / "notas.so") << "not a library";
    auto found = TModuleStructMetaDataLoader::StructurePlugins(dir);
    // Only the two plug-ins that export a structure are returned, listed in the byte order of
    // their names.
    EXPECT_EQ(found, (std::vector<fs::path>{dir / "KvTestRemoteModule.so", dir / "libBaseModuleRes.so"}));
    auto meta = TModuleStructMetaDataLoader::LoadFiles(found);
    EXPECT_EQ(meta->Structs().size(), 2u);
}

// Builds a module holding one CLIENTE table with the given class and columns. AExtension puts the
// table among the module's extended tables instead of its normal ones.
std::unique_ptr<TModuleStruct> ModuleWith(const char* AName, const char* AClass, std::vector<const char*> AColumns,
                                          bool AExtension = false) {
    auto m = std::make_unique<TModuleStruct>();
    m->name = AName;
    auto t = std::make_unique<TTableStruct>();
    t->SetName("CLIENTE");
    t->SourceClass = AClass;
    t->IsExtendedTable = AExtension;
    for (const char* c : AColumns) {
        auto col = std::make_unique<TColumnStruct>();
        col->SetParent(t.get());
        col->SetName(c);
        t->Columns->Add(std::move(col));
    }
    (AExtension ? m->ExtendedTables : m->NormalTables)->Add(std::move(t));
    return m;
}

// A table declared by two modules carries the columns of both; each module keeps its own.
TEST(ModuleStructMetaData, MergesATableDeclaredByTwoModules) {
    TModuleStructMetaData meta;
    meta.AddStruct(ModuleWith("A", "TCliente", {"ID", "NOME"}));
    meta.AddStruct(ModuleWith("B", "TClienteB", {"ID", "CPF"}));
    meta.AddStruct(ModuleWith("C", "TClienteExt", {"ID", "EMAIL"}, true));
    // BuildMaps must run after the last AddStruct and before TableMap, ClassMap or Merged are
    // used.
    meta.BuildMaps();
    TTableStruct* merged = meta.TableMap().at("CLIENTE");
    std::string columns;
    for (auto* c : merged->GetAllColumns()) columns += c->GetName() + " ";
    // The merged table holds each column name once, in sorted order. ID, which all three modules
    // declare, appears once, and the extension's EMAIL is included.
    EXPECT_EQ(columns, "CPF EMAIL ID NOME ");
    // Module B's own class keeps only the two columns it declared.
    EXPECT_EQ(meta.ClassMap().at("B.TClienteB")->Columns->Count(), 2u);
    EXPECT_EQ(meta.ClassMap().at("C.TClienteExt")->GetName(), "CLIENTE");
    EXPECT_EQ(meta.Merged().ExtendedTables->Count(), 1u);

    TModuleStructMetaData orphan;
    orphan.AddStruct(ModuleWith("C", "TClienteExt", {"ID", "EMAIL"}, true));
    // An extension whose table no module declares as a normal table makes BuildMaps throw.
    EXPECT_THROW(orphan.BuildMaps(), Exception);
}

// The server's own database creation and the comparison agree: nothing to change.
TEST(ModuleStructLoader, ADatabaseCreatedByTheServerEqualsTheModuleStructure) {
    fs::path dir = test::TestRoot() / "created";
    fs::create_directories(dir / "modules");
    fs::copy_file(BinDir() / "libBaseModuleRes.so", dir / "modules" / "libBaseModuleRes.so");
    // The server is run with --dir, so the relative Database name puts the file at dir/Kv.FDB,
    // where the test attaches later.
    std::ofstream(dir / "conn.conf") << "Database=Kv.FDB\nUser_Name=SYSDBA\n";
    std::string server = (BinDir() / "KvMainServer").string();
    std::vector<std::string> args{server, "--dir", dir.string(), "--create-database"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    // The comparison only makes sense if the server exited normally with status 0.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto declared = TModuleStructMetaDataLoader::LoadFiles({dir / "modules" / "libBaseModuleRes.so"});
    db::TFbConnectParams p;
    p.Database = (dir / "Kv.FDB").string();
    auto conn = db::TFbConnection::Attach(p);
    // Passing the declared structure turns on key inference, so the live and declared structures
    // are compared on equal terms.
    auto live = TDataBaseMetaDataGenerator::ExtractDataBaseMetaData({}, *conn, false, declared.get());
    TDataBaseManager manager;
    manager.CurrentStruct = &live->Struct();
    manager.NewStruct = &declared->Merged();
    // The live structure is the current one and the declared one is the target, so an empty script
    // means the two agree.
    EXPECT_EQ(manager.MakeScript(), "");
    for (const auto& s : manager.Statements()) ADD_FAILURE() << s.Text;
    EXPECT_TRUE(live->NoPrimaryTables().empty());
    // A new installation gets an installation record, in the database and as the file the
    // server hands to client launchers.
    auto record = TSystemInfoManager::GetSystemInfo({}, *conn);
    ASSERT_TRUE(record && record->Packages);
    EXPECT_EQ(record->Packages->Count(), 0u);
    TIstrelSystemInfo file;
    EXPECT_NO_THROW(file.LoadFromFile((dir / "SystemInfo.xml").string()));
    // The database is dropped so the test leaves no database file behind.
    conn->DropDatabase();
}

} // namespace
