/*
 * Tests how class metadata is turned into SQL. TDataObjectInfoDB is bound to one class with
 * SetClass and then produces insert, select and update text, text-blob updates in chunks, and
 * lists of changed properties. GenerateDataBaseStruct turns a list of classes into a TModuleStruct
 * of tables, columns, keys and constraints. Naming helpers build foreign key and unique names cut
 * to 31 characters. The last tests render a module as a creation script and one class as DDL
 * parts, and check the error text raised for incomplete class attributes.
 */
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"
#include "StructFixtureClasses.hpp"
#include "dbstruct/ServerClasses.hpp"
#include "entities/ClassesGeral.hpp"

using namespace kv;
using kv::test::ErrorOf;

namespace {
// Names in the order the columns were stored, not the name order used by CREATE TABLE.
std::vector<std::string> ColumnNames(const TTableStruct& t) {
    std::vector<std::string> r;
    for (auto& c : *t.Columns) r.push_back(c->GetName());
    return r;
}

// Builds a module from the classes with nullptr as the first argument.
std::unique_ptr<TModuleStruct> Generate(std::string_view module, std::vector<TDataObjectClass> classes) {
    return TDataObjectInfoDB::GenerateDataBaseStruct(nullptr, module, classes);
}
} // namespace

TEST(ObjectSql, UserInsertSelectUpdate) {
    TDataObjectInfoDB info;
    info.SetClass(&TUser::StaticClass());
    TUser u;
    u.SetCodigo(7);
    u.UserName = "O'Brien";
    u.Nivel = 2;
    // The inner quote is doubled (O''Brien), the unset password is written as NULL, and the false
    // Inativo is written as 0.
    EXPECT_EQ(info.GenerateInsertCode(&u), "insert into USUARIOS(ID,LOGIN,NIVEL,SENHA,Inativo) values(7,'O''Brien',2,NULL,0)");
    EXPECT_EQ(info.GenerateSelectCode(7), "select ID,LOGIN,NIVEL,SENHA,Inativo from USUARIOS where ID = 7");

    TUser changed;
    changed.SetCodigo(7);
    changed.UserName = "maria";
    changed.Nivel = 2;
    changed.Inativo = true;
    // Only properties whose values differ are returned, in property order: UserName and Inativo.
    // Codigo and Nivel are equal on both objects.
    TPropertyList props = info.GetChangedProperties(&u, &changed);
    ASSERT_EQ(props.size(), 2u);
    EXPECT_EQ(props[0]->Name(), "UserName");
    EXPECT_EQ(props[1]->Name(), "Inativo");
    std::vector<std::string> cmds;
    info.GenerateUpdateCode(&changed, props, cmds);
    // True is written as -1, only the changed columns are set, and the key goes in the WHERE
    // clause.
    EXPECT_EQ(cmds, (std::vector<std::string>{"update USUARIOS set LOGIN = 'maria',Inativo = -1 where ID = 7"}));
    // An empty property list throws a std::exception with the text Lista vazia rather than
    // producing an update with no columns.
    EXPECT_EQ(ErrorOf<std::exception>([&] { info.GenerateUpdateCode(&changed, {}, cmds); }), "Lista vazia");
}

TEST(ObjectSql, BlobsAreNeitherInsertedNorSelectedAsColumns) {
    TDataObjectInfoDB info;
    info.SetClass(&TDocumento::StaticClass());
    TDocumento d;
    d.Titulo = "um titulo longo demais";
    d.Grande = 5000000000;
    // Text blobs are selected, binary blobs are not; neither is inserted.
    EXPECT_EQ(info.GenerateSelectCode(1), "select ID,TITULO,TEXTO,GRANDE from DOCUMENTO where ID = 1");
    // Titulo is cut to its 10-character column ('um titulo ', with its trailing space), and the
    // int64 Grande keeps every digit. ID is -1 because no code was set.
    EXPECT_EQ(info.GenerateInsertCode(&d), "insert into DOCUMENTO(ID,TITULO,GRANDE) values(-1,'um titulo ',5000000000)");
}

