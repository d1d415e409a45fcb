// Object graphs inserted together into databases of a Firebird server on 127.0.0.1: the same
// rows as inserting them one by one, and the same error for a failing row.
#include <gtest/gtest.h>

#include "db/FbInsertBatch.hpp"
#include "persistence/KvServerUtils.hpp"
#include "support/FbTestDb.hpp"
#include "support/FirebirdServer.hpp"
#include "support/PersistFixture.hpp"

namespace kv::test {
namespace {

// Fixture for the suite. One server is shared by every test and started only when its program is
// installed; each test then creates its own database files on it.
class InsertBatch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The server is started once per suite, not per test, so each test only pays for creating
        // database files.
        if (TFirebirdServer::Installed()) gServer = new TFirebirdServer(TestRoot() / "fbserver-batch");
    }
    static void TearDownTestSuite() {
        // Deleting the server kills its process; the pointer is reset so a later suite in the same
        // run starts from the not-started state.
        delete gServer;
        gServer = nullptr;
    }
    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body, so no test touches a null gServer.
        if (!gServer) GTEST_SKIP() << TFirebirdServer::kProgram << " missing: scripts/install-deps.sh installs it";
    }
    // A fresh database on the server with the test tables; an item's quantity may not be negative.
    std::unique_ptr<db::TFbConnection> NewDatabase() {
        // The counter is static and shared by every test of the run, so each database gets its own
        // file name, e.g. batch1.fdb and batch2.fdb for the two databases of the first test.
        static int serial = 0;
        auto conn = db::TFbConnection::Create(gServer->Params(gServer->Root() / ("batch" + std::to_string(++serial) + ".fdb")));
        CreateTestTables(*conn);
        // Graphs with a failing branch gives an item a quantity of -1. This constraint rejects
        // that row, and its name in the error message is what the failure test checks for.
        conn->ExecuteImmediate("alter table T_FILIAL_ITEM add constraint CK_QUANTIDADE check (QUANTIDADE >= 0)");
        return conn;
    }
    // Every column of both tables, blobs as their stored bytes, in key order.
    static std::vector<std::vector<std::string>> Rows(db::TFbConnection& conn) {
        std::vector<std::vector<std::string>> rows;
        db::TFbTransaction tra(conn);
        // Branch rows come first, then item rows, as one flat list; ordering by ID keeps the
        // comparison from depending on the order the server returns rows in.
        for (const char* sql : {"select * from T_FILIAL order by ID", "select * from T_FILIAL_ITEM order by ID"}) {
            auto rs = db::TFbStatement::Query(tra, sql);
            while (rs->Next()) {
                std::vector<std::string> row;
                for (unsigned i = 0; i < rs->ColumnCount(); ++i) {
                    using FT = db::TFbFieldType;
                    FT type = rs->ColumnType(i);
                    // Null becomes "<null>" so it differs from an empty text, dates and times are
                    // compared as numbers, and text blobs as their bytes.
                    row.push_back(rs->IsNull(i) ? "<null>"
                                  : type == FT::ftTextBlob ? rs->AsBlob(i)
                                  : type == FT::ftDate || type == FT::ftTime || type == FT::ftTimestamp
                                      ? std::to_string(rs->AsDateTime(i))
                                      : rs->AsString(i));
                }
                rows.push_back(std::move(row));
            }
        }
        return rows;
    }
    // An inline static member, so one pointer serves the whole suite.
    static inline TFirebirdServer* gServer = nullptr;
};

// Branches with and without an address, texts of many scripts, blobs empty, short and longer
// than what travels inside a block, two items each (one with a negative quantity when asked).
std::vector<std::unique_ptr<TFilialTeste>> Graphs(int count, int failingBranch = -1) {
    // The moduli vary the graphs. For i = 0: the plain name, no address (0 % 3 == 0) and an empty
    // observation (0 % 5 == 0). For i = 11: the accented name, an address, and 20000 'x' plus "ç"
    // (11 % 11 == 0).
    std::vector<std::unique_ptr<TFilialTeste>> out;
    for (int i = 0; i < count; ++i) {
        auto f = std::make_unique<TFilialTeste>();
        f->Nome = i % 7 == 0 ? "Filial " + std::to_string(i) : "Filial nº " + std::to_string(i) + " ação";
        if (i % 3 != 0) {
            f->Endereco->Logradouro = "Rua das Acácias, " + std::to_string(i);
            f->Endereco->Numero = std::to_string(i % 999);
        }
        f->Observacao = i % 5 == 0 ? std::string() : i % 11 == 0 ? std::string(20000, 'x').append("ç") : "Observação " + std::to_string(i) + " € 日本 😀";
        f->Valor = i * 1.25;
        f->Abertura = 45000 + i;
        for (int k = 1; k <= 2; ++k) {
            auto item = std::make_unique<TFilialItemTeste>();
            item->Descricao = "Item " + std::to_string(k) + (k == 2 ? " segundo ç" : "");
            // Only the second item of failingBranch gets -1. The default of -1 matches no i, so
            // graphs made without it never fail.
            item->Quantidade = i == failingBranch && k == 2 ? -1 : k * 0.5;
            f->Itens->Add(std::move(item));
        }
        out.push_back(std::move(f));
    }
    return out;
}

