/*
 * Tests the SQL script runner on a temporary database: which failing statements are skipped as
 * already present, that a parse error stops the run before anything executes, and that database
 * creation refuses an existing file. SetUp builds table A with one row, a primary key and a
 * sequence. Run feeds a script text to a runner, and Count reads results through a new attachment.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dbstruct/DBScriptRunner.hpp"
#include "support/FbTestDb.hpp"

using namespace kv;

namespace {

namespace fs = std::filesystem;

class ScriptRunner : public ::testing::Test {
protected:
    void SetUp() override {
        fDb = std::make_unique<test::TTempDatabase>("runner");
        fDb->Conn().ExecuteImmediate("create table A (ID integer not null, NOME varchar(40) character set ISO8859_1)");
        fDb->Conn().ExecuteImmediate("alter table A add constraint PK_A primary key (ID)");
        fDb->Conn().ExecuteImmediate("create sequence GEN_A");
        fDb->Conn().ExecuteImmediate("insert into A values (1, 'um')");
        // Closed so that only the runner and Count attach from here on.
        fDb->Conn().Close();
        // The static serial gives each test its own log file.
        fLog = test::TestRoot() / ("ScriptErrorLog" + std::to_string(++fSerial) + ".txt");
    }
    void TearDown() override {
        // Attaches anew, since SetUp closed the fixture's connection.
        fDb->Attach()->DropDatabase();
        fDb.reset();
    }
    // Runs AScript; answers the error raised ("" when none).
    std::string Run(const std::string& AScript) {
        TSQLScriptRunner runner(fDb->Params());
        runner.ErrorLogFile = fLog;
        // Reset first so a failed run leaves zero ignored statements.
        fIgnored = 0;
        std::istringstream in(AScript);
        // One script line per text line, so the runner's line count starts at the first line of
        // AScript.
        for (std::string l; std::getline(in, l);) runner.SQLScript().push_back(l);
        try {
            runner.execute();
            fIgnored = runner.IgnoredCount();
            return {};
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    std::string Log() {
        std::ifstream in(fLog);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int64_t Count(const std::string& ASql) {
        auto c = fDb->Attach();
        db::TFbTransaction tra(*c);
        auto rs = db::TFbStatement::Query(tra, ASql);
        // -1 means the query gave no row, as opposed to a count of zero.
        return rs->Next() ? rs->AsInt64(0) : -1;
    }

    std::unique_ptr<test::TTempDatabase> fDb;
    fs::path fLog;
    int fIgnored = 0;
    static inline int fSerial = 0;
};

// Something that is already there exactly as the statement makes it is skipped; the
// same name with another shape, or any other failure, stops the run.
TEST_F(ScriptRunner, SkipsOnlyWhatExistsWithTheSameShape) {
    struct Case { const char* statement; bool ignored; };
    // Skipped: the same shape despite other spacing or CRLF breaks, and an insert whose key
    // already exists. Stopped: another size, columns, type or key column, a NULL key, or a missing
    // table.
    const Case cases[] = {
        {"CREATE SEQUENCE GEN_A;", true},
        {"CREATE TABLE A (\r\n   ID INTEGER NOT NULL,\r\n   NOME VARCHAR(40)  CHARACTER SET ISO8859_1\r\n);", true},
        {"CREATE TABLE A (\r\n   ID INTEGER NOT NULL,\r\n   NOME VARCHAR(60)  CHARACTER SET ISO8859_1\r\n);", false},
        {"CREATE TABLE A (ID INTEGER NOT NULL);", false},
        {"ALTER TABLE A ADD NOME VARCHAR(40)  CHARACTER SET ISO8859_1;", true},
        {"ALTER TABLE A ADD NOME INTEGER;", false},
        {"ALTER TABLE A ADD CONSTRAINT PK_A PRIMARY KEY (ID);", true},
        {"ALTER TABLE A ADD CONSTRAINT PK_A PRIMARY KEY (NOME);", false},
        {"INSERT INTO A (ID, NOME) VALUES (1, 'outro');", true},
        {"INSERT INTO A (ID, NOME) VALUES (NULL, 'x');", false},
        {"DROP TABLE NAO_EXISTE;", false},
    };
    for (const auto& c : cases) {
        std::string error = Run(std::string("/* the statement is on line 2 */\n") + c.statement + "\nINSERT INTO A VALUES (2, 'dois');\n");
        std::string log = Log();
        if (c.ignored) {
            EXPECT_EQ(error, "") << c.statement;
            EXPECT_EQ(Count("select count(*) from A where ID = 2"), 1) << c.statement << ": the run went on";
            // Clears row 2 so the next case starts from row 1 alone.
            Run("DELETE FROM A WHERE ID = 2;");
        } else {
            EXPECT_NE(error, "") << c.statement;
            EXPECT_EQ(Count("select count(*) from A where ID = 2"), 0) << c.statement << ": the run stopped";
        }
        // Both outcomes are logged, marked True when skipped and False when the run stopped.
        EXPECT_NE(log.find(std::string(" - Linha: 2 - Ignorado: ") + (c.ignored ? "True" : "False")),
                  std::string::npos)
            << c.statement << "\n" << log;
        fs::remove(fLog);
    }
    EXPECT_EQ(Count("select count(*) from A"), 1);
}

TEST_F(ScriptRunner, AParseErrorNamesItsLineAndRunsNothing) {
    std::string error = Run("INSERT INTO A VALUES (3, 'tres');\n\nINSERT INTO A VALUES (4, 'quatro);\n");
    EXPECT_EQ(error, "Erro ao executar script: Texto entre aspas não terminado. INSERT INTO A VALUES (4, 'quatro);. Linha3");
    EXPECT_EQ(Count("select count(*) from A"), 1);
}

TEST_F(ScriptRunner, CreateDataBaseNeverReplacesAnExistingFile) {
    TSQLScriptRunner runner(fDb->Params());
    // The fixture's file exists, so creation throws and its data stays.
    EXPECT_THROW(runner.createDataBase(), db::EFbError);
    EXPECT_EQ(Count("select count(*) from A"), 1);

    db::TFbConnectParams fresh = fDb->Params();
    fresh.Database = (test::TestRoot() / "created-by-runner.fdb").string();
    TSQLScriptRunner creator(fresh);
    creator.createDataBase();
    creator.SQLScript() = {"CREATE TABLE B (X INTEGER);", "INSERT INTO B VALUES (7);"};
    creator.execute();
    EXPECT_EQ(creator.ExecutedCount(), 2);
    auto c = db::TFbConnection::Attach(fresh);
    {
        db::TFbTransaction tra(*c);
        auto rs = db::TFbStatement::Query(tra, "select X from B");
        ASSERT_TRUE(rs->Next());
        EXPECT_EQ(rs->AsInt64(0), 7);
    }
    creator.SetDataBaseFile(fresh.Database);   // lets go of its attachment
    // Leaves no created file behind in the test root.
    c->DropDatabase();
}

} // namespace