TEST(ObjectSql, TextBlobIsWrittenInChunks) {
    TDataObjectInfoDB info;
    info.SetClass(&TDocumento::StaticClass());
    const TRttiProperty* texto = info.FindProperty("Texto");
    struct Case {
        size_t size;
        std::vector<size_t> chunks;
    };
    // Data is appended in pieces of 16384 bytes. 40000 bytes give 16384, 16384 and 7232 (40000 −
    // 32768), exactly 16384 bytes give one piece, and empty data gives no command.
    const Case cases[] = {{40000, {16384, 16384, 7232}}, {16384, {16384}}, {1, {1}}, {0, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::string data(c.size, 'A');
        std::vector<std::string> cmds;
        info.SetTextBlobData(3, texto, cmds, &data);
        ASSERT_EQ(cmds.size(), c.chunks.size());
        for (size_t i = 0; i < cmds.size(); ++i) {
            const std::string head = "update DOCUMENTO set TEXTO = TEXTO || x'";
            ASSERT_EQ(cmds[i].rfind(head, 0), 0u);
            // Each byte takes two hex digits, so a command's length is the fixed head and tail
            // plus twice the piece size; each 'A' shows as 41.
            EXPECT_EQ(cmds[i].size(), head.size() + 2 * c.chunks[i] + std::string("' WHERE ID = 3").size());
            EXPECT_TRUE(cmds[i].ends_with("41' WHERE ID = 3"));
        }
    }
    std::vector<std::string> none;
    // A null data pointer adds no command.
    info.SetTextBlobData(3, texto, none, nullptr);
    EXPECT_TRUE(none.empty());

    // Bytes become two upper-case hexadecimal digits each, UTF-8 as stored.
    TDocumento d;
    d.SetCodigo(9);
    d.Texto = "ç\n";
    std::vector<std::string> cmds;
    // Updating the text blob first sets it to an empty string, then appends the hex data in a
    // second command.
    info.GenerateUpdateCode(&d, {texto}, cmds);
    EXPECT_EQ(cmds, (std::vector<std::string>{"update DOCUMENTO set TEXTO = '' where ID = 9",
                                              "update DOCUMENTO set TEXTO = TEXTO || x'C3A70A' WHERE ID = 9"}));
}

TEST(ObjectSql, ChangedCompositionsCompareKeys) {
    TDataObjectInfoDB info;
    info.SetClass(&TEstabelecimento::StaticClass());
    TEstabelecimento a, b;
    // Merged objects and streams are never reported.
    a.Endereco->Logradouro = "Rua A";
    b.DataImage = std::make_unique<TMemoryStream>("x");
    EXPECT_TRUE(info.GetChangedProperties(&a, &b).empty());
    // A composition present on one side and null on the other counts as a change.
    b.Matriz = std::make_unique<TEstabelecimento>();
    ASSERT_EQ(info.GetChangedProperties(&a, &b).size(), 1u);
    a.Matriz = std::make_unique<TEstabelecimento>();
    // Two default compositions compare equal, so no change is reported.
    EXPECT_TRUE(info.GetChangedProperties(&a, &b).empty());
    // Changing the referenced object's code makes Matriz a change again.
    b.Matriz->SetCodigo(4);
    EXPECT_EQ(info.GetChangedProperties(&a, &b)[0]->Name(), "Matriz");
}

TEST(Naming, GeneratedNames) {
    struct Case {
        const char *module, *table, *column, *prefix, *expected;
    };
    // The module gives at most its first four letters (Nucleo gives NUCL, Nuc gives NUC, an empty
    // module gives nothing). In the G_ESTABELECIMENTO case the table loses its underscore and
    // keeps only its last 14 letters, STABELECIMENTO, and the prefix Endereco does not appear.
    const Case cases[] = {
        {"Nucleo", "G_MUNICIPIO", "Estado", "", "NUCLGMUNICIPIOESTADO"},
        {"Nucleo", "G_ESTAB_USER", "IdUser", "", "NUCLGESTABUSERIDUSER"},
        {"Nucleo", "G_ESTAB_USER", "Estabelecimento", "", "NUCLGESTABUSERSTABELECIMENTO"},
        {"Nucleo", "G_ESTABELECIMENTO", "Municipio", "Endereco", "NUCLSTABELECIMENTOMUNICIPIO"},
        {"Nucleo", "G_CONTABILISTA", "Municipio", "Endereco", "NUCLCGCONTABILISTAMUNICIPIO"},
        {"Nucleo", "G_CONTAB_ESTAB", "idEstabelecimento", "", "NUCLGCONTABESTABSTABELECIMENTO"},
        // 4 + 14 + 14 characters are cut to 31.
        {"Nucleo", "G_RESPONSAVEL_ESTAB", "idEstabelecimento", "", "NUCLSPONSAVELESTABSTABELECIMENT"},
        {"Nucleo", "LOGGER", "UserId", "", "NUCLLOGGERUSERID"},
        {"Nuc", "LOGGER", "UserId", "", "NUCLOGGERUSERID"},
        {"", "LOGGER", "UserId", "", "LOGGERUSERID"},
    };
    for (const auto& c : cases) EXPECT_EQ(ForeignKeyName(c.module, c.table, c.column, c.prefix), c.expected) << c.expected;
    EXPECT_EQ(UniqueConstraintName("USUARIOS", "LOGIN"), "USUARIOSLOGIN");
    // Here the underscores are kept, and the table is cut to its first 16 characters and the
    // column to its first 15, for 31 in all.
    EXPECT_EQ(UniqueConstraintName("G_RESPONSAVEL_ESTAB", "REPRESENTANTELEGAL"), "G_RESPONSAVEL_ESREPRESENTANTELE");
}

TEST(Mapping, UserTable) {
    auto m = Generate("Nucleo", {&TUser::StaticClass()});
    ASSERT_EQ(m->NormalTables->Count(), 1u);
    TTableStruct& t = *(*m->NormalTables)[0];
    EXPECT_EQ(t.GetName(), "USUARIOS");
    EXPECT_EQ(t.SourceClass, "TUser");
    // Column names are upper case and follow property order; ID comes first as the key.
    EXPECT_EQ(ColumnNames(t), (std::vector<std::string>{"ID", "LOGIN", "NIVEL", "SENHA", "INATIVO"}));
    const TColumnStruct* id = t.FindColumn("ID");
    EXPECT_TRUE(id->Required);
    EXPECT_TRUE(id->GetIndexed());
    // LOGIN is 255 long, required, and covered by a unique constraint named from the table and the
    // column.
    EXPECT_EQ(t.FindColumn("LOGIN")->Size, 255);
    EXPECT_TRUE(t.FindColumn("LOGIN")->Required);
    EXPECT_EQ(t.FindColumn("NIVEL")->TypeData, dbsInteger);
    // A boolean property maps to dbsEnum, written as SMALLINT.
    EXPECT_EQ(t.FindColumn("INATIVO")->TypeData, dbsEnum);
    ASSERT_NE(t.FindUnique("USUARIOSLOGIN"), nullptr);
    EXPECT_EQ(t.FindUnique("USUARIOSLOGIN")->GetKeyName(), "LOGIN");
    EXPECT_EQ(t.PrimaryKey->GetName(), "PK_USUARIOS");
    EXPECT_EQ(t.PrimaryKey->GetKeyName(), "ID");
}

TEST(Mapping, ExtendingClassAddsOnlyItsOwnColumns) {
    auto m = Generate("Nucleo", {&TUser::StaticClass(), &TUserGeral::StaticClass(), &TEstabUser::StaticClass()});
    // Of the three classes only one yields an extended table. It holds ID and its single added
    // column, its DDL skips ID, and it carries no foreign keys.
    ASSERT_EQ(m->ExtendedTables->Count(), 1u);
    TTableStruct& ext = *(*m->ExtendedTables)[0];
    EXPECT_TRUE(ext.IsExtendedTable);
    EXPECT_EQ(ext.GetName(), "USUARIOS");
    EXPECT_EQ(ColumnNames(ext), (std::vector<std::string>{"ID", "ESTABRESTRICTMODE"}));
    EXPECT_EQ(ext.GetDDL(false), "ALTER TABLE USUARIOS ADD ESTABRESTRICTMODE SMALLINT;\r\n");
    EXPECT_TRUE(ext.ForeignKeys->Empty());
}

TEST(Mapping, MergedObjectsAndReferences) {
    auto m = Generate("Nucleo", {&TEstabelecimento::StaticClass()});
    TTableStruct& t = *(*m->NormalTables)[0];
    auto names = ColumnNames(t);
    // The merged address becomes columns named ENDERECO_ plus each field, and REGCOM_ columns
    // appear the same way, with no table of their own. The stream DataImage becomes a binary blob.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "ID", "NOME", "NOMEFANTASIA", "ENDERECO_LOGRADOURO", "ENDERECO_NUMERO", "ENDERECO_BAIRRO",
                         "ENDERECO_COMPLEMENTO", "ENDERECO_CEP", "ENDERECO_FONE", "ENDERECO_EMAIL", "ENDERECO_FAX",
                         "ENDERECO_SITE", "ENDERECO_MUNICIPIO", "CNPJ", "CPF", "IE", "IEST", "IM", "ATIVA",
                         "REGCOM_ORGAO", "REGCOM_TIPOORGAO", "REGCOM_NUM", "REGCOM_DATA", "MATRIZ", "INDICE",
                         "DATAIMAGE", "NUMERACAOINTERNA", "TERMOABERTURA", "TERMOENCERRAMENTO"}));
    EXPECT_EQ(m->FindTable("ENDERECO"), nullptr);
    EXPECT_FALSE(t.FindColumn("ENDERECO_MUNICIPIO")->Required);
    EXPECT_TRUE(t.FindColumn("MATRIZ")->GetIndexed());
    EXPECT_EQ(t.FindColumn("DATAIMAGE")->TypeData, dbsBinBlob);
    // The foreign keys follow column order: the address's municipality reference first, then the
    // self reference MATRIZ to G_ESTABELECIMENTO.
    ASSERT_EQ(t.ForeignKeys->Count(), 2u);
    const auto& fk0 = *(*t.ForeignKeys)[0];
    EXPECT_EQ(fk0.GetName(), "NUCLSTABELECIMENTOMUNICIPIO");
    EXPECT_EQ(fk0.GetKeyName(), "ENDERECO_MUNICIPIO");
    EXPECT_EQ(fk0.GetRefTableName(), "G_MUNICIPIO");
    const auto& fk1 = *(*t.ForeignKeys)[1];
    EXPECT_EQ(fk1.GetName(), "NUCLSTABELECIMENTOMATRIZ");
    EXPECT_EQ(fk1.GetRefTableName(), "G_ESTABELECIMENTO");

    TDataObjectInfoDB info;
    info.SetClass(&TEstabelecimento::StaticClass());
    // As with Documento, the binary blob stays out of the object's select text.
    EXPECT_EQ(info.GenerateSelectCode(1).find("DATAIMAGE"), std::string::npos);
    EXPECT_EQ(info.GenerateSelectCode(1).find("Endereco"), std::string::npos);
}

