/*
 * Tests that read the structure of a live Firebird database into metadata objects. One temporary
 * database is built once for the whole suite, with a case for each rule, and every test reads it
 * again through Read or ExtractDataBaseMetaData. The tests check tables, columns, keys, indexes
 * and dependencies between tables, primary keys inferred when a declared structure is passed, the
 * rebuilt source of procedures and triggers, and the progress callback with its abort flag.
 */
#include <gtest/gtest.h>

#include "dbmaint/IstrelDBActions.hpp"
#include "support/FbTestDb.hpp"

using namespace kv;

namespace {

// One database with a case for every rule of the reading.
class MetaDataGenerator : public ::testing::Test {
protected:
    // The statements run in list order: FILHA's foreign key needs COMPOSTA, and V_FOO needs
    // CN_FOO, so both must exist first. P_COM's body holds an accented comment so that a later
    // test can check that non-ASCII source text is kept.
    static void SetUpTestSuite() {
        fDb = new test::TTempDatabase("metadata");
        for (const char* sql : {
                 "create table CN_FOO (COD_FOO integer not null, NOME varchar(10))",
                 "create table BAR (X integer, ID integer)",
                 "create table COMPOSTA (A integer not null, B integer not null, FLAG boolean, "
                 "constraint PK_COMPOSTA primary key (A, B))",
                 "create table FILHA (ID integer not null, A integer, B integer, constraint PK_FILHA primary key (ID), "
                 "constraint FK_FILHA foreign key (A, B) references COMPOSTA (A, B), constraint UQ_FILHA unique (B))",
                 "create index IX_FILHA on FILHA (A, B)",
                 "create table GRANDE (ID bigint not null primary key, TXT blob sub_type 1, BIN blob sub_type 0, "
                 "NOME varchar(30) character set UTF8 not null, VALOR numeric(15,2))",
                 "create view V_FOO as select COD_FOO from CN_FOO",
                 "create table STRUCT_INFO (X integer)",
                 "create sequence GEN_BAR",
                 "create sequence SEQ_COMPOSTA",
                 "create sequence GEN_NADA",
                 "create procedure P_SEM (A integer) as begin end",
                 "create procedure P_COM (A varchar(10) character set UTF8, C integer) returns (B integer, D date) as "
                 "begin\n  -- comentário com acento: ação\n  B = 1;\n  suspend;\nend",
                 "create trigger T_UD for BAR before update or delete as begin end",
             })
            fDb->Conn().ExecuteImmediate(sql);
    }
    static void TearDownTestSuite() {
        // The pointer is reset after the delete so nothing is left pointing at the freed database.
        delete fDb;
        fDb = nullptr;
    }
    // The progress callback is empty. AIncludeSI decides whether STRUCT_INFO is read. A non-null
    // ADeclared is what makes missing primary keys get inferred, as
    // KeysAreInferredOnlyForADeclaredStructure shows.
    static std::unique_ptr<TDataBaseMetaData> Read(bool AIncludeSI = false, const TModuleStructMetaData* ADeclared = nullptr) {
        return TDataBaseMetaDataGenerator::ExtractDataBaseMetaData({}, fDb->Conn(), AIncludeSI, ADeclared);
    }
    static inline test::TTempDatabase* fDb = nullptr;
};

TEST_F(MetaDataGenerator, TablesColumnsAndKeys) {
    auto meta = Read();
    std::vector<std::string> names;
    for (auto* t : meta->Tables()) names.push_back(t->GetName());
    // The names come back in sorted order. STRUCT_INFO is left out here and appears only with
    // Read(true).
    EXPECT_EQ(names, (std::vector<std::string>{"BAR", "CN_FOO", "COMPOSTA", "FILHA", "GRANDE"}));   // no view
    EXPECT_EQ(Read(true)->TableMap().count("STRUCT_INFO"), 1u);

    const auto& map = meta->TableMap();
    TTableStruct* composta = map.at("COMPOSTA");
    // A key name joins its column names with commas, so the composite key (A, B) reads as "A,B".
    EXPECT_EQ(composta->PrimaryKey->GetKeyName(), "A,B");
    EXPECT_EQ(composta->FindColumn("FLAG")->UnmanagedType, 23);
    // The test expects HasGenerator only when a sequence named GEN_ plus the table name exists, as
    // GEN_BAR does for BAR.
    EXPECT_FALSE(composta->HasGenerator);   // SEQ_COMPOSTA is not its "GEN_" sequence

    TTableStruct* filha = map.at("FILHA");
    ASSERT_EQ(filha->ForeignKeys->Count(), 1u);
    const auto* fk = (*filha->ForeignKeys)[0];
    EXPECT_EQ(fk->GetName() + " " + fk->GetKeyName() + " " + fk->GetRefTableName() + " " + fk->GetRefKeyName(),
              "FK_FILHA A,B COMPOSTA A,B");
    ASSERT_EQ(filha->Uniques->Count(), 1u);
    EXPECT_EQ((*filha->Uniques)[0]->GetKeyName(), "B");
    // FindIndexForColumn takes the same comma-joined form and finds IX_FILHA on (A, B).
    EXPECT_NE(filha->FindIndexForColumn("A,B"), nullptr);
    EXPECT_TRUE(filha->FindColumn("A")->GetIndexed());
    // The dependency is recorded both ways: FILHA depends on COMPOSTA through FK_FILHA, and
    // COMPOSTA's DependsThis lists FILHA.
    EXPECT_TRUE(filha->HasDependencieFrom("COMPOSTA"));
    ASSERT_EQ(composta->DependsThis->Count(), 1u);
    EXPECT_EQ((*composta->DependsThis)[0], filha);

    TTableStruct* grande = map.at("GRANDE");
    // Expected properties for each GRANDE column. Sizes follow the declaration: 30 for
    // varchar(30), 8 for the bigint, blob and numeric columns. A nonzero unmanaged value makes the
    // loop skip the TypeData check for that column.
    struct Col { const char* name; TDBRType type; int size; bool required; int unmanaged; };
    for (const Col& c : {Col{"ID", dbsBigInt, 8, true, 0}, Col{"TXT", dbsTextBlob, 8, false, 0},
                         Col{"BIN", dbsBinBlob, 8, false, 0}, Col{"NOME", dbsString, 30, true, 0},
                         Col{"VALOR", dbsChar, 8, false, 16}}) {
        const TColumnStruct* col = grande->FindColumn(c.name);
        ASSERT_NE(col, nullptr) << c.name;
        if (!c.unmanaged) {
            EXPECT_EQ(col->TypeData, c.type) << c.name;
        }
        EXPECT_EQ(col->Size, c.size) << c.name;
        EXPECT_EQ(col->Required, c.required) << c.name;
        EXPECT_EQ(col->UnmanagedType, c.unmanaged) << c.name;
        EXPECT_FALSE(col->SourceFieldName.empty()) << c.name;
    }
    EXPECT_TRUE(map.at("BAR")->HasGenerator);
}

TEST_F(MetaDataGenerator, KeysAreInferredOnlyForADeclaredStructure) {
    auto meta = Read();
    std::vector<std::string> noKey;
    for (auto* t : meta->NoPrimaryTables()) noKey.push_back(t->GetName());
    // Without a declared structure, tables lacking a primary key are listed in NoPrimaryTables.
    // Their PrimaryKey still exists, with an empty key name rather than null.
    EXPECT_EQ(noKey, (std::vector<std::string>{"BAR", "CN_FOO"}));
    EXPECT_EQ(meta->TableMap().at("CN_FOO")->PrimaryKey->GetKeyName(), "");

    // An empty declared structure, once BuildMaps has run, is enough to turn inference on. CN_FOO
    // gets COD_FOO and BAR gets ID, each under the name "PK_" followed by the table name.
    TModuleStructMetaData declared;
    declared.BuildMaps();
    auto inferred = Read(false, &declared);
    for (auto [table, key] : {std::pair{"CN_FOO", "COD_FOO"}, std::pair{"BAR", "ID"}}) {
        EXPECT_EQ(inferred->TableMap().at(table)->PrimaryKey->GetKeyName(), key);
        EXPECT_EQ(inferred->TableMap().at(table)->PrimaryKey->GetName(), std::string("PK_") + table);
    }
}

TEST_F(MetaDataGenerator, ProceduresAndTriggersKeepTheirSource) {
    auto meta = Read();
    // The lower-case "p_sem" still finds P_SEM.
    TStoredProcedure* sem = meta->FindStoredProcedure("p_sem");
    ASSERT_NE(sem, nullptr);
    // rfind(prefix, 0) == 0 tests for a prefix. The header is rebuilt with CRLF line breaks and
    // each parameter indented by four spaces.
    EXPECT_EQ(sem->Statement.rfind("CREATE OR ALTER PROCEDURE P_SEM (\r\n    A INTEGER\r\n) as", 0), 0u) << sem->Statement;
    TStoredProcedure* com = meta->FindStoredProcedure("P_COM");
    ASSERT_NE(com, nullptr);
    EXPECT_EQ(com->Statement.rfind("CREATE OR ALTER PROCEDURE P_COM (\r\n    A VARCHAR(10) CHARACTER SET UTF8,\r\n"
                                   "    C INTEGER\r\n) returns (\r\n    B INTEGER,\r\n    D DATE\r\n) as \r\nbegin",
                                   0),
              0u)
        << com->Statement;
    EXPECT_NE(com->Statement.find("ação"), std::string::npos);

    TTrigger* trigger = meta->FindTrigger("t_ud");
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->Table, "BAR");
    // The header is expected exactly as shown, double spaces included, with ACTIVE and POSITION 0
    // added to the declared event.
    EXPECT_EQ(trigger->Statement.rfind("create or alter trigger T_UD for BAR ACTIVE  BEFORE update or delete  POSITION 0", 0),
              0u)
        << trigger->Statement;
    EXPECT_NE(TDataBaseMetaDataGenerator::GetTriggerSource(fDb->Conn(), "t_ud").find("BEFORE update or delete"),
              std::string::npos);
    // Unknown names give an empty source and a null UDF, not an exception.
    EXPECT_EQ(TDataBaseMetaDataGenerator::GetTriggerSource(fDb->Conn(), "NADA"), "");
    EXPECT_EQ(TDataBaseMetaDataGenerator::GetUDFMethodFromDB(fDb->Conn(), "NADA"), nullptr);
}

TEST_F(MetaDataGenerator, ReportsProgressAndStopsWhenAsked) {
    // The callback gets a message, a progress code and an abort flag that it may set.
    std::vector<int> codes;
    auto meta = TDataBaseMetaDataGenerator::ExtractDataBaseMetaData(
        [&](std::string_view, int ACode, bool&) { codes.push_back(ACode); }, fDb->Conn(), false, nullptr);
    ASSERT_FALSE(codes.empty());
    // The last report is kProgressFinished, and the one just before it is 100.
    EXPECT_EQ(codes.back(), kProgressFinished);
    EXPECT_EQ(codes[codes.size() - 2], 100);

    // Setting the abort flag on the first report makes the extraction throw EAbort instead of
    // returning.
    EXPECT_THROW(TDataBaseMetaDataGenerator::ExtractDataBaseMetaData(
                     [](std::string_view, int, bool& AAbort) { AAbort = true; }, fDb->Conn(), false, nullptr),
                 EAbort);
}

} // namespace
