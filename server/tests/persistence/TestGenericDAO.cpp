/*
 * Tests TGenericDAO against the PersistDb database: audit stamps, deletes blocked by references,
 * progress and cancel messages, GetNextID navigation, value-conversion limits, generated keys,
 * refusals and rollbacks. TRecorder plays a client that logs titles and positions and cancels by
 * its answer to a "go" message. TGivesUp cancels through the callback's separate check. Both are
 * attached with SetCallBack, which stays in force for later calls until it is replaced.
 */
#include <boost/json.hpp>

#include <functional>

#include "PersistTestBase.hpp"
#include "persistence/GenericDAO.hpp"
#include "services/KvDateUtils.hpp"
#include "KvTestSupport.hpp"

#include <cmath>
#include <limits>

using namespace kv;
using namespace kv::test;
using kv::test::ErrorOf;

namespace {

// Records what the DAO sends to the waiting client; answers true (cancel) at a given position.
struct TRecorder {
    std::vector<std::string> Titles;
    std::vector<int> Positions;
    int CancelAt = -1;
    TKvCallback Callback{[this](const boost::json::value& v) -> boost::json::value {
        const auto& o = v.as_object();
        const auto& fields = o.at("fields").as_object();
        std::string type(o.at("type").as_string());
        if (type == "ClassesIstrel.TWaitScreenCommandTitle") Titles.emplace_back(fields.at("FTitle").as_string());
        if (type == "ClassesIstrel.TWaitScreenCommandGo") {
            Positions.push_back(int(fields.at("FValue").as_int64()));
            // The position is recorded before the check, so the cancelled position is the last one
            // in Positions.
            if (Positions.back() == CancelAt) return true;
        }
        return false;
    }};
};

// A client that gives up its call after a number of the server's checks.
struct TGivesUp {
    int After;
    int Checks = 0;
    // Checks counts the polls, and the answer turns true once it exceeds After. For example, After
    // = 2 gives false, false, then true on the third poll.
    TKvCallback Callback{[](const boost::json::value&) -> boost::json::value { return false; },
                         [this] { return ++Checks > After; }};
};

class Dao : public PersistDb {
protected:
    // A matriz above 0 sets a parent reference that holds only its key. The default of -1 means no
    // parent. Returns the key Insert assigned.
    int AddEstab(const std::string& nome, int matriz = -1) {
        auto e = NewEstab(nome);
        if (matriz > 0) {
            e->Matriz = std::make_unique<TEstabelecimento>();
            e->Matriz->SetCodigo(matriz);
        }
        return dao.Insert(e.get());
    }
    std::string Count(const std::string& table) { return Scalar("select count(*) from " + table); }