TEST(Mapping, ForeignKeyNamesOfOneModule) {
    auto m = Generate("Modulo", {&TFkTarget::StaticClass(), &TFkPedidoA::StaticClass(), &TFkPedidoB::StaticClass()});
    const TTableStruct& a = *m->FindTable("X_PEDIDO");
    const TTableStruct& b = *m->FindTable("XPEDIDO");
    ASSERT_EQ(a.ForeignKeys->Count(), 1u);
    // Module Modulo gives MODU, and X_PEDIDO loses its underscore.
    EXPECT_EQ((*a.ForeignKeys)[0]->GetName(), "MODUXPEDIDOCLIENTE");
    // The colliding name is dropped; the explicit name and the redirected table are kept.
    ASSERT_EQ(b.ForeignKeys->Count(), 2u);
    EXPECT_EQ((*b.ForeignKeys)[0]->GetName(), "FK_EXPLICITO");
    EXPECT_EQ((*b.ForeignKeys)[1]->GetName(), "MODUXPEDIDOAPELIDO");
    // The redirected reference points at table CLIENTE and column ALIAS_ID instead of ID.
    EXPECT_EQ((*b.ForeignKeys)[1]->GetRefTableName(), "CLIENTE");
    EXPECT_EQ((*b.ForeignKeys)[1]->GetRefKeyName(), "ALIAS_ID");
    // Only tables of the listed classes are built, so no DOCUMENTO table appears.
    EXPECT_EQ(m->FindTable("DOCUMENTO"), nullptr);
}

