/*
 * Exercises the object persistence functions against the PersistDb fixture's database: inserting,
 * reading, updating and deleting object graphs with merged objects and child lists, the SQL form
 * of stored values, text and binary blobs, condition queries, readers and catalogue lookups. Each
 * test runs its steps through Tx calls and checks results two ways: on the objects read back, and
 * through Scalar queries on the raw columns. Read narrows GetDataObject's base-class pointer to
 * the class asked for, so the tests can reach that class's fields directly.
 */
#include "KvTestSupport.hpp"
#include "PersistTestBase.hpp"

using namespace kv;
using namespace kv::test;

namespace {

using Persist = PersistDb;

// Ownership moves from GetDataObject's pointer into a unique_ptr<T>. The static_cast relies on the
// class passed in being T's own.
template <class T>
std::unique_ptr<T> Read(db::TFbTransaction& t, int id) {
    auto o = GetDataObject(t, id, &T::StaticClass());
    return std::unique_ptr<T>(static_cast<T*>(o.release()));
}

TEST_F(Persist, EstablishmentWithMergedAddressAndChildLists) {
    auto e = NewEstab("Comércio Ávila");
    e->RegCom->Orgao = "Junta";
    e->Responsaveis->Add(Responsavel("Bruno"));
    int id = Tx([&](auto& t) { return int(InsertDataObject(t, e.get(), true)); });
    EXPECT_EQ(id, 1); // from GEN_G_ESTABELECIMENTO
    // The merged address takes its host's key, and each list item records the establishment's key
    // in idEstabelecimento.
    EXPECT_EQ(e->Endereco->GetCodigo(), id);
    for (const auto& r : *e->Responsaveis) EXPECT_EQ(r->idEstabelecimento, id);
    // The merged objects live in the establishment's row; unset values stay null there.
    EXPECT_EQ(Scalar("select ENDERECO_LOGRADOURO from G_ESTABELECIMENTO"), "Rua São João");
    EXPECT_EQ(Scalar("select ENDERECO_MUNICIPIO from G_ESTABELECIMENTO"), "1");
    EXPECT_EQ(Scalar("select REGCOM_TIPOORGAO from G_ESTABELECIMENTO"), "<null>");
    // True is stored as -1 in ATIVA; MATRIZ is null because no parent establishment was set.
    EXPECT_EQ(Scalar("select ATIVA from G_ESTABELECIMENTO"), "-1");
    EXPECT_EQ(Scalar("select MATRIZ from G_ESTABELECIMENTO"), "<null>");
    // Two rows: the item NewEstab supplies, read back at index 0, and Bruno at index 1.
    EXPECT_EQ(Scalar("select count(*) from G_RESPONSAVEL_ESTAB where IDESTABELECIMENTO = 1"), "2");

    Tx([&](auto& t) {
        auto got = Read<TEstabelecimento>(t, id);
        EXPECT_EQ(got->Nome, "Comércio Ávila");
        EXPECT_EQ(got->Endereco->Logradouro, "Rua São João");
        EXPECT_EQ(got->Endereco->GetCodigo(), id);
        ASSERT_TRUE(got->Endereco->Municipio);
        EXPECT_EQ(got->Endereco->Municipio->Nome, "São Paulo");
        EXPECT_EQ(got->Endereco->Municipio->Estado->Sigla, "SP");
        EXPECT_EQ(got->RegCom->Orgao, "Junta");
        EXPECT_TRUE(got->Ativa);
        EXPECT_FALSE(got->Matriz);
        ASSERT_EQ(got->Responsaveis->Count(), 2u);
        EXPECT_EQ((*got->Responsaveis)[1]->Nome, "Bruno");
        EXPECT_TRUE((*got->Responsaveis)[1]->AssinaDoc);
        // Items that are read back point to the establishment that was read as their parent.
        EXPECT_EQ((*got->Responsaveis)[1]->GetParent(), got.get());
        EXPECT_EQ(got->Contabilistas->Count(), 0u);
    });

    // Update: a changed column, a removed item, a changed item, a new item, a changed merged column.
    e->NomeFantasia = "Ávila";
    e->Endereco->Bairro = "Centro";
    // Removing index 0 drops the item from NewEstab (the 'Ana' row checked below), so Bruno moves
    // to index 0 and is the one that gets the new Funcao.
    e->Responsaveis->Delete(0);
    (*e->Responsaveis)[0]->Funcao = "Gerente";
    e->Responsaveis->Add(Responsavel("Carla"));
    Tx([&](auto& t) { UpdateDataObject(t, e.get()); });
    // The added item, Carla, receives a key during the update.
    EXPECT_GT((*e->Responsaveis)[1]->GetCodigo(), 0);
    Tx([&](auto& t) {
        auto got = Read<TEstabelecimento>(t, id);
        EXPECT_EQ(got->NomeFantasia, "Ávila");
        EXPECT_EQ(got->Endereco->Bairro, "Centro");
        EXPECT_EQ(got->Endereco->Logradouro, "Rua São João");
        ASSERT_EQ(got->Responsaveis->Count(), 2u);
        EXPECT_EQ((*got->Responsaveis)[0]->Nome, "Bruno");
        EXPECT_EQ((*got->Responsaveis)[0]->Funcao, "Gerente");
        EXPECT_EQ((*got->Responsaveis)[1]->Nome, "Carla");
    });
    // The removed item's row is deleted, not just unlinked from its establishment.
    EXPECT_EQ(Scalar("select count(*) from G_RESPONSAVEL_ESTAB where NOME = 'Ana'"), "0");

    // An object without a key runs no UPDATE of its own but still stores its lists.
    TEstabelecimento keyless;
    // With -1 as its key the object runs no UPDATE, yet its list item is still inserted, with a
    // null IDESTABELECIMENTO.
    keyless.SetCodigo(-1);
    keyless.Nome = "Nunca gravado";
    keyless.Responsaveis->Add(Responsavel("Órfão"));
    Tx([&](auto& t) { UpdateDataObject(t, &keyless); });
    EXPECT_EQ(Scalar("select count(*) from G_ESTABELECIMENTO where NOME = 'Nunca gravado'"), "0");
    EXPECT_EQ(Scalar("select IDESTABELECIMENTO from G_RESPONSAVEL_ESTAB where NOME = 'Órfão'"), "<null>");

    // Deleting the establishment also removes the rows of its linked items; reading it again then
    // raises EObjectNotFound.
    Tx([&](auto& t) { DeleteDataObject(t, id, &TEstabelecimento::StaticClass()); });
    EXPECT_EQ(Scalar("select count(*) from G_ESTABELECIMENTO"), "0");
    EXPECT_EQ(Scalar("select count(*) from G_RESPONSAVEL_ESTAB where IDESTABELECIMENTO is not null"), "0");
    Tx([&](auto& t) {
        EXPECT_THROW(GetDataObject(t, id, &TEstabelecimento::StaticClass()), EObjectNotFound);
    });
}

TEST_F(Persist, AccountantListItemsKeepTheirOwnMergedAddress) {
    auto c = std::make_unique<TContabilista>();
    c->Nome = "Dora";
    c->Endereco->Logradouro = "Av. Paulista";
    int cid = Tx([&](auto& t) { return int(InsertDataObject(t, c.get(), true)); });
    auto e = NewEstab("Loja");
    auto link = std::make_unique<TContabilistaEstabelecimento>();
    // The linked accountant is given by its key only; reading back loads the whole accountant,
    // including its own merged address from G_CONTABILISTA.
    link->Contabilista = std::make_unique<TContabilista>();
    link->Contabilista->SetCodigo(cid);
    link->DataInicio = 45000;
    e->Contabilistas->Add(std::move(link));
    int id = Tx([&](auto& t) { return int(InsertDataObject(t, e.get(), true)); });
    Tx([&](auto& t) {
        auto got = Read<TEstabelecimento>(t, id);
        ASSERT_EQ(got->Contabilistas->Count(), 1u);
        auto* item = (*got->Contabilistas)[0];
        EXPECT_EQ(item->DataInicio, 45000);
        ASSERT_TRUE(item->Contabilista);
        EXPECT_EQ(item->Contabilista->Endereco->Logradouro, "Av. Paulista");
        EXPECT_EQ(got->Endereco->Logradouro, "Rua São João");
    });
    // The same merged class under two hosts: two cache entries.
    EXPECT_EQ(GetObjectInfoDB(&TEndereco::StaticClass(), &TContabilista::StaticClass(), "ENDERECO").GetTableName(),
              "G_CONTABILISTA");
    // The object info is looked up by merged class, host class and property name, so the same
    // TEndereco resolves to each host's own table.
    EXPECT_EQ(GetObjectInfoDB(&TEndereco::StaticClass(), &TEstabelecimento::StaticClass(), "ENDERECO").GetTableName(),
              "G_ESTABELECIMENTO");
}

TEST_F(Persist, TextBlobOver16KiBKeepsUtf8) {
    std::string text;
    while (text.size() < 40000) text += "Ação de graças: pão, maçã e café à vontade €“”– 日本語 😀. ";
    // The text is over 40000 bytes of multibyte UTF-8, well past 16 KiB.
    auto f = std::make_unique<TFilialTeste>();
    f->Nome = "Filial";
    f->Observacao = text;
    int id = Tx([&](auto& t) { return int(InsertDataObject(t, f.get(), true)); });
    Tx([&](auto& t) {
        EXPECT_EQ(Read<TFilialTeste>(t, id)->Observacao, text);
        auto rs = db::TFbStatement::Query(t, "select OBSERVACAO from T_FILIAL");
        ASSERT_TRUE(rs->Next());
        // AsBlob gives the raw stored bytes, so equality shows the text was stored as UTF-8
        // unchanged.
        EXPECT_EQ(rs->AsBlob(0), text); // the stored bytes are UTF-8
    });
    // octet_length counts bytes, as std::string::size does.
    EXPECT_EQ(Scalar("select octet_length(OBSERVACAO) from T_FILIAL"), std::to_string(text.size()));
    // Only the blob changes; an empty text leaves an empty, not null, column.
    f->Observacao = "curto é";
    Tx([&](auto& t) { UpdateDataObject(t, f.get()); });
    Tx([&](auto& t) { EXPECT_EQ(Read<TFilialTeste>(t, id)->Observacao, "curto é"); });
    // After clearing, the column holds length 0; a null would show as "<null>" in Scalar.
    f->Observacao.clear();
    Tx([&](auto& t) { UpdateDataObject(t, f.get()); });
    EXPECT_EQ(Scalar("select char_length(OBSERVACAO) from T_FILIAL"), "0");
}

TEST_F(Persist, StoredValuesMatchTheirSqlLiterals) {
    auto f = std::make_unique<TFilialTeste>();
    // Ten copies of the 8-character "D'Ávila " make 80 characters. Keeping 60 gives 7 whole copies
    // (56) plus "D'Áv" (4), as the NOME case below expects.
    for (int i = 0; i < 10; ++i) f->Nome += "D'Ávila ";  // cut to 60 characters, not bytes, quotes kept
    f->Valor = 1.23456789;                          // four decimals
    f->Abertura = 45000.9;                          // the date alone
    f->DataAlterReg = 45000.5 + 1.4006 / 86400;     // to the millisecond
    f->UserId = -1;                                 // no user: null
    f->SetCodigo(7);                                // a given key is used as it is
    Tx([&](auto& t) { InsertDataObject(t, f.get(), true); });
    struct Case { const char* column; const char* stored; };
    // Columns with a null expectation are not checked as SQL text; they are checked through the
    // object read back below.
    const Case cases[] = {
        {"char_length(NOME)", "60"},
        {"NOME", "D'Ávila D'Ávila D'Ávila D'Ávila D'Ávila D'Ávila D'Ávila D'Áv"},
        {"VALOR", "1.2346"},
        {"ABERTURA", nullptr},
        {"USERID", "<null>"},
        {"DATAALTERREG", nullptr},
        {"ENDERECO_NUMERO", "<null>"},
        {"ID", "7"},
    };
    for (const auto& c : cases) {
        if (c.stored) {
            EXPECT_EQ(Scalar(std::string("select ") + c.column + " from T_FILIAL"), c.stored) << c.column;
        }
    }
    Tx([&](auto& t) {
        auto got = Read<TFilialTeste>(t, 7);
        // 45000.9 was stored as a date only, so the fraction of the day is gone.
        EXPECT_DOUBLE_EQ(got->Abertura, 45000);
        // 1.4006 seconds comes back as 1.401: the time is kept to the millisecond.
        EXPECT_NEAR(got->DataAlterReg, 45000.5 + 1.401 / 86400, 1e-9);
        EXPECT_EQ(got->UserId, -1);
        // The key 7 was given by hand, yet the next generated key is 8.
        EXPECT_EQ(Novocodigo(t, "T_FILIAL"), 8); // the generator moved past the given key
    });
}

TEST_F(Persist, ReferenceCyclesAreReadOnce) {
    auto a = NewEstab("Matriz");
    int id = Tx([&](auto& t) { return int(InsertDataObject(t, a.get(), true)); });
    auto b = NewEstab("Filial");
    b->Matriz = std::make_unique<TEstabelecimento>();
    b->Matriz->SetCodigo(id);
    int bid = Tx([&](auto& t) { return int(InsertDataObject(t, b.get(), true)); });
    // Links a to b and b back to a, making a two-step cycle.
    db.Conn().ExecuteImmediate("update G_ESTABELECIMENTO set MATRIZ = " + std::to_string(bid) + " where ID = " +
                               std::to_string(id)); // a -> b -> a
    // Row 50 names itself as its own MATRIZ.
    db.Conn().ExecuteImmediate("insert into G_ESTABELECIMENTO(ID,NOME,MATRIZ) values(50,'Própria',50)");
    Tx([&](auto& t) {
        auto self = Read<TEstabelecimento>(t, 50);
        ASSERT_TRUE(self->Matriz);
        EXPECT_EQ(self->Matriz->GetCodigo(), 50);
        // The self reference is filled once: the inner object has key 50 but an empty Matriz, so
        // reading stops at the first repeated key.
        EXPECT_FALSE(self->Matriz->Matriz);
        auto got = Read<TEstabelecimento>(t, id);
        ASSERT_TRUE(got->Matriz);
        EXPECT_EQ(got->Matriz->Nome, "Filial");
        ASSERT_TRUE(got->Matriz->Matriz);
        EXPECT_EQ(got->Matriz->Matriz->GetCodigo(), id);
        // The walk goes a, then b, then a copy of a with key id whose Matriz is empty.
        EXPECT_FALSE(got->Matriz->Matriz->Matriz);
    });
}

TEST_F(Persist, ConditionsSelectObjectsAndFailuresRaise) {
    for (const char* nome : {"D'Ávila Ltda", "Casa Verde", "Casa Azul"})
        Tx([&](auto& t) { InsertDataObject(t, NewEstab(nome).get(), true); });
    struct Case { const char* condition; std::vector<std::string> names; };
    // Keys are 1 to 3 in insertion order, so "Codigo = 1" selects D'Ávila. Conditions use property
    // names, 'casa azul' matches nothing, and an empty condition returns every object, in key
    // order.
    const Case cases[] = {
        {"Nome = 'D''Ávila Ltda'", {"D'Ávila Ltda"}},
        {"Nome STARTING 'Casa' AND Ativa = -1", {"Casa Verde", "Casa Azul"}},
        {"Nome = 'Casa Azul' OR Codigo = 1", {"D'Ávila Ltda", "Casa Azul"}},
        {"Nome = 'casa azul'", {}},
        {"", {"D'Ávila Ltda", "Casa Verde", "Casa Azul"}},
    };
    Tx([&](auto& t) {
        for (const auto& c : cases) {
            auto objs = GetDataObjectByCondition(t, &TEstabelecimento::StaticClass(), c.condition);
            std::vector<std::string> names;
            for (auto& o : objs) names.push_back(static_cast<TEstabelecimento*>(o.get())->Nome);
            EXPECT_EQ(names, c.names) << c.condition;
            // GetCount must agree with the number of objects returned for the same condition.
            EXPECT_EQ(GetCount(t, &TEstabelecimento::StaticClass(), c.condition), int(c.names.size())) << c.condition;
        }
        // Each of these is rejected by both functions: an OR 1=1, a trailing semicolon, an
        // unclosed quote and an unknown property.
        for (const char* bad : {"Nome = 'x' OR 1=1", "Indice = 1 ;", "Nome = 'x", "Apelido = 1"}) {
            EXPECT_THROW(GetDataObjectByCondition(t, &TEstabelecimento::StaticClass(), bad), Exception) << bad;
            EXPECT_THROW(GetCount(t, &TEstabelecimento::StaticClass(), bad), Exception) << bad;
        }
    });
}

TEST_F(Persist, AnyReaderWithTheRowFillsAnObject) {
    int id = Tx([&](auto& t) { return int(InsertDataObject(t, NewEstab("Leitor").get(), true)); });
    Tx([&](auto& t) {
        // GetReader runs plain SQL. ReaderToObject then fills e from the current row using the
        // class's info, loading the merged address and the list too (the one item from NewEstab).
        auto rs = GetReader(t, "select * from G_ESTABELECIMENTO where ID = " + std::to_string(id));
        ASSERT_TRUE(rs->Next());
        TEstabelecimento e;
        e.SetCodigo(id);
        ReaderToObject(t, *rs, GetObjectInfoDB(&TEstabelecimento::StaticClass()), true, &e);
        EXPECT_EQ(e.Nome, "Leitor");
        EXPECT_EQ(e.Endereco->Logradouro, "Rua São João");
        EXPECT_EQ(e.Responsaveis->Count(), 1u);
        // This reader lacks the NomeFantasia column, so filling fails with a message naming the
        // field and the class.
        auto narrow = GetReader(t, "select ID, NOME from G_ESTABELECIMENTO");
        ASSERT_TRUE(narrow->Next());
        EXPECT_EQ(
            ErrorOf([&] { ReaderToObject(t, *narrow, GetObjectInfoDB(&TEstabelecimento::StaticClass()), true, &e); }),
            "Campo \"NomeFantasia\" não encontrado no reader. Classe \"TEstabelecimento\"");
    });
}

TEST_F(Persist, BlobTransfer) {
    int id = Tx([&](auto& t) { return int(InsertDataObject(t, NewEstab("Imagem").get(), true)); });
    auto* cls = &TEstabelecimento::StaticClass();
    // 20000 bytes of one non-text byte value.
    TMemoryStream image(std::string(20000, '\x89'));
    SetBlobData(db.Conn(), id, "DataImage", &image, cls);
    Tx([&](auto& t) {
        auto got = GetBlobData(t, id, "DataImage", cls);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->Data, image.Data);
        // Reading the blob of a missing row gives an empty result instead of raising; writing to
        // one raises, as the cases below show.
        EXPECT_FALSE(GetBlobData(t, id + 1, "DataImage", cls));
    });
    // A null stream stores empty data, which reads back as "".
    SetBlobData(db.Conn(), id, "DataImage", nullptr, cls);
    Tx([&](auto& t) { EXPECT_EQ(GetBlobData(t, id, "DataImage", cls)->Data, ""); });

