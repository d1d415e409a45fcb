// One table of structure changes, each run on a real database: the script between the
// declared structures is run, the live structure is read back, and comparing it with
// the declared one again gives nothing to do. Rows are never lost on the way.
#include <gtest/gtest.h>

#include <sstream>

#include "dbmaint/IstrelDBActions.hpp"
#include "dbstruct/DBManager.hpp"
#include "dbstruct/DBScriptRunner.hpp"
#include "StructFixture.hpp"
#include "support/FbTestDb.hpp"

using namespace kv;
using namespace kv::test;

namespace {

// The first line of every statement of that kind.
std::vector<std::string> Heads(const TDataBaseManager& M, TStatementKind AKind) {
    // Cuts each statement at its first CRLF, so a multi-line CREATE TABLE reduces to "CREATE TABLE
    // X (" while a one-line statement stays whole. The order is the order in which the manager
    // emitted them, and the cases compare that order exactly.
    std::vector<std::string> r;
    for (const auto& s : M.Statements())
        if (s.Kind == AKind) r.push_back(s.Text.substr(0, s.Text.find("\r\n")));
    return r;
}

// Feeds the script to the runner one line at a time. Lines are split on '\n' only, so any CR of a
// CRLF stays at the end of its line. Errors from the runner go to ScriptErrorLog.txt under the
// test root.
void RunScript(const db::TFbConnectParams& AParams, const std::string& AScript) {
    TSQLScriptRunner runner(AParams);
    runner.ErrorLogFile = test::TestRoot() / "ScriptErrorLog.txt";
    std::istringstream in(AScript);
    for (std::string l; std::getline(in, l);) runner.SQLScript().push_back(l);
    runner.execute();
}

int64_t Count(db::TFbConnection& AConn, const std::string& ATable) {
    return TCustomDataBaseAction::CountRows(AConn, ATable);
}

// The base table most cases start from: CLIENTE of class TCliente, with one 40-character NOME.
const TTab kCliente{"CLIENTE", "TCliente", {{"NOME", dbsString, 40}}};

TEST(StructRoundTrip, EveryChangeReachesTheDeclaredStructureWithoutLosingRows) {
    // Old is the structure created first and New the one changed to. Script and Drops hold the
    // expected first lines of the safe and destructive statements, in emission order. Refused
    // marks a change the manager declines.
    struct Case {
        const char* Name;
        std::vector<TTab> Old, New;
        std::vector<std::string> Rows;   // written before the change
        std::vector<std::string> Script; // first lines of the statements that make the change
        std::vector<std::string> Drops = {};
        bool Refused = false;
        std::vector<std::string> After = {};   // must work once the change is made
        const char* Check = nullptr;           // counts 1 once the change is made
    };
    // PEDIDO refers to CLIENTE through FK_OLD; several cases use it as an Old or New table.
    const TTab pedido{"PEDIDO", "TPedido", {{"CLIENTE_ID", dbsInteger}}, {{"FK_OLD", "CLIENTE_ID", "CLIENTE"}}};
    // Each case runs on its own fresh database. An empty Script means no safe statement is
    // emitted. Refused with an empty Script means the change is declined outright, as when NOME
    // shrinks from 40 to 20 or BIGINT narrows to INTEGER.
    const Case cases[] = {
        {"equal structures", {kCliente}, {kCliente}, {"INSERT INTO CLIENTE (ID, NOME) VALUES (1, 'a')"}, {}},
        {"varchar grown", {kCliente}, {{"CLIENTE", "TCliente", {{"NOME", dbsString, 60}}}},
         {"INSERT INTO CLIENTE (ID, NOME) VALUES (1, 'a')"},
         {"ALTER TABLE CLIENTE ALTER NOME TYPE VARCHAR(60)  CHARACTER SET ISO8859_1;"}},
        {"varchar shrunk", {kCliente}, {{"CLIENTE", "TCliente", {{"NOME", dbsString, 20}}}},
         {"INSERT INTO CLIENTE (ID, NOME) VALUES (1, 'a')"}, {}, {}, true},
        {"integer to bigint", {{"CLIENTE", "TCliente", {{"QTD", dbsInteger}}}},
         {{"CLIENTE", "TCliente", {{"QTD", dbsBigInt}}}}, {"INSERT INTO CLIENTE (ID, QTD) VALUES (1, 7)"},
         {"ALTER TABLE CLIENTE ALTER QTD TYPE BIGINT;"}},
        {"bigint to integer", {{"CLIENTE", "TCliente", {{"QTD", dbsBigInt}}}},
         {{"CLIENTE", "TCliente", {{"QTD", dbsInteger}}}}, {}, {}, {}, true},
        {"integer to smallint", {{"CLIENTE", "TCliente", {{"QTD", dbsInteger}}}},
         {{"CLIENTE", "TCliente", {{"QTD", dbsEnum}}}}, {}, {}, {}, true},
        {"text to number", {kCliente}, {{"CLIENTE", "TCliente", {{"NOME", dbsInteger}}}}, {}, {}, {}, true},
        {"class renamed over the same table", {kCliente}, {{"CLIENTE", "TClienteNovo", {{"NOME", dbsString, 40}}}},
         {"INSERT INTO CLIENTE (ID, NOME) VALUES (1, 'a')", "INSERT INTO CLIENTE (ID, NOME) VALUES (2, 'b')"}, {}},
        {"table renamed under the same class", {kCliente}, {{"CLIENTES", "TCliente", {{"NOME", dbsString, 40}}}},
         {"INSERT INTO CLIENTE (ID, NOME) VALUES (1, 'a')"}, {}, {}, true},
        {"foreign key renamed", {kCliente, pedido},
         {kCliente, {"PEDIDO", "TPedido", {{"CLIENTE_ID", dbsInteger}}, {{"FK_NEW", "CLIENTE_ID", "CLIENTE"}}}},
         {"INSERT INTO CLIENTE (ID, NOME) VALUES (1, 'a')", "INSERT INTO PEDIDO (ID, CLIENTE_ID) VALUES (1, 1)"},
         {"ALTER TABLE PEDIDO DROP CONSTRAINT FK_OLD;",
          "ALTER TABLE PEDIDO ADD CONSTRAINT FK_NEW FOREIGN KEY (CLIENTE_ID) REFERENCES CLIENTE (ID);"}},
        {"extension whose columns exist", {{"CLIENTE", "TCliente", {{"NOME", dbsString, 40}, {"EMAIL", dbsString, 80}}}},
         {kCliente, {"CLIENTE", "TClienteExt", {{"EMAIL", dbsString, 80}}, {}, true}},
         {"INSERT INTO CLIENTE (ID, NOME, EMAIL) VALUES (1, 'a', 'a@b')"}, {}},
        {"extension adds a column", {kCliente},
         {kCliente, {"CLIENTE", "TClienteExt", {{"EMAIL", dbsString, 80}}, {}, true}},
         {"INSERT INTO CLIENTE (ID, NOME) VALUES (1, 'a')"},
         {"ALTER TABLE CLIENTE ADD EMAIL VARCHAR(80)  CHARACTER SET ISO8859_1;"}},
        {"new tables in dependency order", {kCliente},
         {{"ITEM", "TItem", {{"PEDIDO_ID", dbsInteger}}, {{"FK_ITEM_PEDIDO", "PEDIDO_ID", "PEDIDO"}}},
          {"PEDIDO", "TPedido", {{"CLIENTE_ID", dbsInteger}}, {{"FK_PEDIDO_CLIENTE", "CLIENTE_ID", "CLIENTE"}}},
          kCliente},
         {"INSERT INTO CLIENTE (ID, NOME) VALUES (1, 'a')"},
         {"CREATE TABLE PEDIDO (", "CREATE TABLE ITEM (",
          "ALTER TABLE PEDIDO ADD CONSTRAINT PK_PEDIDO PRIMARY KEY (ID);",
          "ALTER TABLE ITEM ADD CONSTRAINT PK_ITEM PRIMARY KEY (ID);",
          "ALTER TABLE PEDIDO ADD CONSTRAINT FK_PEDIDO_CLIENTE FOREIGN KEY (CLIENTE_ID) REFERENCES CLIENTE (ID);",
          "ALTER TABLE ITEM ADD CONSTRAINT FK_ITEM_PEDIDO FOREIGN KEY (PEDIDO_ID) REFERENCES PEDIDO (ID);",
          "CREATE SEQUENCE GEN_PEDIDO; ALTER SEQUENCE GEN_PEDIDO RESTART WITH 0;",
          "CREATE SEQUENCE GEN_ITEM; ALTER SEQUENCE GEN_ITEM RESTART WITH 0;"},
         {}, false, {"INSERT INTO PEDIDO (ID, CLIENTE_ID) VALUES (1, 1)", "INSERT INTO ITEM (ID, PEDIDO_ID) VALUES (1, 1)"}},
        {"key missing under a table a new one refers to", {{"CLIENTE", "TCliente", {{"NOME", dbsString, 40}}, {}, false, true}},
         {kCliente, pedido}, {"INSERT INTO CLIENTE (ID, NOME) VALUES (1, 'a')"},
         {"CREATE TABLE PEDIDO (", "ALTER TABLE PEDIDO ADD CONSTRAINT PK_PEDIDO PRIMARY KEY (ID);",
          "ALTER TABLE CLIENTE ADD CONSTRAINT PK_CLIENTE PRIMARY KEY (ID);",
          "ALTER TABLE PEDIDO ADD CONSTRAINT FK_OLD FOREIGN KEY (CLIENTE_ID) REFERENCES CLIENTE (ID);",
          "CREATE SEQUENCE GEN_PEDIDO; ALTER SEQUENCE GEN_PEDIDO RESTART WITH 0;"},
         {}, false, {"INSERT INTO PEDIDO (ID, CLIENTE_ID) VALUES (1, 1)"}},
        {"required column on a full table", {kCliente},
         {{"CLIENTE", "TCliente", {{"NOME", dbsString, 40}, {"CPF", dbsString, 14, true}, {"DESDE", dbsDate, 0, true}}}},
         {"INSERT INTO CLIENTE (ID, NOME) VALUES (1, 'a')"},
         {"ALTER TABLE CLIENTE ADD CPF VARCHAR(14)  CHARACTER SET ISO8859_1 DEFAULT '' NOT NULL;",
          "ALTER TABLE CLIENTE ALTER CPF DROP DEFAULT;",
          "ALTER TABLE CLIENTE ADD DESDE DATE DEFAULT DATE '1899-12-30' NOT NULL;",
          "ALTER TABLE CLIENTE ALTER DESDE DROP DEFAULT;"},
         {}, false,
         {"INSERT INTO CLIENTE (ID, NOME, CPF, DESDE) VALUES (2, 'b', '1', '2024-03-05')"},
         "select count(*) from CLIENTE where ID = 1 and CPF = '' and DESDE = '1899-12-30'"},
        {"required switched on over rows without a value, and off",
         {{"CLIENTE", "TCliente", {{"NOME", dbsString, 40}, {"DESDE", dbsDate}, {"OBS", dbsString, 10, true}}}},
         {{"CLIENTE", "TCliente", {{"NOME", dbsString, 40}, {"DESDE", dbsDate, 0, true}, {"OBS", dbsString, 10}}}},
         {"INSERT INTO CLIENTE (ID, NOME, OBS) VALUES (1, 'a', 'x')"},
         {"UPDATE CLIENTE SET DESDE = DATE '1899-12-30' WHERE DESDE IS NULL;",
          "ALTER TABLE CLIENTE ALTER DESDE SET NOT NULL;", "ALTER TABLE CLIENTE ALTER OBS DROP NOT NULL;"},
         {}, false, {"INSERT INTO CLIENTE (ID, NOME, DESDE) VALUES (2, 'b', '2024-03-05')"},
         "select count(*) from CLIENTE where ID = 1 and DESDE = '1899-12-30'"},
        {"column and table gone", {{"CLIENTE", "TCliente", {{"NOME", dbsString, 40}, {"OBS", dbsString, 10}}}, pedido},
         {{"CLIENTE", "TCliente", {{"NOME", dbsString, 40}}}},
         {"INSERT INTO CLIENTE (ID, NOME, OBS) VALUES (1, 'a', 'x')", "INSERT INTO PEDIDO (ID, CLIENTE_ID) VALUES (1, 1)"}, {},
         {"ALTER TABLE CLIENTE DROP OBS;", "ALTER TABLE PEDIDO DROP CONSTRAINT FK_OLD;", "DROP TABLE PEDIDO;"}},
    };
    // The try around each case turns an unexpected exception into a failure named after that case,
    // and the loop goes on with the next case.
    for (const auto& c : cases) try {
        SCOPED_TRACE(c.Name);
        auto oldStruct = Module(c.Old), newStruct = Module(c.New);
        test::TTempDatabase db("roundtrip");
        // The fixture's own attachment is closed so that the script runner attaches on its own.
        db.Conn().Close();
        // With only NewStruct set, the manager writes the whole creation script for the Old
        // structure.
        TDataBaseManager create;
        create.NewStruct = oldStruct.get();
        RunScript(db.Params(), create.MakeScript());
        auto conn = db.Attach();
        for (const auto& r : c.Rows) conn->ExecuteImmediate(r);
        std::map<std::string, int64_t> rows;
        // Row counts are taken per Old table before the change, so they can be compared after it.
        for (const auto& t : *oldStruct->NormalTables) rows[t->GetName()] = Count(*conn, t->GetName());
        // Detached before the change script runs on the runner's attachment.
        conn.reset();

        TDataBaseManager change;
        change.CurrentStruct = oldStruct.get();
        change.NewStruct = newStruct.get();
        // Builds the script from Old to New. Heads then reads the statements the manager listed
        // while building it, destructive ones included, even when the script itself leaves those
        // out.
        std::string script = change.MakeScript();
        EXPECT_EQ(Heads(change, TStatementKind::skSafe), c.Script);
        EXPECT_EQ(Heads(change, TStatementKind::skDestructive), c.Drops);
        EXPECT_EQ(change.HasRefusals(), c.Refused);
        try {
            // A script that throws fails only this case; continue skips the checks that need the
            // changed database.
            RunScript(db.Params(), script);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }

        conn = db.Attach();
        // Reads the structure back from the database itself. The final comparison starts from this
        // live structure, not from the declared Old.
        auto live = TDataBaseMetaDataGenerator::ExtractDataBaseMetaData({}, *conn, false, nullptr);
        // A table that no longer exists is skipped instead of failing its count.
        for (const auto& [table, count] : rows)
            if (live->TableMap().count(table)) {
                EXPECT_EQ(Count(*conn, table), count) << table;
            }
        for (const auto& a : c.After) EXPECT_NO_THROW(conn->ExecuteImmediate(a)) << a;
        // Check must count exactly 1. In the required-column case, the row written before CPF
        // existed must now read CPF '' and DESDE 1899-12-30, the defaults the script used while
        // adding the columns and then dropped.
        if (c.Check) {
            db::TFbTransaction tra(*conn);
            auto rs = db::TFbStatement::Query(tra, c.Check);
            EXPECT_TRUE(rs->Next() && rs->AsInt64(0) == 1) << c.Check;
        }
        // A refused change leaves the database as it was.
        TDataBaseManager again;
        // Comparing the live structure with the target again must yield an empty script. The
        // target is New for an accepted change and Old for a refused one.
        again.CurrentStruct = &live->Struct();
        again.NewStruct = c.Refused ? oldStruct.get() : newStruct.get();
        // An empty string here also shows that, with AllowDestructive unset, the "column and table
        // gone" case leaves its drops out of the script, even though OBS and PEDIDO still exist.
        EXPECT_EQ(again.MakeScript(), "");
        EXPECT_FALSE(again.HasRefusals());
        // Removes this case's database so the next case starts on a new one.
        conn->DropDatabase();
    } catch (const std::exception& e) {
        ADD_FAILURE() << c.Name << ": " << e.what();
    }
}

// With the drops allowed, the same comparison removes what the structure no longer has.
TEST(StructRoundTrip, DropsRunOnlyWhenAllowed) {
    auto oldStruct = Module({{"CLIENTE", "TCliente", {{"NOME", dbsString, 40}, {"OBS", dbsString, 10}}}});
    auto newStruct = Module({kCliente});
    test::TTempDatabase db("drops");
    db.Conn().Close();
    TDataBaseManager create;
    create.NewStruct = oldStruct.get();
    RunScript(db.Params(), create.MakeScript());
    TDataBaseManager change;
    change.CurrentStruct = oldStruct.get();
    change.NewStruct = newStruct.get();
    // AllowDestructive puts the DROP into the script itself; without it, the same comparison
    // yields an empty script, as in the round-trip table.
    change.AllowDestructive = true;
    // The whole script is the one statement, ended by CRLF.
    EXPECT_EQ(change.MakeScript(), "ALTER TABLE CLIENTE DROP OBS;\r\n");
    RunScript(db.Params(), change.MakeScript());
    auto conn = db.Attach();
    auto live = TDataBaseMetaDataGenerator::ExtractDataBaseMetaData({}, *conn, false, nullptr);
    TDataBaseManager again;
    again.CurrentStruct = &live->Struct();
    again.NewStruct = newStruct.get();
    // MakeScript fills Statements(), so an empty list shows that not even a destructive statement
    // remains once OBS is gone.
    again.MakeScript();
    EXPECT_TRUE(again.Statements().empty());
    conn->DropDatabase();
}

} // namespace