TEST(Mapping, Int64IsBigInt) {
    auto m = Generate("M", {&TDocumento::StaticClass()});
    const TTableStruct& t = *(*m->NormalTables)[0];
    EXPECT_EQ(t.FindColumn("GRANDE")->TypeData, dbsBigInt);
    EXPECT_EQ(t.FindColumn("TEXTO")->TypeData, dbsTextBlob);
    // The size 10 here is the limit that cut Titulo in the insert test.
    EXPECT_EQ(t.FindColumn("TITULO")->Size, 10);
}

TEST(Mapping, Errors) {
    // Each error starts with a header naming the class being generated, then CRLF and the detail.
    EXPECT_EQ(ErrorOf<std::exception>([] { Generate("M", {&TSemRef::StaticClass()}); }),
              "Erro na estrutura da Classe: TSemRef\r\n"
              "Falta referência a uma classe no atributo da propriedade Ref da classe : TSemRef");
    // For TKvHelp the missing attribute is reported on the inherited Codigo property and names
    // TBaseDataObject.
    EXPECT_EQ(ErrorOf<std::exception>([] { Generate("M", {&TKvHelp::StaticClass()}); }),
              "Erro na estrutura da Classe: TKvHelp\r\n"
              "Falta Atributo para a propriedade: Codigo da classe : TBaseDataObject");
    // GenerateDataBase called with no arguments throws with this message.
    EXPECT_EQ(ErrorOf<std::exception>([] { TDataObjectInfoDB::GenerateDataBase(); }), "Eu desativei esta função");
}