// The pointers are borrowed: AGraphs must outlive every use of the returned vector.
std::vector<TBaseDataObject*> Pointers(const std::vector<std::unique_ptr<TFilialTeste>>& AGraphs) {
    std::vector<TBaseDataObject*> out;
    for (const auto& g : AGraphs) out.push_back(g.get());
    return out;
}

// The same inputs go into two databases, one by one and batched. 150 branches with 2 items each
// give 150 × 3 = 450 rows.
TEST_F(InsertBatch, StoresTheRowsAndKeysOfOneByOne) {
    auto single = NewDatabase(), batched = NewDatabase();
    auto one = Graphs(150), many = Graphs(150);
    {
        db::TFbTransaction tra(*single);
        for (auto& g : one) InsertDataObject(tra, g.get(), true);
        tra.Commit();
    }
    {
        db::TFbTransaction tra(*batched);
        InsertDataObjects(tra, Pointers(many), true);
        tra.Commit();
    }
    auto expected = Rows(*single);
    ASSERT_EQ(expected.size(), 450u);
    EXPECT_EQ(Rows(*batched), expected);
    for (size_t i = 0; i < one.size(); ++i) {
        // The keys given to the in-memory objects must match too, both for a branch and for its
        // second item.
        EXPECT_EQ(many[i]->GetCodigo(), one[i]->GetCodigo());
        EXPECT_EQ((*many[i]->Itens)[1]->GetCodigo(), (*one[i]->Itens)[1]->GetCodigo());
    }
}

// The failing item is far enough in for earlier blocks to have been sent.
TEST_F(InsertBatch, AFailingRowRaisesItsOwnErrorAfterTheRowsBeforeIt) {
    auto single = NewDatabase(), batched = NewDatabase();
    auto count = [](db::TFbTransaction& tra) {
        auto rs = db::TFbStatement::Query(tra, "select (select count(*) from T_FILIAL) + (select count(*) from T_FILIAL_ITEM) from rdb$database");
        return rs->Next() ? rs->AsInt64(0) : -1;
    };
    std::string expected, got;
    int64_t storedAlone = 0, storedBatched = 0;
    {
        // Branch 90 fails at its second item. Before it are branches 0..89 with 2 items each (270
        // rows), plus branch 90 and its first item: 272, which is 90 * 3 + 2.
        auto graphs = Graphs(120, 90);
        db::TFbTransaction tra(*single);
        try {
            for (auto& g : graphs) InsertDataObject(tra, g.get(), true);
        } catch (const std::exception& e) {
            expected = e.what();
        }
        // Counted in the same transaction, which is never committed, so the rows stored before the
        // failure are visible here.
        storedAlone = count(tra);
    }
    {
        auto graphs = Graphs(120, 90);
        db::TFbTransaction tra(*batched);
        try {
            InsertDataObjects(tra, Pointers(graphs), true);
        } catch (const std::exception& e) {
            got = e.what();
        }
        storedBatched = count(tra);
    }
    // Ensures the failure really came from the constraint before the two messages are compared.
    ASSERT_NE(expected.find("CK_QUANTIDADE"), std::string::npos) << expected;
    EXPECT_EQ(got, expected);
    EXPECT_EQ(storedAlone, 90 * 3 + 2);
    EXPECT_EQ(storedBatched, storedAlone);
}

// Rows still queued go with the next statement or the commit, and a rollback drops them.
TEST_F(InsertBatch, QueuedRowsGoBeforeTheNextStatementAndAtCommit) {
    auto conn = NewDatabase();
    auto countBranches = [&](db::TFbTransaction& tra) {
        auto rs = db::TFbStatement::Query(tra, "select count(*) from T_FILIAL");
        return rs->Next() ? rs->AsInt64(0) : -1;
    };
    auto insert = [&](db::TFbTransaction& tra, int id) {
        // Prepare hands back a reference to a statement held by the connection, reused by each
        // call of this lambda.
        auto& st = conn->Prepare("insert into T_FILIAL(ID,NOME) values(?,?)");
        st.SetInt(0, id);
        st.SetString(1, "Filial " + std::to_string(id));
        st.Execute(tra);
    };
    {
        db::TFbTransaction tra(*conn);
        {
            // While the batch object exists, inserts run through tra may be queued instead of
            // sent.
            db::TFbInsertBatch batch(tra);
            ASSERT_TRUE(batch.Active());
            insert(tra, 1);
            insert(tra, 2);
            // The count query is another statement, so rows 1 and 2, still queued, must be sent
            // before it runs.
            EXPECT_EQ(countBranches(tra), 2);
            // Row 3 is still queued when the batch is destroyed; the commit must send it, as the
            // final count of 3 shows.
            insert(tra, 3);
        }
        tra.Commit();
    }
    {
        db::TFbTransaction tra(*conn);
        db::TFbInsertBatch batch(tra);
        insert(tra, 4);
        // Row 4 is queued only, and the rollback drops it. The count of 3 below holds just rows 1
        // to 3.
        tra.Rollback();
    }
    db::TFbTransaction tra(*conn);
    EXPECT_EQ(countBranches(tra), 3);
}

} // namespace
} // namespace kv::test
