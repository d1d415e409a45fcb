/*
 * Builds table, column, constraint, module and external-function structures by hand and compares
 * the SQL text they produce with fixed strings. The helpers give each column its parent table
 * before adding it. Each table built by Table starts with a required integer key column and a
 * primary key named PK_ plus the table name. The tests then read DDL, field lists, cached INSERT
 * and SELECT text, constraint lookups, dependency walks and finder results. They also check the
 * errors raised by objects that have no parent.
 */
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include "dbstruct/DBStructClasses.hpp"

using kv::test::ErrorOf;

using namespace kv;

namespace {
// The parent is set before the column joins the list, because parent-dependent queries such as
// GetIndexed throw on a loose column. Returns the raw pointer that Add hands back while the list
// keeps ownership.
TColumnStruct* AddColumn(TTableStruct& t, const std::string& name, TDBRType type, int size = 0, bool req = false) {
    auto c = std::make_unique<TColumnStruct>();
    c->SetParent(&t);
    c->SetName(name);
    c->TypeData = type;
    c->Size = size;
    c->Required = req;
    return t.Columns->Add(std::move(c));
}

// Every table starts with one column, the required integer key. Its primary key constraint is
// named PK_ plus the table name and covers that key column.
std::unique_ptr<TTableStruct> Table(const std::string& name, const std::string& key = "ID") {
    auto t = std::make_unique<TTableStruct>();
    t->SetName(name);
    t->PrimaryKey->SetName("PK_" + name);
    t->PrimaryKey->SetKeyName(key);
    AddColumn(*t, key, dbsInteger, 0, true);
    return t;
}
} // namespace

// Columns are added as ID, NOME, CODUF but are written in name order. Each line ends with a comma
// and CRLF except the last. String types carry two spaces before CHARACTER SET.
TEST(TableStruct, CreateTableSortsColumnsByName) {
    auto t = Table("G_ESTADO");
    AddColumn(*t, "NOME", dbsString, 60, true);
    AddColumn(*t, "CODUF", dbsString, 8, true);
    EXPECT_EQ(t->GetDDL(false),
              "CREATE TABLE G_ESTADO (\r\n"
              "   CODUF VARCHAR(8)  CHARACTER SET ISO8859_1 NOT NULL,\r\n"
              "   ID INTEGER NOT NULL,\r\n"
              "   NOME VARCHAR(60)  CHARACTER SET ISO8859_1 NOT NULL\r\n"
              ");\r\n");
}

// With the external flag, the name gets a $ suffix and an EXTERNAL clause, and the OBS text blob
// added just before is absent from the column list.
TEST(TableStruct, SingleColumnAndExternalMode) {
    auto t = Table("T");
    EXPECT_EQ(t->GetDDL(false), "CREATE TABLE T (\r\n   ID INTEGER NOT NULL\r\n);\r\n");
    AddColumn(*t, "OBS", dbsTextBlob);
    EXPECT_EQ(t->GetDDL(true), "CREATE TABLE T$ EXTERNAL 'EXTERNAL_FILENAME' (\r\n   ID INTEGER NOT NULL\r\n);\r\n");
}

// An extended table writes ALTER TABLE ... ADD for its added column instead of CREATE TABLE, and
// its ID column from Table is not repeated.
TEST(TableStruct, ExtendedTableAddsOnlyItsColumns) {
    auto t = Table("USUARIOS");
    t->IsExtendedTable = true;
    AddColumn(*t, "EXTRA", dbsEnum);
    EXPECT_EQ(t->GetDDL(false), "ALTER TABLE USUARIOS ADD EXTRA SMALLINT;\r\n");
}

