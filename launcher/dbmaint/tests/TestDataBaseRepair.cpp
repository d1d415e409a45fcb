// The repair on real databases: a module in version 1 and version 2, the database a
// version-1 installation has after use, the upgrade, and a second run that finds nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "StructFixture.hpp"
#include "dataobjects/PackageRecords.hpp"
#include "dbmaint/DataBaseRepair.hpp"
#include "support/FbTestDb.hpp"

namespace kv {
namespace {

using namespace kv::test;
namespace fs = std::filesystem;

// Version 1's trigger. Version 2 carries kTrigger2, which differs only in blanks, so the upgrade
// must not recreate it.
const char* const kTrigger1 =
    "SET TERM ^ ;\n"
    "CREATE OR ALTER TRIGGER TR_CLIENTE FOR CLIENTE ACTIVE BEFORE INSERT POSITION 0\n"
    "AS\nBEGIN\n  new.APELIDO = upper(new.APELIDO);\nEND^\nSET TERM ; ^\n";
// The same trigger, written with other blanks and line breaks.
const char* const kTrigger2 =
    "SET TERM ^ ;\n"
    "CREATE  OR ALTER TRIGGER TR_CLIENTE FOR CLIENTE\n    ACTIVE BEFORE INSERT POSITION 0\n"
    "AS\nBEGIN\n      new.APELIDO =   upper(new.APELIDO);\nEND ^\nSET TERM ; ^\n";
// A comment and the not-equal operator "^=": flattened or with "^" replaced it would not compile.
const char* const kProcedure =
    "SET TERM !! ;\n"
    "CREATE OR ALTER PROCEDURE P_N (A VARCHAR(10))\nRETURNS (R VARCHAR(10))\nAS\nBEGIN\n"
    "  -- 'y' when A is not x; the rest of the body follows the comment\n"
    "  IF (A ^= 'x') THEN R = 'y'; ELSE R = 'n';\n  SUSPEND;\nEND!!\nSET TERM ; !!\n";

// Seeds for G_ESTADO and SEMENTE in version 2. SEMENTE's single seeded row is also inserted twice
// by hand before the upgrade.
const char* const kEstadoSeed = "INSERT INTO G_ESTADO (ID, NOME) VALUES (1, 'SP');\n"
                                "INSERT INTO G_ESTADO (ID, NOME) VALUES (2, 'RJ');\n";
const char* const kSementeSeed = "INSERT INTO SEMENTE (ID, LOGIN) VALUES (1, 'admin');\n";

// Wraps one module in the metadata the repair reads, calling BuildMaps once the module is added.
std::unique_ptr<TModuleStructMetaData> Modules(std::unique_ptr<TModuleStruct> AModule) {
    auto m = std::make_unique<TModuleStructMetaData>();
    m->AddStruct(std::move(AModule));
    m->BuildMaps();
    return m;
}

// Version 1 has CLIENTE with a required APELIDO, an empty VAZIA, PEDIDO with no foreign key, and
// the trigger.
std::unique_ptr<TModuleStructMetaData> Version1() {
    return Modules(Module({{"CLIENTE", "TCliente",
                            {{"NOME", dbsString, 40}, {"QTD", dbsInteger}, {"OBS", dbsString, 10},
                             {"APELIDO", dbsString, 20, true}}},
                           {"VAZIA", "TVazia", {{"X", dbsInteger}}},
                           {"PEDIDO", "TPedido", {{"CLIENTE_ID", dbsInteger}}}},
                          1, {{"TR_CLIENTE", kTrigger1, true}}));
}

// Version 2 widens NOME from 40 to 60, turns QTD into a bigint, makes OBS required and APELIDO
// optional, and adds EMAIL plus the required CPF and DESDE. It gives VAZIA a required A, adds
// PEDIDO's foreign key, and declares the seeded G_ESTADO, DUP and the seeded SEMENTE. It also
// re-blanks the trigger and adds P_N.
std::unique_ptr<TModuleStructMetaData> Version2() {
    return Modules(Module({{"CLIENTE", "TCliente",
                            {{"NOME", dbsString, 60}, {"QTD", dbsBigInt}, {"OBS", dbsString, 10, true},
                             {"APELIDO", dbsString, 20}, {"EMAIL", dbsString, 80}, {"CPF", dbsString, 14, true},
                             {"DESDE", dbsDate, 0, true}}},
                           {"VAZIA", "TVazia", {{"X", dbsInteger}, {"A", dbsInteger, 0, true}, {"B", dbsString, 5}}},
                           {"PEDIDO", "TPedido", {{"CLIENTE_ID", dbsInteger}}, {{"FK_PEDIDO_CLIENTE", "CLIENTE_ID", "CLIENTE"}}},
                           {"G_ESTADO", "TEstado", {{"NOME", dbsString, 30}}, {}, false, false, kEstadoSeed},
                           {"DUP", "TDup", {{"V", dbsString, 5}}},
                           {"SEMENTE", "TSemente", {{"LOGIN", dbsString, 20}}, {}, false, false, kSementeSeed}},
                          2, {{"TR_CLIENTE", kTrigger2, true}, {"P_N", kProcedure}}));
}

// A repair writing its files into the test folder, backups included.
struct TRun {
    // The default option set is roRepairSequences, roForcedRepair and roRepairInvalidFKs; the
    // options test passes its own.
    explicit TRun(const db::TFbConnectParams& AParams, const TModuleStructMetaData& AModules,
                  TDataBaseRepair::TRepairOptions AOptions = {TDataBaseRepair::roRepairSequences,
                                                              TDataBaseRepair::roForcedRepair,
                                                              TDataBaseRepair::roRepairInvalidFKs}) {
        Repair.ConnectParams = AParams;
        Repair.ModuleStructMetaData = &AModules;
        Repair.Options = std::move(AOptions);
        // Script, log and backups all go to the test folder.
        Repair.ScriptFileName = (TestRoot() / "Repair.sql").string();
        Repair.LoggerFileName = (TestRoot() / "TDataBaseRepair.log").string();
        Repair.BackupSettings.Folder = TestRoot() / "repair-backups";
    }
    TDataBaseRepair Repair;
};

// Returns the first column of the first row as a 64-bit number, or -1 when the query returns no
// row.
int64_t One(db::TFbConnection& AConn, const std::string& ASql) {
    db::TFbTransaction tra(AConn);
    auto rs = db::TFbStatement::Query(tra, ASql);
    return rs->Next() ? rs->AsInt64(0) : -1;
}

std::string ReadText(const fs::path& AFile) {
    std::ifstream in(AFile);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DataBaseRepair, UpgradesAUsedDatabaseAndASecondRunFindsNothing) {
    TTempDatabase db("repair");
    // The fixture's own connection is closed before the repair attaches with the same parameters.
    db.Conn().Close();
    auto v1 = Version1();
    // A first run on the empty database builds version 1.
    TRun(db.Params(), *v1).Repair.Execute();

    // What a version-1 installation holds after use, and two tables made by hand without key.
    auto conn = db.Attach();
    // Client 1 has no OBS and client 2 has 'x'. Order 2 refers to client 99, which never exists.
    for (const char* s : {
             "insert into CLIENTE (ID, NOME, QTD, APELIDO) values (1, 'Ana', 7, 'ana')",
             "insert into CLIENTE (ID, NOME, QTD, OBS, APELIDO) values (2, 'Bia', 8, 'x', 'bia')",
             "insert into PEDIDO (ID, CLIENTE_ID) values (1, 1)",
             "insert into PEDIDO (ID, CLIENTE_ID) values (2, 99)",
             "create table DUP (ID integer, V varchar(5))",
             "create table SEMENTE (ID integer, LOGIN varchar(20))",
         })
        conn->ExecuteImmediate(s);
    // DUP holds ID 1 twice. SEMENTE holds the seeded admin row twice, plus a user row.
    for (const char* s : {"insert into DUP values (1, 'a')", "insert into DUP values (1, 'b')",
                          "insert into DUP values (2, 'c')", "insert into SEMENTE values (1, 'admin')",
                          "insert into SEMENTE values (1, 'admin')", "insert into SEMENTE values (2, 'maria')"})
        conn->ExecuteImmediate(s);
    conn->Close();

    auto v2 = Version2();
    TIstrelSystemInfo record;
    record.Identification = "versão 2";
    {
        TRun run(db.Params(), *v2);
        run.Repair.SystemInfo = &record;
        run.Repair.Execute();
        EXPECT_EQ(run.Repair.Failed(), 0);
        EXPECT_EQ(run.Repair.RecordedModules(), std::vector<std::string>{"Teste"});
        for (const auto& t : run.Repair.Tasks())
            EXPECT_STRNE(t->ClassName(), "TCreateTriggerTask") << "a trigger differing only in blanks is kept";
        // Renumbering rows changes data: a verified backup came first.
        ASSERT_FALSE(run.Repair.BackupFile().empty());
        EXPECT_TRUE(fs::exists(run.Repair.BackupFile()));
        struct stat st;
        ASSERT_EQ(::stat(run.Repair.ScriptFileName.c_str(), &st), 0);
        // The script file is readable and writable by its owner only.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::string script = ReadText(run.Repair.ScriptFileName);
        // The procedure's comment line survives verbatim, so its text was not flattened.
        EXPECT_NE(script.find("  -- 'y' when A is not x; the rest of the body follows the comment\n"), std::string::npos);
        // No statement in the script updates system tables directly.
        EXPECT_EQ(script.find("update RDB$"), std::string::npos);
    }

    conn = db.Attach();
    struct TCheck { const char* Name; const char* Sql; int64_t Expected; };
    // QTD 7 + 8 = 15 survives the bigint change. DUP's second ID 1 becomes 3, one above the
    // largest ID 2. OBS is filled only on client 1, whose OBS was null, while client 2 keeps 'x'.
    // SEMENTE's three rows become two once the duplicate admin copy goes. The sequence reads 2
    // after the two seed rows.
    const TCheck checks[] = {
        {"seeded table, then an insert through its sequence", "select count(*) from G_ESTADO", 2},
        {"sequence continues after the seed", "select gen_id(GEN_G_ESTADO, 0) from RDB$DATABASE", 2},
        {"optional column on a full table", "select count(*) from CLIENTE where EMAIL is null", 2},
        {"required text column filled", "select count(*) from CLIENTE where CPF = ''", 2},
        {"required date column filled", "select count(*) from CLIENTE where DESDE = '1899-12-30'", 2},
        {"required column on an empty table",
         "select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'VAZIA' and RDB$FIELD_NAME = 'A' and "
         "RDB$NULL_FLAG = 1", 1},
        {"varchar grown", "select count(*) from RDB$RELATION_FIELDS r join RDB$FIELDS f on f.RDB$FIELD_NAME = "
                          "r.RDB$FIELD_SOURCE where r.RDB$RELATION_NAME = 'CLIENTE' and r.RDB$FIELD_NAME = 'NOME' "
                          "and f.RDB$CHARACTER_LENGTH = 60", 1},
        {"integer to bigint", "select count(*) from RDB$RELATION_FIELDS r join RDB$FIELDS f on f.RDB$FIELD_NAME = "
                              "r.RDB$FIELD_SOURCE where r.RDB$RELATION_NAME = 'CLIENTE' and r.RDB$FIELD_NAME = 'QTD' "
                              "and f.RDB$FIELD_TYPE = 16", 1},
        {"not null on, the empty value filled", "select count(*) from CLIENTE where OBS = ''", 1},
        {"values kept", "select sum(QTD) from CLIENTE where NOME in ('Ana', 'Bia')", 15},
        {"duplicate key renumbered above the largest", "select count(*) from DUP where ID = 3 and V = 'b'", 1},
        {"duplicate key: every row kept", "select count(*) from DUP", 3},
        {"dangling reference detached", "select count(*) from PEDIDO where CLIENTE_ID is null and ID = 2", 1},
        {"valid reference kept", "select count(*) from PEDIDO where CLIENTE_ID = 1", 1},
        {"seeded table without key: copies gone, users kept", "select count(*) from SEMENTE", 2},
        {"seeded table without key: keyed now",
         "select count(*) from RDB$RELATION_CONSTRAINTS where RDB$RELATION_NAME = 'SEMENTE' and "
         "RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'", 1},
        {"procedure with a comment and ^=", "select count(*) from P_N('a') where R = 'y'", 1},
        {"version recorded", "select VERSION from STRUCT_INFO where MODULE_NAME = 'Teste'", 2},
        {"installation record written", "select count(*) from SYSTEM_INFO where IDENTIFICATION = 'versão 2'", 1},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(One(*conn, c.Sql), c.Expected) << c.Sql;
    }
    // The sequence at 2 gives the new row ID 3, clear of the seeded IDs 1 and 2.
    EXPECT_NO_THROW(conn->ExecuteImmediate("insert into G_ESTADO (ID, NOME) values (next value for GEN_G_ESTADO, 'MG')"));
    EXPECT_NO_THROW(conn->ExecuteImmediate("update CLIENTE set APELIDO = null where ID = 1")) << "not null off";
    // The new foreign key now rejects a reference to the missing client 99.
    EXPECT_THROW(conn->ExecuteImmediate("insert into PEDIDO (ID, CLIENTE_ID) values (3, 99)"), db::EFbError);
    conn->Close();

    // A run against the same version finds nothing. Any task is reported with its class and first
    // statement, nothing is applied, and no backup is made.
    TRun again(db.Params(), *v2);
    again.Repair.Execute();
    for (const auto& t : again.Repair.Tasks()) ADD_FAILURE() << t->ClassName() << ": " << t->Statements.front();
    EXPECT_EQ(again.Repair.Applied(), 0);
    EXPECT_TRUE(again.Repair.BackupFile().empty());
}

TEST(DataBaseRepair, FailureIsReportedAndTheVersionNotRecorded) {
    struct TCase {
        const char* Name;
        std::vector<TTab> Tables;   // version 2; version 1 has CLIENTE (ID, NOME VARCHAR(40)) with two equal names
        std::string Error;
        bool Changed;               // something ran before or after the failure
    };
    // Case one changes NOME to integer over two 'a' values, which Firebird refuses, so EMAIL is
    // never added. Case two adds EMAIL, then declares NOME unique over the two equal names and
    // fails, so Changed is true. In case three, GEN_ plus the 28-character table name makes 32
    // characters, one over 31, and this is caught before any change.
    const TCase cases[] = {
        {"conversion Firebird refuses",
         {{"CLIENTE", "TCliente", {{"NOME", dbsInteger}}}},
         "TDataBaseRepair: 1 alterações falharam em", false},
        {"failing statement: a unique key over equal values",
         {{"CLIENTE", "TCliente", {{"NOME", dbsString, 40}, {"EMAIL", dbsString, 80}}},
          {"CLIENTE", "TClienteExt", {{"NOME", dbsString, 40}}, {}, true}},
         "", true},
        {"name over 31 characters, found before any change",
         {{"CLIENTE", "TCliente", {{"NOME", dbsString, 40}}},
          {"TABELA_DE_NOME_BEM_COMPRIDOS", "TLonga", {{"V", dbsInteger}}}},
         "TDataBaseRepair: Nomes com mais de 31 caracteres, que o Firebird recusa: GEN_TABELA_DE_NOME_BEM_COMPRIDOS. "
         "Nada foi alterado.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDatabase db("repairfail");
        db.Conn().Close();
        auto v1 = Modules(Module({{"CLIENTE", "TCliente", {{"NOME", dbsString, 40}}}}));
        TRun(db.Params(), *v1).Repair.Execute();
        auto conn = db.Attach();
        conn->ExecuteImmediate("insert into CLIENTE (ID, NOME) values (1, 'a')");
        conn->ExecuteImmediate("insert into CLIENTE (ID, NOME) values (2, 'a')");
        conn->Close();

        auto v2 = Modules(Module(c.Tables, 2));
        // Only the failing case gets the unique key, added to the structure after Module built it.
        if (std::string(c.Name).starts_with("failing")) {
            // NOME declared unique where two rows share it.
            TTableStruct* t = v2->Structs().front()->FindTable("CLIENTE");
            auto u = std::make_unique<TUniqueStruct>();
            u->SetParent(t);
            u->SetName("UNQ_CLIENTE_NOME");
            u->SetKeyName("NOME");
            t->Uniques->Add(std::move(u));
        }
        TRun run(db.Params(), *v2);
        TIstrelSystemInfo record;
        record.Identification = "versão 2";
        run.Repair.SystemInfo = &record;
        std::string error;
        try {
            run.Repair.Execute();
        } catch (const std::exception& e) {
            error = e.what();
        }
        // An empty expected text accepts any message, but the next check still requires some
        // message.
        if (!c.Error.empty()) {
            EXPECT_TRUE(error.starts_with(c.Error)) << error;
        }
        EXPECT_FALSE(error.empty());
        // Either a statement failed, or the run stopped with the nothing-changed message before
        // running any.
        EXPECT_GT(run.Repair.Failed() + int(error.find("Nada foi") != std::string::npos), 0);
        conn = db.Attach();
        // Version 1 stays recorded whatever ran, and both rows of CLIENTE remain.
        EXPECT_EQ(One(*conn, "select VERSION from STRUCT_INFO where MODULE_NAME = 'Teste'"), 1);
        EXPECT_EQ(One(*conn, "select count(*) from RDB$RELATION_FIELDS where RDB$FIELD_NAME = 'EMAIL'"), c.Changed ? 1 : 0);
        EXPECT_EQ(One(*conn, "select count(*) from CLIENTE"), 2);
        // Clients are not told of versions the database did not get.
        EXPECT_EQ(One(*conn, "select count(*) from SYSTEM_INFO where IDENTIFICATION = 'versão 2'"), 0);
        conn->Close();
    }
}

TEST(DataBaseRepair, ACancelledRunLeavesADatabaseTheNextRunRepairs) {
    TTempDatabase db("repaircancel");
    db.Conn().Close();
    auto v1 = Version1();
    TRun(db.Params(), *v1).Repair.Execute();
    auto conn = db.Attach();
    conn->ExecuteImmediate("insert into CLIENTE (ID, NOME, QTD, APELIDO) values (1, 'Ana', 7, 'ana')");
    conn->Close();

    auto v2 = Version2();
    TRun cancelled(db.Params(), *v2);
    int percents = 0;
    // Only codes 0 to 100 count as percentages, and the 21st of them aborts.
    cancelled.Repair.OnProgressProc = [&](std::string_view, int code, bool& abort) {
        if (code >= 0 && code <= 100 && ++percents > 20) abort = true;
    };
    EXPECT_THROW(cancelled.Repair.Execute(), EAbort);
    // Some changes were applied before the cancel, so the next run starts from a partly upgraded
    // database.
    EXPECT_GT(cancelled.Repair.Applied(), 0);

    TRun next(db.Params(), *v2);
    next.Repair.Execute();
    // The next run completes the upgrade, and a third run finds no task.
    EXPECT_EQ(next.Repair.Failed(), 0);
    TRun again(db.Params(), *v2);
    again.Repair.Execute();
    EXPECT_TRUE(again.Repair.Tasks().empty());
    conn = db.Attach();
    EXPECT_EQ(One(*conn, "select VERSION from STRUCT_INFO where MODULE_NAME = 'Teste'"), 2);
    // Client 1 got the CPF filler and kept QTD 7.
    EXPECT_EQ(One(*conn, "select count(*) from CLIENTE where CPF = '' and QTD = 7"), 1);
    conn->Close();
}

// Each option on a database the module's version 1 made, with a few rows and objects of its own.
TEST(DataBaseRepair, OptionsDoWhatTheySay) {
    using R = TDataBaseRepair;
    // Copy expects a .cpy file beside the database, and Backup expects a backup file name after
    // the run.
    struct TCase {
        const char* Name;
        R::TRepairOptions Options;
        std::vector<std::pair<const char*, int64_t>> Checks;   // a count and what it must be
        bool Copy = false, Backup = false;
    };
    // roDeleteUnuseds drops P_VELHA, VELHA's primary key and the STRUCT_INFO row of module Antigo,
    // but keeps VELHA's two rows; without the option, all three stay.
    const TCase cases[] = {
        {"cascade-delete triggers", {R::roForcedRepair, R::roRepairCascadeDelTriggers},
         {{"select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'G_ESTABELECIMENTO_BI0'", 1}}},
        {"objects no module declares", {R::roForcedRepair, R::roDeleteUnuseds},
         {{"select count(*) from RDB$PROCEDURES where RDB$PROCEDURE_NAME = 'P_VELHA'", 0},
          {"select count(*) from VELHA", 2},
          {"select count(*) from RDB$RELATION_CONSTRAINTS where RDB$RELATION_NAME = 'VELHA' and RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'", 0},
          {"select count(*) from STRUCT_INFO where MODULE_NAME = 'Antigo'", 0}},
         false, true},   // removing objects is destructive: a verified backup comes first
        {"without the option they stay", {R::roForcedRepair},
         {{"select count(*) from RDB$PROCEDURES where RDB$PROCEDURE_NAME = 'P_VELHA'", 1},
          {"select count(*) from RDB$RELATION_CONSTRAINTS where RDB$RELATION_NAME = 'VELHA' and RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'", 1},
          {"select count(*) from STRUCT_INFO where MODULE_NAME = 'Antigo'", 1}}},
        {"copy, backup and restore first", {R::roForcedRepair, R::roDoBackupCopy, R::roDoBackup, R::roDoRestore},
         {{"select count(*) from VELHA", 2}}, true, true},
    };
    // A declares a foreign key to G_ESTABELECIMENTO; the cascade case expects a trigger named
    // G_ESTABELECIMENTO_BI0 to exist afterwards.
    auto modules = Modules(Module({{"G_ESTABELECIMENTO", "TEstab", {{"NOME", dbsString, 20}}},
                                   {"A", "TA", {{"ESTAB", dbsInteger}}, {{"FK_A_ESTAB", "ESTAB", "G_ESTABELECIMENTO"}}}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDatabase db("repairoptions");
        // These are objects no module declares: table VELHA with two rows, procedure P_VELHA, and
        // a hand-made STRUCT_INFO recording module Antigo at version 3.
        for (const char* s : {"create table VELHA (ID integer not null primary key)", "insert into VELHA values (1)",
                              "insert into VELHA values (2)",
                              "create procedure P_VELHA as begin end",
                              "create table STRUCT_INFO (MODULE_NAME varchar(64), VERSION integer, INSTALL_DATE date)",
                              "insert into STRUCT_INFO values ('Antigo', 3, current_date)"})
            db.Conn().ExecuteImmediate(s);
        db.Conn().Close();
        TRun run(db.Params(), *modules, c.Options);
        run.Repair.Execute();
        EXPECT_EQ(run.Repair.Failed(), 0);
        EXPECT_EQ(fs::exists(db.Params().Database + ".cpy"), c.Copy);
        EXPECT_EQ(!run.Repair.BackupFile().empty(), c.Backup);
        auto conn = db.Attach();
        for (const auto& [sql, expected] : c.Checks) EXPECT_EQ(One(*conn, sql), expected) << sql;
        // Each case gets a fresh database, which is dropped at the end and its copy file removed.
        conn->DropDatabase();
        fs::remove(db.Params().Database + ".cpy");
    }
}

} // namespace
} // namespace kv
