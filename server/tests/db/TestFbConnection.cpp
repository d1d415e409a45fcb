#include <gtest/gtest.h>

#include <cmath>

#include "db/ConnConf.hpp"
#include "support/FbTestDb.hpp"

using namespace kv;
using namespace kv::db;
using kv::test::TTempDatabase;

namespace {

class FbLayer : public ::testing::Test {
protected:
    void SetUp() override {
        db.Conn().ExecuteImmediate(
            "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(10), VALOR DOUBLE PRECISION, "
            "PRECO NUMERIC(15,2), DIA DATE, MOMENTO TIMESTAMP, HORA TIME, ATIVO SMALLINT, "
            "TEXTO BLOB SUB_TYPE 1 SEGMENT SIZE 4096 CHARACTER SET ISO8859_1, DADOS BLOB SUB_TYPE 0)");
    }
    TTempDatabase db{"layer"};
};

TEST_F(FbLayer, ParametersRoundTripEveryKind) {
    auto& conn = db.Conn();
    std::string text(20000, 'x');
    text += "ação é çedilha";
    std::string bytes;
    for (int i = 0; i < 70000; ++i) bytes.push_back(char(i * 7));
    {
        TFbTransaction tra(conn);
        auto& ins = conn.Prepare("insert into T(ID,NOME,VALOR,PRECO,DIA,MOMENTO,HORA,ATIVO,TEXTO,DADOS) "
                                 "values(?,?,?,?,?,?,?,?,?,?)");
        ins.SetInt(0, 1);
        ins.SetString(1, "José");
        ins.SetDouble(2, 1.5);
        ins.SetString(3, "12.34"); // the engine converts text to the parameter's type
        ins.SetDate(4, 45000.75);  // the time part is dropped by a DATE column
        ins.SetTimestamp(5, 45000.5);
        ins.SetTime(6, 0.25);
        ins.SetBoolean(7, true);
        ins.SetBlob(8, text);
        ins.SetBlob(9, bytes);
        ins.Execute(tra);
        EXPECT_EQ(ins.RowsAffected(), 1u);
        ins.ClearParams();
        ins.SetInt(0, 2);
        ins.Execute(tra);
        tra.Commit();
    }
    TFbTransaction tra(conn);
    auto& sel = conn.Prepare("select * from T order by ID");
    auto rs = sel.Open(tra);
    ASSERT_TRUE(rs->Next());
    EXPECT_EQ(rs->AsInt64(0), 1);
    EXPECT_EQ(rs->AsString(rs->FieldIndex("nome")), "José");
    EXPECT_DOUBLE_EQ(rs->AsDouble(2), 1.5);
    EXPECT_DOUBLE_EQ(rs->AsDouble(3), 12.34);
    EXPECT_EQ(rs->AsString(3), "12.34");
    EXPECT_EQ(rs->ColumnType(3), TFbFieldType::ftNumeric);
    EXPECT_DOUBLE_EQ(rs->AsDateTime(4), 45000.0);
    EXPECT_EQ(rs->ColumnType(4), TFbFieldType::ftDate);
    EXPECT_DOUBLE_EQ(rs->AsDateTime(5), 45000.5);
    EXPECT_DOUBLE_EQ(rs->AsDateTime(6), 0.25);
    EXPECT_TRUE(rs->AsBoolean(7));
    EXPECT_EQ(rs->ColumnType(8), TFbFieldType::ftTextBlob);
    EXPECT_EQ(rs->AsString(8), text); // UTF-8 bytes kept as they were written
    EXPECT_EQ(rs->ColumnType(9), TFbFieldType::ftBlob);
    EXPECT_EQ(rs->AsBlob(9), bytes);
    ASSERT_TRUE(rs->Next());
    for (unsigned i = 1; i < rs->ColumnCount(); ++i) EXPECT_TRUE(rs->IsNull(i)) << rs->ColumnName(i);
    EXPECT_EQ(rs->AsInt64(1), 0);
    EXPECT_EQ(rs->AsString(8), "");
    EXPECT_FALSE(rs->Next());
    EXPECT_FALSE(rs->Next());
}

TEST_F(FbLayer, TextsGoThroughTheColumnCharacterSet) {
    auto& conn = db.Conn();
    TFbTransaction tra(conn);
    auto& ins = conn.Prepare("insert into T(ID,NOME) values(?,?)");
    ins.SetInt(0, 1);
    ins.SetString(1, "çãõéü");
    ins.Execute(tra);
    // Exactly ten characters fit although they take more bytes in UTF-8.
    ins.SetInt(0, 2);
    ins.SetString(1, "áéíóúáéíóú");
    ins.Execute(tra);
    // Outside ISO8859_1, and longer than the column: clear refusals from the engine.
    ins.SetInt(0, 3);
    ins.SetString(1, "€uro");
    try {
        ins.Execute(tra);
        FAIL() << "a character outside the column's set was accepted";
    } catch (const EFbError& e) {
        EXPECT_NE(std::string(e.what()).find("transliterat"), std::string::npos) << e.what();
    }
    ins.SetString(1, "12345678901");
    EXPECT_THROW(ins.Execute(tra), EFbError);
    auto rs = conn.Prepare("select NOME from T order by ID").Open(tra);
    std::vector<std::string> names;
    while (rs->Next()) names.push_back(rs->AsString(0));
    EXPECT_EQ(names, (std::vector<std::string>{"çãõéü", "áéíóúáéíóú"}));
}

TEST_F(FbLayer, TextBlobsHoldTheUtf8BytesUntouched) {
    auto& conn = db.Conn();
    const std::string memo = "ação €“”– 日本語 😀";
    {
        TFbTransaction tra(conn);
        auto& ins = conn.Prepare("insert into T(ID,TEXTO) values(?,?)");
        ins.SetInt(0, 1);
        ins.SetBlob(1, memo);
        ins.Execute(tra);
        // A row written as UTF-8 by another program, and one by an earlier version as ISO-8859-1.
        ins.SetInt(0, 2);
        ins.SetBlob(1, "ação");
        ins.Execute(tra);
        ins.SetInt(0, 3);
        ins.SetBlob(1, "a\xE7\xE3o");
        ins.Execute(tra);
        tra.Commit();
    }
    {
        auto params = db.Params();
        params.Charset.clear();
        auto plain = TFbConnection::Attach(params);
        TFbTransaction tra(*plain);
        plain->ExecuteImmediate(tra, "update T set TEXTO = 'pão ñ €' where ID = 2");
        auto rs = TFbStatement::Query(tra, "select TEXTO from T where ID = 1");
        ASSERT_TRUE(rs->Next());
        EXPECT_EQ(rs->AsBlob(0), memo); // the bytes as stored, seen without any conversion
        rs.reset();
        tra.Commit();
    }
    TFbTransaction tra(conn);
    auto rs = conn.Prepare("select TEXTO, octet_length(TEXTO) from T order by ID").Open(tra);
    std::vector<std::pair<std::string, int64_t>> rows;
    while (rs->Next()) rows.emplace_back(rs->AsString(0), rs->AsInt64(1));
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, int64_t>>{
                        {memo, int64_t(memo.size())}, {"pão ñ €", 11}, {"ação", 4}}));
}

