#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include <cmath>
#include <iterator>
#include <map>

#include "db/ConnConf.hpp"
#include "support/FbTestDb.hpp"

using kv::test::ErrorOf;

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
    std::string err = ErrorOf<EFbError>([&] { ins.Execute(tra); });
    EXPECT_NE(err.find("transliterat"), std::string::npos) << err;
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

// The declared set of a text blob column is learned once per table and connection; a column
// or table made after that, on the same connection, is still read as its stored bytes.
TEST_F(FbLayer, TextBlobColumnsMadeLaterKeepTheirBytes) {
    auto& conn = db.Conn();
    const std::string memo = "coração ✓ 日本";
    auto readBack = [&](const std::string& table, const std::string& column) {
        TFbTransaction tra(conn);
        auto& ins = conn.Prepare("insert into " + table + "(ID," + column + ") values(?,?)");
        ins.SetInt(0, 7);
        ins.SetBlob(1, memo);
        ins.Execute(tra);
        auto rs = conn.Prepare("select " + column + " from " + table + " where ID = 7").Open(tra);
        std::string got = rs->Next() ? rs->AsString(0) : "(no row)";
        rs.reset();
        tra.Rollback();
        return got;
    };
    ASSERT_EQ(readBack("T", "TEXTO"), memo); // T's columns are learned here
    conn.ExecuteImmediate("ALTER TABLE T ADD NOTA BLOB SUB_TYPE 1 CHARACTER SET ISO8859_1");
    conn.ExecuteImmediate("CREATE TABLE T2 (ID INTEGER NOT NULL PRIMARY KEY, MEMO BLOB SUB_TYPE 1 CHARACTER SET ISO8859_1,"
                          " NADA BLOB SUB_TYPE 1 CHARACTER SET NONE)");
    const struct { const char *table, *column; } cases[] = {{"T", "NOTA"}, {"T2", "MEMO"}, {"T2", "NADA"}};
    for (const auto& c : cases) EXPECT_EQ(readBack(c.table, c.column), memo) << c.table << "." << c.column;
    // What the ISO-8859-1 column stored is the UTF-8 bytes themselves.
    TFbTransaction tra(conn);
    conn.ExecuteImmediate(tra, "insert into T2(ID,MEMO) values(8,'ção')");
    auto rs = TFbStatement::Query(tra, "select octet_length(MEMO), MEMO from T2 where ID = 8");
    ASSERT_TRUE(rs->Next());
    EXPECT_EQ(rs->AsInt64(0), 3); // a literal is converted to the column's set on the way in
    EXPECT_EQ(rs->AsString(1), "ção");  // an ISO-8859-1 row written by an earlier version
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
    std::string err = ErrorOf<EFbError>([&] { conn.ExecuteImmediate("insert into T(ID) values(1)"); });
    EXPECT_NE(err.find("PRIMARY or UNIQUE KEY"), std::string::npos) << err;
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

// Text capacities were packed into 12 bits beside the kind: 4096 bytes and more wrapped to a
// tiny buffer and the copy ran over the heap (a 3000-character login killed the server). Every
// length up to the limit of a UTF-8 VARCHAR parameter (8191 characters: 32765 bytes at 4 bytes a
// character) is stored exactly, through one statement whose buffer grows and shrinks between
// runs, in a VARCHAR and a text blob column; longer texts (32765, 32766, 100000) are refused with
// the clear error before anything reaches the engine.
TEST(FbTextParameters, EveryLengthStoredExactlyOrRefusedClearly) {
    TTempDatabase db("texts");
    auto& conn = db.Conn();
    conn.ExecuteImmediate("CREATE TABLE L (ID INTEGER NOT NULL PRIMARY KEY, "
                          "V VARCHAR(32765) CHARACTER SET ISO8859_1, B BLOB SUB_TYPE 1 CHARACTER SET ISO8859_1, "
                          "S VARCHAR(10))");
    const size_t lengths[] = {0, 31, 32, 33, 2047, 2048, 2049, 4095, 4096, 4097, 32765, 32766, 100000};
    auto textOf = [](size_t n, size_t seed) {
        std::string t(n, ' ');
        for (size_t i = 0; i < n; ++i) t[i] = char('a' + (i * 7 + seed) % 26);
        return t;
    };
    const std::string limit = "excede o limite de 8191 caracteres";
    EXPECT_EQ(TFbStatement::kMaxText, 8191u);
    auto& ins = conn.Prepare("insert into L(ID,V,B,S) values(?,?,?,?)");
    int id = 0;
    // Up, down, then up again: one statement, its input message rebuilt as texts change.
    std::vector<size_t> order(std::begin(lengths), std::end(lengths));
    order.insert(order.end(), std::rbegin(lengths), std::rend(lengths));
    std::map<int, std::string> stored;
    for (size_t n : order) {
        SCOPED_TRACE("length " + std::to_string(n));
        std::string text = textOf(n, size_t(id));
        ++id;
        if (n > TFbStatement::kMaxText) {
            std::string err = ErrorOf([&] { ins.SetString(1, text); });
            EXPECT_NE(err.find(limit), std::string::npos) << err;
            continue;
        }
        TFbTransaction tra(conn);
        ins.SetInt(0, id);
        ins.SetString(1, text);
        ins.SetString(2, text);
        ins.SetString(3, "curto");   // a short text after a long one keeps its own slot
        ins.Execute(tra);
        tra.Commit();
        stored[id] = text;
    }
    TFbTransaction tra(conn);
    auto rs = conn.Prepare("select ID, V, B, S, char_length(V) from L order by ID").Open(tra);
    size_t rows = 0;
    while (rs->Next()) {
        ++rows;
        int rowId = int(rs->AsInt64(0));
        SCOPED_TRACE("row " + std::to_string(rowId));
        ASSERT_TRUE(stored.count(rowId));
        EXPECT_EQ(rs->AsString(1), stored[rowId]);
        EXPECT_EQ(rs->AsString(2), stored[rowId]);
        EXPECT_EQ(rs->AsString(3), "curto");
        EXPECT_EQ(size_t(rs->AsInt64(4)), stored[rowId].size());
    }
    EXPECT_EQ(rows, stored.size());
    EXPECT_EQ(stored.size(), 2 * (std::size(lengths) - 3));

    // Characters of two, three and four bytes: up to the limit in characters, whatever the bytes.
    conn.ExecuteImmediate("CREATE TABLE U (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(8191) CHARACTER SET UTF8)");
    auto& insU = conn.Prepare("insert into U(ID,V) values(?,?)");
    std::map<int, std::string> storedU;
    int idU = 0;
    for (const char* ch : {"ç", "€", "😀"})
        for (size_t n : {1u, 2047u, 2048u, 8190u, 8191u, 8192u}) {
            std::string text;
            for (size_t k = 0; k < n; ++k) text += ch;
            SCOPED_TRACE(std::string(ch) + " x " + std::to_string(n));
            if (n > TFbStatement::kMaxText) {
                EXPECT_THROW(insU.SetString(1, text), Exception);
                continue;
            }
            insU.SetInt(0, ++idU);
            insU.SetString(1, text);
            insU.Execute(tra);
            storedU[idU] = text;
        }
    auto rsU = conn.Prepare("select ID, V from U order by ID").Open(tra);
    size_t rowsU = 0;
    while (rsU->Next()) {
        ++rowsU;
        EXPECT_EQ(rsU->AsString(1), storedU[int(rsU->AsInt64(0))]) << rsU->AsInt64(0);
    }
    EXPECT_EQ(rowsU, storedU.size());

    // Longer than the column: the engine's own refusal, and the statement still serves.
    auto& shortCol = conn.Prepare("insert into L(ID,S) values(?,?)");
    for (size_t n : {11u, 3000u, 8191u}) {
        shortCol.SetInt(0, 100000 + int(n));
        shortCol.SetString(1, std::string(n, 'z'));
        EXPECT_THROW(shortCol.Execute(tra), EFbError) << n;
    }
    shortCol.SetString(1, "ok");
    EXPECT_NO_THROW(shortCol.Execute(tra));
    // A parameter compared with a short column: a long text is refused by the engine, not by a crash.
    auto& where = conn.Prepare("select count(*) from L where S = ?");
    where.SetString(0, std::string(3000, 'x'));
    try {
        auto r = where.Open(tra);
        ASSERT_TRUE(r->Next());
        EXPECT_EQ(r->AsInt64(0), 0);
    } catch (const EFbError& e) {
        EXPECT_NE(std::string(e.what()).find("truncat"), std::string::npos) << e.what();
    }
}

// A failing prepare leaves nothing behind and the connection goes on (the holders release what
// was made; under the sanitizer build a leak fails the run).
TEST(FbTextParameters, FailedPreparesLeaveTheConnectionUsable) {
    TTempDatabase db("prepare");
    auto& conn = db.Conn();
    for (int i = 0; i < 50; ++i) EXPECT_THROW(conn.Prepare("select * from NO_SUCH_TABLE_" + std::to_string(i)), EFbError);
    TFbTransaction tra(conn);
    auto rs = conn.Prepare("select 1 from RDB$DATABASE").Open(tra);
    ASSERT_TRUE(rs->Next());
    EXPECT_EQ(rs->AsInt64(0), 1);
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