TEST(Mapping, CreationScript) {
    auto m = Generate("Nucleo", {&TUser::StaticClass(), &TUserGeral::StaticClass(), &TEstado::StaticClass()});
    std::string s = TDataObjectInfoDB::GenerateScriptDataBase(*m);
    // The banner carries a timestamp, so the test compares only from the source-class list onward.
    EXPECT_EQ(s.rfind("/*******SCRIPT GERADO AUTOMATICAMENTE - PARVONA INFORMATICA ********\r\nData/Hora: ", 0), 0u);
    size_t from = s.find("\r\n\r\nClasses de origem:");
    ASSERT_NE(from, std::string::npos);
    // Source classes are listed as TUser, TEstado, TUserGeral: the extending class comes last, not
    // in input order. The sections then follow a fixed order (tables with sorted columns, primary
    // keys, foreign keys, extensions, extended foreign keys, sequences), and empty sections keep
    // their headers.
    EXPECT_EQ(s.substr(from),
              "\r\n\r\nClasses de origem:\r\n"
              "  TUser(USUARIOS)\r\n"
              "  TEstado(G_ESTADO)\r\n"
              "  TUserGeral(USUARIOS)\r\n"
              "*/\r\n\r\n"
              "/****************** TABELAS ********************/\r\n"
              "CREATE TABLE USUARIOS (\r\n"
              "   ID INTEGER NOT NULL,\r\n"
              "   INATIVO SMALLINT,\r\n"
              "   LOGIN VARCHAR(255)  CHARACTER SET ISO8859_1 NOT NULL,\r\n"
              "   NIVEL INTEGER,\r\n"
              "   SENHA VARCHAR(255)  CHARACTER SET ISO8859_1\r\n"
              ");\r\n\r\n"
              "CREATE TABLE G_ESTADO (\r\n"
              "   CODUF VARCHAR(8)  CHARACTER SET ISO8859_1 NOT NULL,\r\n"
              "   ID INTEGER NOT NULL,\r\n"
              "   NOME VARCHAR(60)  CHARACTER SET ISO8859_1 NOT NULL,\r\n"
              "   SIGLA VARCHAR(2)  CHARACTER SET ISO8859_1 NOT NULL\r\n"
              ");\r\n\r\n"
              "\r\n/**************** CHAVES PRIMARIAS ********************/\r\n"
              "ALTER TABLE USUARIOS ADD CONSTRAINT PK_USUARIOS PRIMARY KEY (ID);\r\n"
              "ALTER TABLE G_ESTADO ADD CONSTRAINT PK_G_ESTADO PRIMARY KEY (ID);\r\n"
              "\r\n/**************** CHAVES ESTRANGEIRAS ********************/\r\n"
              "\r\n/****************** EXTENSÕES de TABELAS ********************/\r\n"
              "ALTER TABLE USUARIOS ADD ESTABRESTRICTMODE SMALLINT;\r\n\r\n"
              "/**************** CHAVES ESTRANGEIRAS EXTENDIDAS ********************/\r\n"
              "\r\n/**************** GERADORES ********************/\r\n"
              "CREATE SEQUENCE GEN_USUARIOS; ALTER SEQUENCE GEN_USUARIOS RESTART WITH 0;\r\n"
              "CREATE SEQUENCE GEN_G_ESTADO; ALTER SEQUENCE GEN_G_ESTADO RESTART WITH 0;\r\n");
}