TEST_F(FbLayer, RollbackAndSavepoints) {
    auto& conn = db.Conn();
    auto count = [&](TFbTransaction& t) {
        auto rs = conn.Prepare("select count(*) from T").Open(t);
        rs->Next();
        return rs->AsInt64(0);
    };
    {
        TFbTransaction tra(conn);
        conn.ExecuteImmediate(tra, "insert into T(ID) values(1)");
        tra.Savepoint("SP1");
        conn.ExecuteImmediate(tra, "insert into T(ID) values(2)");
        tra.RollbackToSavepoint("SP1");
        tra.Savepoint("SP2");
        conn.ExecuteImmediate(tra, "insert into T(ID) values(3)");
        tra.ReleaseSavepoint("SP2");
        EXPECT_EQ(count(tra), 2);
        tra.Commit();
        EXPECT_FALSE(tra.Active());
    }
    {
        TFbTransaction tra(conn); // left without commit: rolled back
        conn.ExecuteImmediate(tra, "delete from T");
    }
    TFbTransaction tra(conn);
    EXPECT_EQ(count(tra), 2);
    auto rs = conn.Prepare("select ID from T order by ID").Open(tra);
    std::vector<int64_t> ids;
    while (rs->Next()) ids.push_back(rs->AsInt64(0));
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 3}));
}