    TGenericDAO dao{&db.Conn()};
    TEstabelecimento* const none = nullptr;
    TDataObjectClass estab = &TEstabelecimento::StaticClass();
};

TEST_F(Dao, AuditStampsFollowTheUser) {
    TUser user;
    user.UserName = "maria";
    int uid = dao.Insert(&user);
    TFilialTeste f;
    f.Nome = "Sem usuário";
    dao.Insert(&f);
    // With no user set, Insert leaves UserId at -1 and both stamps at 0.
    EXPECT_EQ(f.UserId, -1);
    EXPECT_EQ(f.DataCriacaoReg, 0);
    EXPECT_EQ(f.DataAlterReg, 0);

    // Once a user is set, Insert stamps the user's key and both times, with the change time not
    // before the creation time.
    dao.SetUser(&user);
    TFilialTeste g;
    g.Nome = "Com usuário";
    int id = dao.Insert(&g);
    EXPECT_EQ(g.UserId, uid);
    EXPECT_GT(g.DataCriacaoReg, 40000);
    EXPECT_GE(g.DataAlterReg, g.DataCriacaoReg);
    const double created = g.DataCriacaoReg;
    // Both fields are spoiled before Update. Update must put back the user and a new change time,
    // and leave the creation time as it was.
    g.DataAlterReg = 1;
    g.UserId = -1;
    dao.Update(&g);
    EXPECT_EQ(g.UserId, uid);
    EXPECT_EQ(g.DataCriacaoReg, created);
    EXPECT_GT(g.DataAlterReg, 40000);
    auto back = dao.Get(id, &TFilialTeste::StaticClass());
    auto* stored = static_cast<TFilialTeste*>(back.get());
    EXPECT_EQ(stored->UserId, uid);
    // Stamps are fractions of a day, so the tolerance of 1/86400 is one second after a round trip
    // through the database.
    EXPECT_NEAR(stored->DataCriacaoReg, created, 1.0 / 86400);
    EXPECT_NEAR(stored->DataAlterReg, g.DataAlterReg, 1.0 / 86400);
}

TEST_F(Dao, DeleteArrayKeepsBlockedRecordsAndTheirChildren) {
    int a = AddEstab("A"), b = AddEstab("B"), c = AddEstab("C");
    // The branch refers to B, so B cannot be deleted.
    AddEstab("Filial de B", b);
    dao.SetCallBack(nullptr);
    EXPECT_EQ(ErrorOf([&] {
                  // A and C are deleted, and only B stays. The message counts 1 of 3, and B's
                  // responsible row stays with it, so 2 establishments and 2 responsibles remain.
                  dao.DeleteArray({a, b, c}, estab);
              }),
              "1 de 3 registros não foram excluídos por estarem vinculados a outros registros");
    EXPECT_EQ(Count("G_ESTABELECIMENTO"), "2");
    EXPECT_EQ(Scalar("select count(*) from G_RESPONSAVEL_ESTAB where IDESTABELECIMENTO = " + std::to_string(b)), "1");
    EXPECT_EQ(Count("G_RESPONSAVEL_ESTAB"), "2"); // B's and its branch's

    // When every key is blocked the message differs, and a single Delete has its own message.
    EXPECT_EQ(ErrorOf([&] { dao.DeleteArray({b}, estab); }),
              "Não é possível excluir. Os registros selecionados estão vinculados a outros registros");
    EXPECT_EQ(ErrorOf([&] { dao.Delete(b, estab); }),
              "O registro está associado a outro registro. Não é possível sua exclusão");
    EXPECT_EQ(Count("G_RESPONSAVEL_ESTAB"), "2");
    // An empty key list returns without throwing.
    dao.DeleteArray({}, estab);
}

TEST_F(Dao, DeleteProgressAndCancel) {
    std::vector<TPrimaryKey> ids;
    for (int i = 0; i < 12; ++i) ids.push_back(AddEstab("E" + std::to_string(i)));
    struct Case { size_t keys; std::vector<int> positions; };
    // For 4 keys each key adds 25. For 3 keys the positions are 33, 66 and 100 because fractions
    // are dropped. The 4-key batch cancels at 50, and both counts stay at 12, so the whole
    // DeleteArray was rolled back. The 3-key batch then deletes the first three keys.
    const Case cases[] = {{4, {25, 50, 75, 100}}, {3, {33, 66, 100}}};
    for (const auto& c : cases) {
        TRecorder rec;
        rec.CancelAt = 50; // the first batch is cancelled halfway and rolled back
        dao.SetCallBack(&rec.Callback);
        std::vector<TPrimaryKey> batch(ids.begin(), ids.begin() + std::ptrdiff_t(c.keys));
        if (c.keys == 4) {
            EXPECT_THROW(dao.DeleteArray(batch, estab), EAbort);
            EXPECT_EQ(rec.Positions, (std::vector<int>{25, 50}));
            EXPECT_EQ(Count("G_ESTABELECIMENTO"), "12");
            EXPECT_EQ(Count("G_RESPONSAVEL_ESTAB"), "12");
            continue;
        }
        dao.DeleteArray(batch, estab);
        EXPECT_EQ(rec.Titles, std::vector<std::string>{"Excluindo..."});
        EXPECT_EQ(rec.Positions, c.positions);
    }
    TRecorder rec;
    dao.SetCallBack(&rec.Callback);
    // ids[3..11] are nine keys, and three more make twelve.
    std::vector<TPrimaryKey> rest(ids.begin() + 3, ids.end());
    rest.push_back(AddEstab("E12"));
    rest.push_back(AddEstab("E13"));
    rest.push_back(AddEstab("E14")); // twelve keys: 100/12 added twelve times ends at 99
    dao.DeleteArray(rest, estab);
    EXPECT_EQ(rec.Positions.back(), 99);
    EXPECT_EQ(Count("G_ESTABELECIMENTO"), "0");

    TRecorder single;
    // A single Delete reports position 0 first, so cancelling there keeps the record.
    single.CancelAt = 0;
    dao.SetCallBack(&single.Callback);
    int id = AddEstab("Fica");
    EXPECT_THROW(dao.Delete(id, estab), EAbort);
    EXPECT_EQ(single.Titles, std::vector<std::string>{"Excluindo..."});
    EXPECT_EQ(Count("G_ESTABELECIMENTO"), "1");
}

TEST_F(Dao, ACancelledCallStopsAtTheNextRowOrKey) {
    std::vector<TPrimaryKey> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(AddEstab("C" + std::to_string(i)));
    struct Case {
        const char* Name;
        std::function<void()> Run;
    } cases[] = {
        {"GetByCondition", [&] { dao.GetByCondition(estab, ""); }},
        {"GetStrList", [&] { dao.GetStrList(estab, "Nome", ""); }},
        {"DeleteArray", [&] { dao.DeleteArray(ids, estab); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case polls once per row or key. The third poll cancels even though there are six,
        // and nothing is deleted.
        TGivesUp client{2};
        dao.SetCallBack(&client.Callback);
        EXPECT_THROW(c.Run(), EAbort);
        EXPECT_EQ(client.Checks, 3);   // the third row or key, not the last
        EXPECT_EQ(Count("G_ESTABELECIMENTO"), "6");
    }
    dao.SetCallBack(nullptr);
}

TEST_F(Dao, GetNextIdKinds) {
    // An empty table gives 0 whatever the kind.
    EXPECT_EQ(dao.GetNextID(5, estab, 0, ""), 0); // empty table
    for (const char* n : {"A", "B", "C", "D"}) AddEstab(n); // keys 1..4
    struct Case { int current, tipo; const char* condition; int expected; };
    // With keys 1 to 4, kind 0 gives the smallest key, kind 3 the largest, kind 1 the nearest key
    // below current and kind 2 the nearest above. 0 means no such key, such as below 1 or above 4.
    // The condition filters candidates: {1, 2, "Nome <> 'B'"} skips key 2 and gives 3.
    const Case cases[] = {
        {3, 0, "", 1}, {3, 1, "", 2}, {3, 2, "", 4}, {3, 3, "", 4},
        {1, 1, "", 0}, {4, 2, "", 0},
        {1, 2, "Nome <> 'B'", 3}, {4, 1, "Nome IN ('A','B')", 2}, {2, 0, "Nome = 'C'", 3},
        // An OR stays inside the key range.
        {3, 1, "Nome = 'A' OR Nome = 'D'", 1}, {2, 2, "Nome = 'A' OR Nome = 'B'", 0},
        {4, 0, "Nome = 'C' OR Nome = 'D'", 3}, {1, 3, "Nome = 'A' OR Nome = 'B'", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dao.GetNextID(c.current, estab, c.tipo, c.condition), c.expected) << c.tipo << " " << c.condition;
    // A kind outside 0 to 3 throws, and so does a refused condition.
    EXPECT_THROW(dao.GetNextID(1, estab, 4, ""), Exception);
    EXPECT_THROW(dao.GetNextID(1, estab, 2, "Nome = 'A' OR 1=1"), Exception);
}

TEST_F(Dao, MoneyComesBackExactOrIsRefused) {
    const int64_t kMax = INT64_MAX;
    // Raw ten-thousandths; a DOUBLE column holds the first ones exactly, the others are refused.
    struct Case { int64_t raw; bool stored; };
    const Case cases[] = {
        {0, true}, {1, true}, {-1, true}, {9007199254740991, true}, {-150250, true},
        {12345678901234567, false}, {kMax, false}, {-kMax, false},
    };
    for (const auto& c : cases) {
        TValoresTeste v;
        // FromRaw sets the ten-thousandths directly, with no conversion through double.
        v.Preco = Currency::FromRaw(c.raw);
        if (!c.stored) {
            EXPECT_NE(ErrorOf([&] { dao.Insert(&v); }).find("Erro na conversão do valor"), std::string::npos) << c.raw;
            continue;
        }
        int id = dao.Insert(&v);
        auto back = dao.Get(id, &TValoresTeste::StaticClass());
        EXPECT_EQ(static_cast<TValoresTeste*>(back.get())->Preco.Raw, c.raw);
    }
    // Plain numbers go through money's four decimals: beyond its range they are refused.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 9.3e14 × 10000 = 9.3e18, above INT64_MAX ≈ 9.22e18, so it is refused just like 1e15. NaN and
    // −infinity are refused too.
    for (double d : {1e15, 9.3e14, nan, -std::numeric_limits<double>::infinity()}) {
        TValoresTeste v;
        v.Quantia = d;
        EXPECT_NE(ErrorOf([&] { dao.Insert(&v); }).find("para a propriedade \"Double\""), std::string::npos) << d;
    }
    // The five rows are the five stored money cases.
    EXPECT_EQ(Count("T_VALORES"), "5"); // the refused rows left nothing behind
}

TEST_F(Dao, DateTimesComeBackToTheMillisecond) {
    // Rounding to whole milliseconds compares the values without floating-point noise below a
    // millisecond.
    auto ms = [](double days) { return std::llround(days * 86400000.0); };
    const double cases[] = {
        EncodeDate(2024, 3, 1),                                 // midnight
        EncodeDate(2024, 3, 1) + EncodeTime(12, 0, 4, 0),       // seconds
        EncodeDate(2024, 3, 1) + EncodeTime(23, 59, 59, 999),
        EncodeDate(1600, 1, 1),
        EncodeDate(1600, 1, 1) - EncodeTime(6, 30, 0, 500),     // before day 0 the time counts away from zero
        EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 0),
    };
    for (double dt : cases) {
        TValoresTeste v;
        // Each date-time column kind gets its part: Dia the date only, Hora the time only, Momento
        // and Carimbo the full value.
        v.Dia = std::trunc(dt);
        v.Momento = dt;
        v.Hora = TimeOf(dt);
        v.Carimbo = dt;
        int id = dao.Insert(&v);
        auto back = dao.Get(id, &TValoresTeste::StaticClass());
        auto* b = static_cast<TValoresTeste*>(back.get());
        EXPECT_EQ(ms(b->Dia), ms(std::trunc(dt))) << dt;
        EXPECT_EQ(ms(b->Momento), ms(dt)) << dt;
        EXPECT_EQ(ms(b->Hora), ms(TimeOf(dt))) << dt;
        EXPECT_EQ(ms(b->Carimbo), ms(dt)) << dt;
    }
    TValoresTeste bad;
    // A value this far below zero is refused with the TDateTime message instead of being stored.
    bad.Momento = -700000;
    EXPECT_NE(ErrorOf([&] { dao.Insert(&bad); }).find("para a propriedade \"TDateTime\""), std::string::npos);
}

TEST_F(Dao, GeneratedKeysPassKeysTheClientGave) {
    auto insert = [&](int key) {
        TFilialTeste f;
        f.Nome = "F" + std::to_string(key);
        f.SetCodigo(key);
        return int(dao.Insert(&f));
    };
    // -1 asks for a generated key. A client key of 13 is kept and moves the generator up to it, so
    // the next generated key is 14.
    EXPECT_EQ(insert(-1), 1);
    EXPECT_EQ(insert(13), 13);
    EXPECT_EQ(insert(-1), 14);
    EXPECT_EQ(insert(5), 5); // behind the generator: it stays where it is
    EXPECT_EQ(insert(-1), 15);
    EXPECT_EQ(Count("T_FILIAL"), "5");
}

// A class that is never stored is refused by name before any SQL is written.
TEST_F(Dao, ClassesWithoutATableAreRefused) {
    const std::string refusal = "Falta Atributo para o nome da tabela da classe ClassesIstrel.TKvHelp";
    const TDataObjectClass help = &TKvHelp::StaticClass();
    // GetStrList wraps the same refusal after "Erro- getStrList", the class name and the property
    // list, separated by CRLF.
    EXPECT_EQ(ErrorOf([&] { dao.GetCount(help, ""); }), refusal);
    EXPECT_EQ(ErrorOf([&] { dao.GetStrList(help, "HelpData", ""); }),
              "Erro- getStrList\r\nTKvHelp\r\nHelpData\r\n" + refusal);
}

TEST_F(Dao, ReadsListsAndStrings) {
    // An empty table gives an empty string.
    EXPECT_EQ(dao.GetStrList(estab, "Nome", ""), "");
    int id = AddEstab("Padaria");
    AddEstab("Açougue");
    db.Conn().ExecuteImmediate("update G_ESTABELECIMENTO set REGCOM_DATA = '2023-03-09' where ID = " + std::to_string(id));
    // Each row is written as key=values between bars, followed by a space. The property list may
    // be split by commas or blanks. An empty CNPJ stays empty, and Ativa comes back as -1.
    EXPECT_EQ(dao.GetStrList(estab, "Nome, CNPJ Ativa", "Codigo = " + std::to_string(id)), "|1=Padaria,,-1| ");
    EXPECT_EQ(dao.GetStrList(estab, "Nome", "Nome STARTING 'A'"), "|2=Açougue| ");
    TFilialTeste f;
    f.Nome = "Norte";
    f.Valor = 1.5;
    f.Abertura = 44994; // 09/03/2023
    dao.Insert(&f);
    // 1.5 is written as "1,5", so the decimal comma reads like another value separator.
    EXPECT_EQ(dao.GetStrList(&TFilialTeste::StaticClass(), "Nome Valor Abertura", ""), "|1=Norte,1,5,09/03/2023| ");
    std::string err = ErrorOf([&] { dao.GetStrList(estab, "Nome,Apelido", ""); });
    EXPECT_EQ(err.rfind("Erro- getStrList\r\nTEstabelecimento\r\nNome,Apelido\r\n", 0), 0u) << err;
    EXPECT_EQ(dao.GetString("NOME", "G_ESTABELECIMENTO", id), "Padaria");
    // A missing row makes GetString throw, while Get returns nullptr.
    EXPECT_THROW(dao.GetString("NOME", "G_ESTABELECIMENTO", 99), Exception);
    EXPECT_EQ(dao.GetCount(estab, "Nome = 'Padaria'"), 1);
    EXPECT_EQ(dao.GetByCondition(estab, "Ativa = -1").size(), 2u);
    EXPECT_EQ(dao.Get(99, estab), nullptr);
    ASSERT_TRUE(dao.Get(id, estab));

    // A DAO with no connection is built without error and fails on first use.
    TGenericDAO unbound(nullptr);
    EXPECT_EQ(ErrorOf([&] { unbound.Get(1, estab); }), "Conexão não atribuída: TGenericDAO");
}

TEST_F(Dao, FailedWritesRollBack) {
    auto e = NewEstab("Completo");
    // The first responsible is valid and the second has an empty required name. Neither
    // establishment nor responsible rows remain, so the whole insert was rolled back.
    e->Responsaveis->Add(Responsavel(std::string())); // NOME is required: the item insert fails
    std::string err = ErrorOf([&] { dao.Insert(e.get()); });
    EXPECT_EQ(err.rfind("Falha na inclusão do objeto\r\n", 0), 0u) << err;
    EXPECT_EQ(Count("G_ESTABELECIMENTO"), "0");
    EXPECT_EQ(Count("G_RESPONSAVEL_ESTAB"), "0");
}

} // namespace
