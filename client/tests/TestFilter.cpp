// Filter propositions against the real server: each filter's condition text, and the count the
// server's GetCount gives for it on seeded people in charge; presets keep the condition.
#include <gtest/gtest.h>

#include <QTest>
#include <fstream>

#include "AdapterSuite.hpp"
#include "KvTestSupport.hpp"
#include "entities/ClassesGeral.hpp"
#include "grid/KvContainer.hpp"
#include "grid/uFilter.hpp"
#include "services/KvDateUtils.hpp"

namespace kv {

namespace {

using P = TProposicao;

// The fixture is shared by the whole suite. It seeds two establishments once and builds the list
// whose columns every filter proposition below points at.
class Filters : public kvtest::TAdapterSuite {
protected:
    static void SetUpTestSuite() {
        TAdapterSuite::SetUpTestSuite();
        // Matriz's five people cover the cases below: two names containing "silva" in some case, a
        // quote to escape, '%' and '_' as plain data, two partners, and dates around the fixed
        // today.
        fEstab1 = StoreEstab("Matriz", {{"Maria Silva", "2024-03-13", true},
                                        {"João da Silva", "2024-03-05", false},
                                        {"Ana Souza", "2024-05-03", true},
                                        {"O'Brien", "2023-12-31", false},
                                        {"100% _certo", "2022-01-01", false}});
        // Filial's one person lets the idEstabelecimento cases tell the two establishments apart,
        // and gives a second entry on 13/03/2024.
        fEstab2 = StoreEstab("Filial", {{"Pedro", "2024-03-13", false}});
        // The list's columns, as the grid has them.
        fList = new TKvContainer;
        fList->DataClassName = "ClassesGeral.TResponsavelEstabelecimento";
        fList->SetAdapter(fAdapter.get());
        fList->SetActive(true);
        // The columns are known only after the model has finished loading from the server, so this
        // waits up to 10 s for both conditions.
        ASSERT_TRUE(QTest::qWaitFor([] { return !fList->Model()->Loading() && fList->Model()->columnCount() > 0; }, 10000));
        // Col hands out pointers into this vector, so it is filled once here and never changed
        // while propositions use it.
        fColumns = FilterColumnsOf(*fList->Model());
    }
    static void TearDownTestSuite() {
        delete fList;
        TAdapterSuite::TearDownTestSuite();
    }

    struct TPerson {
        std::string Nome, Entrada;
        bool Socio;
    };
    // All the people are stored with their establishment in one Insert, and the new
    // establishment's key is returned.
    static int StoreEstab(const std::string& ANome, const std::vector<TPerson>& APeople) {
        TEstabelecimento e;
        e.Nome = ANome;
        e.CNPJ = "11222333000181";
        for (const auto& p : APeople) {
            auto r = std::make_unique<TResponsavelEstabelecimento>();
            r->Nome = p.Nome;
            r->isSocio = p.Socio;
            QDate d = QDate::fromString(QString::fromStdString(p.Entrada), Qt::ISODate);
            // QDate parses the ISO text and splits it into year, month and day for EncodeDate.
            r->DataEntrada = TDate(EncodeDate(d.year(), d.month(), d.day()));
            e.Responsaveis->Add(std::move(r));
        }
        return fAdapter->Insert(&e).Value;
    }
    // An unknown property records a failure and returns null instead of throwing, so a misspelt
    // column fails only the test that named it.
    static const TFilterColumn* Col(const std::string& AProperty) {
        for (const auto& c : fColumns)
            if (c.Property == AProperty) return &c;
        ADD_FAILURE() << AProperty;
        return nullptr;
    }
    // When ARef is given, the sentence uses it in place of the value, as the idEstabelecimento
    // cases show: value 1 with fEstab2 gives "idEstabelecimento = " followed by fEstab2's key.
    static std::unique_ptr<P> Prop(const std::string& AColumn, P::TOperator AOp, QVariant AValue,
                                   P::TTipoConectivo AConn = P::tcAND, int ARef = -1) {
        auto p = std::make_unique<P>(&TResponsavelEstabelecimento::StaticClass());
        p->SetColumn(Col(AColumn));
        p->SetOp(AOp);
        p->SetValue(AValue);
        p->SetConectivo(AConn);
        p->SetRef(ARef);
        return p;
    }
    // Sends the condition text to the server exactly as the filter built it.
    static int Count(const std::string& ACondition) {
        return fAdapter->GetCount(&TResponsavelEstabelecimento::StaticClass(), ACondition);
    }

