/*
 * Tests the shared database-action base through TSampleAction. It covers default script and log
 * names taken from the class name, script lines written with CR LF flattened to one line, and
 * errors counted with a failure prefixed by the class name. It also covers a row count on a quoted
 * table name, and database creation that refuses an existing file.
 */
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include <fstream>
#include <sstream>

#include "dbmaint/DataBaseAction.hpp"
#include "support/FbTestDb.hpp"

using kv::test::ErrorOf;

using namespace kv;

namespace {

namespace fs = std::filesystem;

// Writes two script lines (one flattened) and one logged error, then fails when asked.
class TSampleAction : public TCustomDataBaseAction {
public:
    TSampleAction() : TCustomDataBaseAction("TSampleAction") {}
    bool Fail = false;

protected:
    void DoExecute() override {
        AddScriptLines({"CREATE TABLE X (ID INTEGER);"});
        // Passing true flattens the CR LF break into a space, as the expected script text shows.
        AddScriptLine("CREATE PROCEDURE P\r\nAS BEGIN END", true);
        LogError("tabela X sem chave");
        LogText("fim");
        if (Fail) throw Exception("falhou");
    }
};

// Reads the whole file; a missing file gives an empty string.
std::string Text(const fs::path& AFile) {
    std::ifstream in(AFile);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DataBaseAction, WritesItsScriptAndLogAndNamesItselfInAFailure) {
    fs::path dir = test::TestRoot() / "action";
    fs::create_directories(dir);
    TSampleAction action;
    // Both defaults come from the name passed to the base constructor.
    EXPECT_EQ(action.ScriptFileName, "TSampleAction.sql");
    EXPECT_EQ(action.LoggerFileName, "TSampleAction.log");
    action.ScriptFileName = (dir / "a.sql").string();
    action.LoggerFileName = (dir / "a.log").string();
    action.Execute();
    EXPECT_EQ(Text(dir / "a.sql"), "CREATE TABLE X (ID INTEGER);\nCREATE PROCEDURE P AS BEGIN END\n");
    EXPECT_EQ(action.ScriptLineCount(), 2);
    EXPECT_EQ(action.ErrorCount(), 1);
    EXPECT_NE(Text(dir / "a.log").find("tabela X sem chave"), std::string::npos);

    TSampleAction failing;
    failing.Fail = true;
    failing.ScriptFileName.clear();
    failing.LoggerFileName = (dir / "b.log").string();
    EXPECT_EQ(ErrorOf([&] { failing.Execute(); }), "TSampleAction: falhou");
    // The logged error and the thrown failure both count.
    EXPECT_EQ(failing.ErrorCount(), 2);
    // With the script name cleared, no script named after the class appears in the folder.
    EXPECT_FALSE(fs::exists(dir / "TSampleAction.sql"));
}

TEST(DataBaseAction, CountsTheRowsOfAnyTable) {
    test::TTempDatabase db("rows");
    // The table name holds a space and doubled quotes, so CountRows must itself quote the plain
    // name it is given.
    db.Conn().ExecuteImmediate("create table \"Itens \"\"x\"\"\" (A integer)");
    db.Conn().ExecuteImmediate("insert into \"Itens \"\"x\"\"\" values (1)");
    db.Conn().ExecuteImmediate("insert into \"Itens \"\"x\"\"\" values (2)");
    EXPECT_EQ(TCustomDataBaseAction::CountRows(db.Conn(), "Itens \"x\""), 2);
}

TEST(DataBaseAction, CreatesADatabaseButNeverOverAnExistingFile) {
    auto params = TCustomDataBaseAction::CreateSQLConnection(
        {"Database=" + (kv::test::TestRoot() / "created.fdb").string(), "User_Name=SYSDBA", "Password=x"});
    EXPECT_EQ(params.User, "SYSDBA");
    // Returns true only when the file was created. The second call below returns false, and the
    // KEEP table shows the file was not replaced.
    ASSERT_TRUE(TCustomDataBaseAction::CreateDataBase(params));
    auto conn = db::TFbConnection::Attach(params);
    { db::TFbTransaction tra(*conn); conn->ExecuteImmediate(tra, "create table KEEP (ID integer)"); tra.Commit(); }
    conn->Close();
    EXPECT_FALSE(TCustomDataBaseAction::CreateDataBase(params));
    conn = db::TFbConnection::Attach(params);
    { db::TFbTransaction tra(*conn); EXPECT_TRUE(TableExists(tra, "KEEP")); }
    conn->DropDatabase();
}

} // namespace