TEST(TableStruct, TypeStrings) {
    struct Case {
        TDBRType type;
        int size;
        const char* text;
    };
    // Only dbsString reads Size. Both blob kinds carry a fixed segment size, and only the text
    // blob names a character set.
    const Case cases[] = {
        {dbsChar, 0, "CHAR"},
        {dbsString, 60, "VARCHAR(60)  CHARACTER SET ISO8859_1"},
        {dbsFloat, 0, "DOUBLE PRECISION"},
        {dbsInteger, 0, "INTEGER"},
        {dbsEnum, 0, "SMALLINT"},
        {dbsDate, 0, "DATE"},
        {dbsDateTime, 0, "TIMESTAMP"},
        {dbsTime, 0, "TIME"},
        {dbsTextBlob, 0, "BLOB SUB_TYPE 1 SEGMENT SIZE 4096 CHARACTER SET ISO8859_1"},
        {dbsBinBlob, 0, "BLOB SUB_TYPE 0 SEGMENT SIZE 16384"},
        {dbsBigInt, 0, "BIGINT"},
    };
    auto t = Table("T");
    for (const auto& c : cases) {
        // Each case adds another column named C to the same table and reads the type text from the
        // pointer that Add returned.
        auto* col = AddColumn(*t, "C", c.type, c.size);
        EXPECT_EQ(col->GetTypeString(), c.text);
    }
    EXPECT_EQ(static_cast<int>(dbsBigInt), 10);
    // A column's getDDL is its name, its type text, and NOT NULL when Required is set.
    EXPECT_EQ(AddColumn(*t, "NOME", dbsString, 60, true)->getDDL(),
              "NOME VARCHAR(60)  CHARACTER SET ISO8859_1 NOT NULL");
}

TEST(TableStruct, FieldListsAndCachedSql) {
    auto t = Table("T");
    AddColumn(*t, "NOME", dbsString, 10);
    AddColumn(*t, "OBS", dbsTextBlob);
    // The second argument wraps the first field in Distinct(), and the prefix is joined to each
    // name with a dot. The text blob OBS is left out unless the third argument is true.
    EXPECT_EQ(t->GetFieldList("tb", true, false), "Distinct(tb.ID), tb.NOME");
    EXPECT_EQ(t->GetFieldList("", false, true), "ID, NOME, OBS");
    // The insert text stops before the values list and leaves out the text blob.
    EXPECT_EQ(t->GetInsertSQL(false), "INSERT INTO T (ID, NOME) VALUES");
    // The first text is kept whatever later calls ask.
    EXPECT_EQ(t->GetInsertSQL(true), "INSERT INTO T (ID, NOME) VALUES");
    // Unlike the insert text, the select text lists the blob column and gives the table its alias.
    EXPECT_EQ(t->GetSelectSQL("tb", true), "SELECT Distinct(tb.ID), tb.NOME, tb.OBS FROM T tb");
}

