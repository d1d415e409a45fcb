// The installation record in SYSTEM_INFO and the establishment's cascade-delete triggers,
// on real databases.
#include <gtest/gtest.h>

#include "dbmaint/CascadeDelTriggers.hpp"
#include "dbmaint/SystemInfoManager.hpp"
#include "support/FbTestDb.hpp"

namespace kv {
namespace {

using test::TTempDatabase;

// Returns the first column of the first row, or -1 when there is no row. A missing row then fails
// the equality check instead of throwing.
int64_t One(db::TFbConnection& AConn, const std::string& ASql) {
    db::TFbTransaction tra(AConn);
    auto rs = db::TFbStatement::Query(tra, ASql);
    return rs->Next() ? rs->AsInt64(0) : -1;
}

// Builds a record with a fixed identification and one package whose Folder is AFolderLength 'x'
// characters, so the length of the stored text is set by the caller.
std::unique_ptr<TIstrelSystemInfo> Record(const std::string& AName, size_t AFolderLength) {
    auto info = std::make_unique<TIstrelSystemInfo>();
    info->Identification = "Padaria São João";
    auto p = std::make_unique<TKvPackage>();
    p->Name = AName;
    p->Folder = std::string(AFolderLength, 'x');
    info->Packages->Add(std::move(p));
    return info;
}

TEST(SystemInfoManager, WritesAndReadsTheRecordWhole) {
    TTempDatabase db("sysinfo");
    auto& conn = db.Conn();
    // No table: an empty record, not an error.
    auto empty = TSystemInfoManager::GetSystemInfo({}, conn);
    ASSERT_TRUE(empty && empty->Packages);
    EXPECT_EQ(empty->Packages->Count(), 0u);

    // A table of an older version, without a row: the later columns and the row are added.
    conn.ExecuteImmediate("CREATE TABLE SYSTEM_INFO (PACKAGES BLOB SUB_TYPE 1 SEGMENT SIZE 4096 CHARACTER SET "
                          "ISO8859_1, UPDATE_DATE TIMESTAMP, IDENTIFICATION VARCHAR(256) CHARACTER SET ISO8859_1)");
    // Adds the missing columns and the single row. The 11 counted below is every column of the
    // table, the three created above included.
    TSystemInfoManager::EnsureSystemInfoTable(conn);
    EXPECT_EQ(One(conn, "select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'SYSTEM_INFO'"), 11);
    EXPECT_EQ(One(conn, "select count(*) from SYSTEM_INFO"), 1);

    // Around the old 16,384-byte blocks, accents kept byte for byte.
    for (size_t folder : {10u, 16384u, 40000u}) {
        SCOPED_TRACE(folder);
        auto info = Record("Ação", folder);
        TSystemInfoManager::UpdateSystemInfo({}, conn, info.get());
        auto back = TSystemInfoManager::GetSystemInfo({}, conn);
        ASSERT_EQ(back->Packages->Count(), 1u);
        EXPECT_EQ((*back->Packages)[0]->Name, "Ação");
        EXPECT_EQ((*back->Packages)[0]->Folder.size(), folder);
        // Each update also writes IDENTIFICATION with its accents intact and sets UPDATE_DATE
        // equal to current_date.
        EXPECT_EQ(One(conn, "select count(*) from SYSTEM_INFO where IDENTIFICATION = 'Padaria São João' and "
                            "UPDATE_DATE = current_date"), 1);
    }
    // An older root name reads as today's; a withdrawn package goes.
    conn.ExecuteImmediate("update SYSTEM_INFO set PACKAGES = '<TKvPackages><TKvPackage Name=\"A\"/>"
                          "<TKvPackage Name=\"Vendas-NFCe\"/></TKvPackages>'");
    // Of the two packages in the raw XML, only "A" is read back: the reader accepts the
    // TKvPackages root and drops Vendas-NFCe.
    auto old = TSystemInfoManager::GetSystemInfo({}, conn);
    ASSERT_EQ(old->Packages->Count(), 1u);
    EXPECT_EQ((*old->Packages)[0]->Name, "A");
    // A null record sets PACKAGES to NULL; the row itself stays.
    TSystemInfoManager::UpdateSystemInfo({}, conn, nullptr);
    EXPECT_EQ(One(conn, "select count(*) from SYSTEM_INFO where PACKAGES is null"), 1);
}

TEST(SystemInfoManager, AnyFailureButAMissingTableIsAnError) {
    TTempDatabase db("sysinfobad");
    // SYSTEM_INFO exists but lacks the expected columns, so the read fails on its query, not on a
    // missing table.
    db.Conn().ExecuteImmediate("CREATE TABLE SYSTEM_INFO (OUTRA INTEGER)");
    // An empty record here would replace the installation's package list.
    EXPECT_THROW(TSystemInfoManager::GetSystemInfo({}, db.Conn()), Exception);
}

TEST(CascadeDelTriggerGenerator, DeletingAnEstablishmentTakesAlongWhatRefersToIt) {
    TTempDatabase db("cascade");
    auto& conn = db.Conn();
    for (const char* s : {
             "create table G_ESTABELECIMENTO (ID integer not null primary key)",
             "create table A (ID integer not null primary key, ESTAB integer references G_ESTABELECIMENTO(ID))",
             "create table B (ID integer not null primary key, A_ID integer references A(ID), "
             "ESTAB integer references G_ESTABELECIMENTO(ID))",
             "create table S (ID integer not null primary key, ESTAB integer references G_ESTABELECIMENTO(ID), "
             "PAI integer references S(ID))",
             "create table N (ID integer not null primary key, S_ID integer not null references S(ID))",
         })
        conn.ExecuteImmediate(s);
    // Both file names are cleared; the generated statements are taken from Results() and run here
    // on the same connection.
    TCascadeDelTriggerGenerator g;
    g.SourceConnection = &conn;
    g.ScriptFileName.clear();
    g.LoggerFileName.clear();
    g.Execute();
    // The self-reference of S is detached; N's reference to S is deleted with S, never detached.
    for (const auto& w : g.Warnings()) ADD_FAILURE() << w;
    // Every generated statement runs as is; the triggers must exist before the rows below are
    // inserted and deleted.
    for (const auto& s : g.Results()) conn.ExecuteImmediate(s);
    // Establishment 1 owns A 10 and S 1000. B 100 belongs to establishment 2 but points at A 10. S
    // 1001 belongs to 2 with PAI 1000, and N 5 requires S 1000.
    for (const char* s : {"insert into G_ESTABELECIMENTO values (1)", "insert into G_ESTABELECIMENTO values (2)",
                          "insert into A values (10, 1)", "insert into A values (20, 2)",
                          "insert into B values (100, 10, 2)", "insert into B values (200, 20, 2)",
                          "insert into S values (1000, 1, null)", "insert into S values (1001, 2, 1000)",
                          "insert into N values (5, 1000)"})
        conn.ExecuteImmediate(s);
    conn.ExecuteImmediate("delete from G_ESTABELECIMENTO where ID = 1");
    // Deleting establishment 1 removes A 10 and, through it, B 100. S 1000 goes too, so S 1001
    // gets a null PAI and N 5 is deleted. Only A 20 and B 200 remain in A and B.
    EXPECT_EQ(One(conn, "select count(*) from A"), 1);
    EXPECT_EQ(One(conn, "select count(*) from B"), 1) << "B refers to a deleted A";
    EXPECT_EQ(One(conn, "select count(*) from S where ID = 1001 and PAI is null"), 1);
    EXPECT_EQ(One(conn, "select count(*) from N"), 0);
}

TEST(CascadeDelTriggerGenerator, ADetachOnARequiredColumnIsReported) {
    TTempDatabase db("cascadereq");
    auto& conn = db.Conn();
    // MATRIZ is NOT NULL and refers to its own table, so the self-reference cannot be detached by
    // setting it to null.
    conn.ExecuteImmediate("create table G_ESTABELECIMENTO (ID integer not null primary key, "
                          "MATRIZ integer not null references G_ESTABELECIMENTO(ID))");
    TCascadeDelTriggerGenerator g;
    g.SourceConnection = &conn;
    g.ScriptFileName.clear();
    g.LoggerFileName.clear();
    g.Execute();
    // Exactly one warning, naming the table and column, and saying that the delete will be
    // refused.
    ASSERT_EQ(g.Warnings().size(), 1u);
    EXPECT_EQ(g.Warnings()[0], "A exclusão em G_ESTABELECIMENTO não pode anular G_ESTABELECIMENTO.MATRIZ, que é "
                               "obrigatória: a exclusão será recusada");
}

} // namespace
} // namespace kv