    static inline int fEstab1 = 0, fEstab2 = 0;
    static inline TKvContainer* fList = nullptr;
    static inline std::vector<TFilterColumn> fColumns;
};

// A fixed today keeps the relative-day sentences stable: 7 days back from 20/03/2024 is
// 13/03/2024, and 10 days ahead is 30/03/2024.
const QDate kToday(2024, 3, 20);

TEST_F(Filters, EachFilterIsAConditionTheServerCountsRight) {
    struct TCase {
        // Propositions are built by factories because Add takes ownership, and a unique_ptr cannot
        // be copied out of a const initializer list.
        std::vector<std::function<std::unique_ptr<P>()>> Props;
        std::string Sentence;
        int Count;
    };
    // Counts follow from the seed. DataEntrada > 05/03/2024 matches Maria, Ana and Pedro, giving
    // 3. isSocio = 0 matches João, O'Brien, "100% _certo" and Pedro, giving 4. The OR case matches
    // Maria and João by name and Ana as a partner, giving 3.
    const std::vector<TCase> cases{
        {{[] { return Prop("Nome", P::toContem, "silva"); }}, "Nome CONTAINING 'silva'", 2},
        {{[] { return Prop("Nome", P::toComecaCom, "Ana"); }}, "Nome STARTING 'Ana'", 1},
        {{[] { return Prop("Nome", P::toContem, "%"); }}, "Nome CONTAINING '%'", 1},   // % is a plain character
        {{[] { return Prop("Nome", P::toContem, "_c"); }}, "Nome CONTAINING '_c'", 1},
        {{[] { return Prop("Nome", P::toIgual, "O'Brien"); }}, "Nome = 'O''Brien'", 1},
        {{[] { return Prop("DataEntrada", P::toIgual, "13/03/2024"); }}, "DataEntrada = '2024-03-13'", 2},
        {{[] { return Prop("DataEntrada", P::toIgual, QDate(2024, 3, 5)); }}, "DataEntrada = '2024-03-05'", 1},
        {{[] { return Prop("DataEntrada", P::toMaior, "05/03/2024"); }}, "DataEntrada > '2024-03-05'", 3},
        {{[] { return Prop("DataEntrada", P::toDiasAtras, 7); }}, "DataEntrada >= '2024-03-13'", 3},
        {{[] { return Prop("DataEntrada", P::toDiasAFrente, "10"); }}, "DataEntrada <= '2024-03-30'", 5},
        {{[] { return Prop("isSocio", P::toIgual, true); }}, "isSocio <> 0", 2},
        {{[] { return Prop("Codigo", P::toMaior, "0"); }}, "Codigo > 0", 6},
        {{[] { return Prop("isSocio", P::toDiferente, false); }}, "isSocio <> 0", 2},
        {{[] { return Prop("isSocio", P::toIgual, "não"); }}, "isSocio = 0", 4},
        {{[] { return Prop("DataSaida", P::toDiferente, QVariant()); }}, "DataSaida IS NULL", 0},   // unset dates are day 0
        {{[] { return Prop("idEstabelecimento", P::toIgual, 1, P::tcAND, fEstab2); }},
         "idEstabelecimento = " + std::to_string(fEstab2), 1},
        {{[] { return Prop("Nome", P::toContem, "Silva"); },
          [] { return Prop("isSocio", P::toIgual, "sim", P::tcOU); }},
         "Nome CONTAINING 'Silva' or isSocio <> 0", 3},
        {{[] { return Prop("DataEntrada", P::toIgual, "13/03/2024"); },
          [] { return Prop("idEstabelecimento", P::toDiferente, 1, P::tcAND, fEstab2); }},
         "DataEntrada = '2024-03-13' and idEstabelecimento <> " + std::to_string(fEstab2), 1},
    };
    // Each case checks the text first and then checks that the server accepts it and counts the
    // expected rows; the sentence is printed when a count is wrong.
    for (const auto& t : cases) {
        TFilterParvona f;
        for (const auto& make : t.Props) f.Add(make());
        std::string sentence = f.Sentence(kToday);
        EXPECT_EQ(sentence, t.Sentence);
        EXPECT_EQ(Count(sentence), t.Count) << sentence;
    }
}

// A bad value must throw from Sentence, so no condition is built and nothing is sent to GetCount.
TEST_F(Filters, ValuesThatDoNotFitTheColumnAreRefusedBeforeTheServer) {
    struct TCase {
        std::function<std::unique_ptr<P>()> Make;
        std::string Message;
    };
    // A number column accepts only a whole number, so text after the number makes the whole value
    // invalid instead of being passed on.
    for (const auto& t : std::vector<TCase>{
             {[] { return Prop("Codigo", P::toMaior, "1 or 1=1"); }, "Filtro inválido\nNúmero inválido em Codigo: 1 or 1=1"},
             {[] { return Prop("DataEntrada", P::toIgual, "31/02/2024"); }, "Filtro inválido\nData inválida em DataEntrada: 31/02/2024"},
             {[] { return Prop("DataEntrada", P::toDiasAtras, "sete"); }, "Filtro inválido\nNúmero inválido em DataEntrada: sete"},
             {[] { return Prop("Nome", P::toNenhum, "x"); }, "Filtro inválido\nOperador não escolhido em Nome"},
             {[] { return Prop("isSocio", P::toIgual, "talvez"); }, "Filtro inválido\nValor lógico inválido em isSocio: talvez"},
         }) {
        TFilterParvona f;
        f.Add(t.Make());
        EXPECT_EQ(kv::test::ErrorOf([&] { f.Sentence(kToday); }), t.Message);
    }
    // A proposition needs a data class, and constructing one with null throws at once.
    EXPECT_EQ(kv::test::ErrorOf([] { P p(nullptr); }), "Erro - DataClass está nula");
    TFilterParvona empty;
    // An empty filter gives an empty sentence, here called without a date.
    EXPECT_EQ(empty.Sentence(), "");
}

// The operators offered depend on the column's kind: text gets contains and starts-with, numbers
// and dates get comparisons, dates also get relative days, and key and boolean columns get only
// equality.
TEST_F(Filters, OperatorsOfferedFollowTheColumnKind) {
    auto names = [](const std::string& AColumn) {
        P p(&TResponsavelEstabelecimento::StaticClass());
        p.SetColumn(Col(AColumn));
        std::string out;
        for (const auto& [name, op] : p.getOperatorsList()) out += name + ";";
        return out;
    };
    EXPECT_EQ(names("Nome"), "igual;Diferente;Contém;Começa com;");
    EXPECT_EQ(names("Codigo"), "igual;Diferente;maior;menor;maior ou igual;menor ou igual;");
    EXPECT_EQ(names("DataEntrada"), "igual;Diferente;maior;menor;maior ou igual;menor ou igual;Dias atrás;Dias a frente;");
    EXPECT_EQ(names("idEstabelecimento"), "igual;Diferente;");
    EXPECT_EQ(names("isSocio"), "igual;Diferente;");
}

// The preset must keep the text "NULL" apart from a null value, keep backslashes and line breaks,
// and give back the same sentence.
TEST_F(Filters, APresetLoadsBackToTheSameConditionAndKeepsTheTextNull) {
    auto dir = kv::test::MakeTempDir("kvfilter");
    TFilterParvona f;
    f.Add(Prop("Nome", P::toIgual, "NULL"));
    f.Add(Prop("Nome", P::toContem, "\\linha", P::tcOU));
    f.Add(Prop("Nome", P::toIgual, QVariant(), P::tcOU));
    f.Add(Prop("DataEntrada", P::toIgual, QDate(2024, 3, 13), P::tcOU));
    f.Add(Prop("idEstabelecimento", P::toIgual, 1, P::tcAND, fEstab1));
    std::string file = (dir / "filtro.txt").string();
    f.SavePresetToFile(file);

    TFilterParvona back;
    back.LoadPresetFromFile(file, fColumns);
    // Equal counts show that no proposition was lost or split by the escaped characters.
    ASSERT_EQ(back.Count(), f.Count());
    EXPECT_EQ(back.Get(0)->Value().toString(), "NULL");
    EXPECT_FALSE(back.Get(0)->Value().isNull());
    EXPECT_TRUE(back.Get(2)->Value().isNull());
    EXPECT_EQ(back.Sentence(kToday), f.Sentence(kToday));
    EXPECT_EQ(Count(back.Sentence(kToday)), 1);   // only Maria: in Matriz, since 13/03/2024

    TFilterParvona lines;
    lines.Add(Prop("Nome", P::toContem, "duas\nlinhas"));
    lines.SavePresetToFile(file);
    TFilterParvona linesBack;
    linesBack.LoadPresetFromFile(file, fColumns);
    EXPECT_EQ(linesBack.Get(0)->Value().toString(), "duas\nlinhas");

    // A malformed preset must throw with the parser's message and leave the target filter empty
    // instead of half filled.
    std::ofstream(dir / "ruim.txt") << "1\nx\n";
    TFilterParvona bad;
    EXPECT_EQ(kv::test::ErrorOf([&] { bad.LoadPresetFromFile((dir / "ruim.txt").string(), fColumns); }),
              "'x' não é um valor inteiro válido");
    EXPECT_TRUE(bad.isEmpty());
}

} // namespace

} // namespace kv