TEST(TableStruct, ConstraintsAndDDL) {
    auto t = Table("G_MUNICIPIO");
    auto* estado = AddColumn(*t, "ESTADO", dbsInteger);
    // The name is given as codIBGE, but it reads back as CODIBGE, and FindColumn finds it from
    // lower-case input.
    auto* cod = AddColumn(*t, "codIBGE", dbsString, 8);
    // The foreign key's name, key, table and referenced key are all given in lower case and all
    // come out upper case in its DDL.
    auto fk = std::make_unique<TForeignKeyStruct>();
    fk->SetParent(t.get());
    fk->SetName("nuclgmunicipioestado");
    fk->SetKeyName("estado");
    fk->SetRefTableName("g_estado");
    fk->SetRefKeyName("id");
    t->ForeignKeys->Add(std::move(fk));
    auto u = std::make_unique<TUniqueStruct>();
    u->SetParent(t.get());
    u->SetName("G_MUNICIPIOCODIBGE");
    u->SetKeyName("CODIBGE");
    t->Uniques->Add(std::move(u));
    auto idx = std::make_unique<TIndiceStruct>();
    idx->SetParent(t.get());
    idx->SetName("IX_ESTADO");
    // The index column keeps the case it was given (Estado) in the DDL, and the index name is
    // quoted, unlike the constraint names.
    idx->Column = "Estado";
    t->Indices->Add(std::move(idx));

    EXPECT_EQ(cod->GetName(), "CODIBGE");
    EXPECT_EQ(t->FindColumn("codibge"), cod);
    EXPECT_EQ(t->PrimaryKey->getDDL(), "ALTER TABLE G_MUNICIPIO ADD CONSTRAINT PK_G_MUNICIPIO PRIMARY KEY (ID);");
    EXPECT_EQ((*t->ForeignKeys)[0]->getDDL(),
              "ALTER TABLE G_MUNICIPIO ADD CONSTRAINT NUCLGMUNICIPIOESTADO FOREIGN KEY (ESTADO) REFERENCES G_ESTADO (ID);");
    EXPECT_EQ((*t->Uniques)[0]->getDDL(), "ALTER TABLE G_MUNICIPIO ADD CONSTRAINT G_MUNICIPIOCODIBGE UNIQUE (CODIBGE);");
    EXPECT_EQ((*t->Indices)[0]->getDDL(), "CREATE INDEX \"IX_ESTADO\" ON G_MUNICIPIO (Estado);");
    // FindIndexForColumn matches ESTADO against the index column Estado regardless of case.
    EXPECT_EQ(t->FindIndexForColumn("ESTADO"), (*t->Indices)[0]);
    // The sequence is GEN_ plus the table name, restarted at 0.
    EXPECT_EQ(t->GetGeneratorDDL(), "CREATE SEQUENCE GEN_G_MUNICIPIO; ALTER SEQUENCE GEN_G_MUNICIPIO RESTART WITH 0;");

    // Indexed: own flag, primary key or unique.
    EXPECT_TRUE(t->FindColumn("ID")->GetIndexed());
    // CODIBGE counts as indexed through the unique constraint, whose key is CODIBGE.
    EXPECT_TRUE(cod->GetIndexed());
    // ESTADO has an index object and a foreign key, yet reads false until its own flag is set, so
    // neither of those counts.
    EXPECT_FALSE(estado->GetIndexed());
    estado->SetIndexed(true);
    EXPECT_TRUE(estado->GetIndexed());
    EXPECT_TRUE(estado->HasForeignKeys());
    // FindConstraint compares names without regard to case: NuclGMunicipioEstado finds the stored
    // upper-case name.
    EXPECT_EQ(estado->FindConstraint("NuclGMunicipioEstado"), (*t->ForeignKeys)[0]);
    EXPECT_EQ(t->FindColumn("ID")->FindConstraint("PK_G_MUNICIPIO"), t->PrimaryKey.get());
    // FindFKForTable is case-sensitive: the reference stored as G_ESTADO is found only by
    // upper-case input.
    EXPECT_EQ(t->FindFKForTable("G_ESTADO").size(), 1u);
    EXPECT_TRUE(t->FindFKForTable("g_estado").empty());
}

TEST(TableStruct, ErrorsOfUnparentedObjects) {
    TColumnStruct loose;
    loose.SetName("X");
    // rfind(prefix, 0) returning 0 means the message starts with the prefix; the rest of the
    // message is left unchecked.
    EXPECT_EQ(ErrorOf([&] { (void)loose.GetIndexed(); }).rfind("Coluna X da tabela ", 0), 0u);
    TIndiceStruct idx;
    idx.SetName("IX");
    EXPECT_EQ(ErrorOf([&] { (void)idx.getDDL(); }).rfind("Erro ao obter DDL do índice: IX. ", 0), 0u);
    TModuleStruct m;
    // A module with nothing in it still throws Exception from getDDL.
    EXPECT_THROW((void)m.getDDL(), Exception);
}

TEST(TableStruct, ExtensionTablesJoinColumnsAndForeignKeys) {
    auto base = Table("USUARIOS");
    AddColumn(*base, "LOGIN", dbsString, 255, true);
    auto ext = Table("USUARIOS");
    ext->IsExtendedTable = true;
    AddColumn(*ext, "ESTABRESTRICTMODE", dbsEnum);
    // This Add takes a raw pointer, unlike the owning lists elsewhere, which take unique_ptr.
    base->ExtendedTables->Add(ext.get());
    std::vector<std::string> names;
    // GetAllColumns merges the base and extension columns and sorts them by name. ID exists in
    // both tables but is listed once.
    for (auto* c : base->GetAllColumns()) names.push_back(c->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"ESTABRESTRICTMODE", "ID", "LOGIN"}));
    base.reset(); // the link does not own the extension
    EXPECT_EQ(ext->GetName(), "USUARIOS");
}