TEST_F(FbLayer, FailuresCarryTheEngineMessage) {
    auto& conn = db.Conn();
    struct Case { const char* sql; const char* fragment; };
    const Case cases[] = {
        {"select * from NO_SUCH_TABLE", "NO_SUCH_TABLE"},
        {"select * form T", "Token unknown"},
        {"insert into T(ID) values(NULL)", "ID"},
    };
    for (const auto& c : cases) {
        try {
            conn.ExecuteImmediate(c.sql);
            ADD_FAILURE() << c.sql << " succeeded";
        } catch (const EFbError& e) {
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
            EXPECT_NE(e.GdsCode(), 0);
        }
    }
    conn.ExecuteImmediate("insert into T(ID) values(1)");
    try {
        conn.ExecuteImmediate("insert into T(ID) values(1)");
        FAIL();
    } catch (const EFbError& e) {
        EXPECT_NE(std::string(e.what()).find("PRIMARY or UNIQUE KEY"), std::string::npos) << e.what();
    }
    EXPECT_THROW(conn.Prepare("select ID from T where ID = ?").SetInt(1, 0), Exception);
}

TEST_F(FbLayer, ReusedStatementAndNestedCursors) {
    auto& conn = db.Conn();
    TFbTransaction tra(conn);
    auto& ins = conn.Prepare("insert into T(ID,NOME) values(?,?)");
    for (int i = 1; i <= 3; ++i) {
        ins.SetInt(0, i);
        ins.SetString(1, std::string(size_t(i * 3), 'a')); // the text buffer grows between runs
        ins.Execute(tra);
    }
    EXPECT_EQ(&conn.Prepare("insert into T(ID,NOME) values(?,?)"), &ins);
    auto outer = conn.Prepare("select ID from T order by ID").Open(tra);
    auto& inner = conn.Prepare("select NOME from T where ID = ?");
    std::vector<std::string> names;
    while (outer->Next()) {
        inner.SetInt(0, outer->AsInt64(0));
        auto rs = inner.Open(tra);
        ASSERT_TRUE(rs->Next());
        names.push_back(rs->AsString(0));
        EXPECT_THROW(inner.Open(tra), Exception); // one cursor per statement
        // The same text asked for again while its cursor is open: another instance.
        auto& again = conn.Prepare("select NOME from T where ID = ?");
        EXPECT_NE(&again, &inner);
        again.SetInt(0, 1);
        auto rs2 = again.Open(tra);
        ASSERT_TRUE(rs2->Next());
        EXPECT_EQ(rs2->AsString(0), "aaa");
    }
    auto one = TFbStatement::Query(tra, "select count(*) from T");
    ASSERT_TRUE(one->Next());
    EXPECT_EQ(one->AsInt64(0), 3);
    EXPECT_EQ(names, (std::vector<std::string>{"aaa", "aaaaaa", "aaaaaaaaa"}));
}

TEST(FbConnect, AttachesBySettingsAndRefusesBadPaths) {
    TTempDatabase db("attach");
    auto conf = TConnConf::Parse("Database=" + db.Params().Database + "\nUser_Name=SYSDBA\n");
    auto params = TFbConnectParams::FromConnConf(conf);
    EXPECT_TRUE(params.IsEmbedded());
    auto second = TFbConnection::Attach(params);
    EXPECT_TRUE(second->Connected());
    second->Close();
    EXPECT_FALSE(second->Connected());

    struct Case { const char* db; bool embedded; };
    const Case cases[] = {{"/data/kv.fdb", true}, {"kv.fdb", true}, {"localhost/3050:/data/kv.fdb", false},
                          {"server:/data/kv.fdb", false}, {"C:\\data\\kv.fdb", true}};
    for (const auto& c : cases) {
        TFbConnectParams p;
        p.Database = c.db;
        EXPECT_EQ(p.IsEmbedded(), c.embedded) << c.db;
    }
    TFbConnectParams missing;
    missing.Database = (kv::test::TestRoot() / "none" / "x.fdb").string();
    EXPECT_THROW(TFbConnection::Attach(missing), EFbError);
}

} // namespace