    struct Case { int id; const char* prop; const char* message; };
    // id is 1 here, so id + 1 gives the "ID: 2" in the first message.
    const Case cases[] = {
        {id + 1, "DataImage", "Objeto inexistente no repositório. ID: 2. Classe: TEstabelecimento"},
        {id, "Nome", "Propriedade Nome não é um blob na classe ClassesGeral.TEstabelecimento"},
        {id, "Foto", "Propriedade Foto não encontrada na classe ClassesGeral.TEstabelecimento"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { SetBlobData(db.Conn(), c.id, c.prop, &image, cls); }), c.message) << c.prop;
    }
    // The failed calls left the row's NOME as it was.
    EXPECT_EQ(Scalar("select NOME from G_ESTABELECIMENTO"), "Imagem");
}

TEST_F(Persist, CatalogueQueries) {
    Tx([&](auto& t) {
        // Table, column and generator names match regardless of case.
        EXPECT_TRUE(TableExists(t, "g_estabelecimento"));
        EXPECT_FALSE(TableExists(t, "G_NADA"));
        EXPECT_TRUE(ColumnExists(t, "G_ESTABELECIMENTO", "endereco_cep"));
        EXPECT_FALSE(ColumnExists(t, "G_ESTABELECIMENTO", "CEP"));
        EXPECT_TRUE(GeneratorExists(t, "gen_t_filial"));
        EXPECT_FALSE(TriggerExists(t, "TR_NADA"));
        EXPECT_FALSE(StoredProcedureExists(t, "SP_NADA"));
        EXPECT_EQ(GetPrimaryKey(t, "T_FILIAL"), "ID");
        EXPECT_EQ(GetPrimaryKey(t, "G_NADA"), "");
        EXPECT_EQ(GetFieldLength(t, "T_FILIAL", "NOME"), 60);
        EXPECT_EQ(GetFieldLength(t, "T_FILIAL", "NADA"), 0);
        EXPECT_EQ(ErrorOf([&] { CheckTableExist(t, "G_NADA"); }), "Tabela inexistente: G_NADA");
        // Each call advances the generator: 1, then 2, on the test's untouched T_FILIAL generator.
        EXPECT_EQ(Novocodigo(t, "T_FILIAL"), 1);
        EXPECT_EQ(Novocodigo(t, "T_FILIAL"), 2);
        EXPECT_THROW(Novocodigo(t, "G_NADA"), Exception);
        TFieldValue v;
        GetValueFromField(t, 1, "G_MUNICIPIO", v, "NOME");
        EXPECT_EQ(std::get<std::string>(v), "São Paulo");
        // The second form returns a bool, and here holds the value as int64_t.
        EXPECT_TRUE(GetValueFromField2(t, 1, "G_MUNICIPIO", v, "ESTADO"));
        EXPECT_EQ(std::get<int64_t>(v), 1);
        // A field name carrying "; drop" is rejected.
        EXPECT_THROW(GetValueFromField(t, 1, "G_MUNICIPIO", v, "NOME; drop"), Exception);
        std::string err = ErrorOf([&] { GetReader(t, "select * from G_NADA"); });
        // rfind with position 0 is a starts-with check; the server's text follows the CRLF.
        EXPECT_EQ(err.rfind("Sentença inválida: select * from G_NADA\r\n", 0), 0u) << err;
    });
}

} // namespace