TEST(TableStruct, AllDependsThisWalksOnceWithoutItself) {
    auto a = Table("A"), b = Table("B"), c = Table("C");
    // The links form A→A, A→B, B→C and C→A. The walk lists each reachable table once, in the order
    // it is reached, and never the starting table, even when the self link or the cycle leads back
    // to it.
    a->DependsThis->Add(a.get()); // self reference
    a->DependsThis->Add(b.get());
    b->DependsThis->Add(c.get());
    c->DependsThis->Add(a.get()); // cycle back
    b->ThisDepends->Add(a.get());
    auto deps = a->GetAllDependsThis();
    std::vector<std::string> names;
    for (auto* t : deps) names.push_back(t->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"B", "C"}));
    // Only b's ThisDepends list holds A here, and the name match is case-sensitive.
    EXPECT_TRUE(b->HasDependencieFrom("A"));
    EXPECT_FALSE(b->HasDependencieFrom("a"));
}

TEST(ModuleStruct, Finders) {
    TModuleStruct m;
    auto t = Table("G_ESTADO");
    // One normal table, one extended table and one procedure are added; FindTable searches both
    // table lists without regard to case.
    m.NormalTables->Add(std::move(t));
    auto ext = Table("USUARIOS");
    ext->IsExtendedTable = true;
    m.ExtendedTables->Add(std::move(ext));
    auto sp = std::make_unique<TStoredProcedure>();
    sp->SetName("split_string");
    m.Procedures->Add(std::move(sp));
    EXPECT_NE(m.FindTable("g_estado"), nullptr);
    EXPECT_NE(m.FindTable("usuarios"), nullptr);
    // The procedure is found only by its upper-case name.
    EXPECT_EQ(m.FindSP("split_string"), nullptr);
    EXPECT_NE(m.FindSP("SPLIT_STRING"), nullptr);
    // The count is 2 for the two tables; the procedure is not counted.
    EXPECT_EQ(m.getCount(), 2);
}

TEST(UDFMethod, DDLAndEquality) {
    TUDFMethod f;
    f.SetName("strlen");
    f.EntryPoint = "IB_UDF_strlen";
    f.ModuleName = "ib_udf";
    auto arg = [](int type, int size, TUDFMechanism mech) {
        auto a = std::make_unique<TUDFArgument>();
        a->FieldType = type;
        a->Size = size;
        a->Mechanism = mech;
        return a;
    };
    // The first argument becomes the RETURNS type (INTEGER here). The other two form the parameter
    // list, one per line, separated by commas.
    f.Arguments->Add(arg(8, 4, trmByValue));
    f.Arguments->Add(arg(40, 32767, trmByReference));
    f.Arguments->Add(arg(7, 2, trmByReference));
    f.ReturnMechanism = trmByValue;
    EXPECT_EQ(f.getDDL(),
              "DECLARE EXTERNAL FUNCTION STRLEN\r\n"
              "CSTRING(32767),\r\n"
              "SMALLINT\r\n"
              "RETURNS INTEGER BY VALUE\r\n"
              "ENTRY_POINT 'IB_UDF_strlen' MODULE_NAME 'ib_udf';");
    // A by-reference return drops BY VALUE. FreeIt then puts FREE_IT after the return type.
    f.ReturnMechanism = trmByReference;
    f.FreeIt = true;
    EXPECT_NE(f.getDDL().find("RETURNS INTEGER FREE_IT"), std::string::npos);

    // g copies only the entry point, module, return mechanism and FreeIt; no arguments are added
    // to its list.
    TUDFMethod g;
    g.EntryPoint = f.EntryPoint;
    g.ModuleName = f.ModuleName;
    g.ReturnMechanism = f.ReturnMechanism;
    g.FreeIt = true;
    EXPECT_FALSE(f.IsEqual(g)); // argument lists differ in length
    g.Arguments.reset();
    EXPECT_TRUE(g.IsEqual(f)); // no argument list: the four fields decide
}