TEST(ObjectDDL, SingleClassPath) {
    TDataObjectInfoDB info;
    info.SetClass(&TFkPedidoB::StaticClass());
    TObjectDDL ddl = info.GenerateObjectDDL();
    // The single-class DDL keeps property order and names no character set. Its foreign keys are
    // numbered FK_ plus the table, an underscore and a counter from 0, instead of using
    // module-based names.
    EXPECT_EQ(ddl.Table,
              "-- TFkPedidoB\r\nCREATE TABLE XPEDIDO (\r\nID INTEGER NOT NULL,\r\nCLIENTE INTEGER,\r\nALVO INTEGER,\r\n"
              "APELIDO INTEGER\r\n);");
    EXPECT_EQ(ddl.PrimaryKey, "ALTER TABLE XPEDIDO ADD CONSTRAINT PK_XPEDIDO PRIMARY KEY (ID);");
    EXPECT_EQ(ddl.ForeignKey,
              "ALTER TABLE XPEDIDO ADD CONSTRAINT FK_XPEDIDO_0 FOREIGN KEY (CLIENTE) REFERENCES CLIENTE (ID);\r\n"
              "ALTER TABLE XPEDIDO ADD CONSTRAINT FK_XPEDIDO_1 FOREIGN KEY (ALVO) REFERENCES CLIENTE (ID);\r\n"
              "ALTER TABLE XPEDIDO ADD CONSTRAINT FK_XPEDIDO_2 FOREIGN KEY (APELIDO) REFERENCES CLIENTE (ALIAS_ID);");
    // All joins the table and primary key with one CRLF, then leaves a blank line before the
    // foreign keys.
    EXPECT_EQ(ddl.All(), ddl.Table + "\r\n" + ddl.PrimaryKey + "\r\n\r\n" + ddl.ForeignKey);

    // A required key is NOT NULL once.
    TDataObjectInfoDB contab;
    contab.SetClass(&TContabilista::StaticClass());
    std::vector<std::string> defs;
    contab.GenerateFieldDefs(defs, false, "");
    // Every definition ends with a comma, and names keep the property's case (Nome); Nome is
    // VARCHAR(128) with no character set.
    EXPECT_EQ(defs[0], "ID INTEGER NOT NULL,");
    EXPECT_EQ(defs[1], "Nome VARCHAR(128) NOT NULL,");
    EXPECT_EQ(defs.back(), "Endereco_Municipio INTEGER,");
    // With nullptr the create code has column lines without commas or NOT NULL.
    EXPECT_EQ(info.GenerateCreateCode(nullptr),
              "CREATE TABLE XPEDIDO (\r\nID INTEGER\r\nCLIENTE INTEGER\r\nALVO INTEGER\r\nAPELIDO INTEGER\r\n);");
}
