// Formulas of the spreadsheet: references, dependents, cycles and long chains.
#include <gtest/gtest.h>

#include "base/KvException.hpp"
#include "spreadsheet/ClassesPlanilha.hpp"

using namespace kv;

namespace {

std::string Texto(const TPlanilha& p, const char* nome) {
    const TCelula* c = p.getCell(nome);
    return c ? c->Text() : "<ausente>";
}

TEST(PlanilhaCalculo, EdicaoReavaliaDependentesSoDepoisDoCalculo) {
    TPlanilha p(5, 5);
    p.AddCelula(0, 0, "1");
    p.AddCelula(0, 1, "=A1+1");
    EXPECT_EQ(Texto(p, "B1"), "=A1+1"); // loading: nothing evaluated
    p.Calcular();
    EXPECT_EQ(Texto(p, "B1"), "2");
    p.AddCelula(0, 0, "5");
    EXPECT_EQ(Texto(p, "B1"), "6");

    TPlanilha carregando(5, 5);
    carregando.AddCelula(0, 0, "1");
    carregando.AddCelula(0, 1, "=A1+1");
    carregando.AddCelula(0, 0, "5");
    EXPECT_EQ(Texto(carregando, "B1"), "=A1+1");
    carregando.Calcular();
    EXPECT_EQ(Texto(carregando, "B1"), "6");
}

TEST(PlanilhaCalculo, ValoresDeReferencias) {
    TPlanilha p(5, 5);
    p.AddCelula(0, 0, "1.234,5");
    p.AddCelula(1, 0, "texto com espaço");
    p.AddCelula(2, 0, "a;b");
    p.Calcular();
    struct Caso { const char* Formula; const char* Valor; };
    for (Caso c : {Caso{"A1*2", "2469"},             // thousands dots removed in arithmetic
                   Caso{"SOMA(A1)", "0"},             // but not by SOMA
                   Caso{"C3+1", "1"},                 // absent cell
                   Caso{"SOMA(C1:C5)", "0"},          // range without cells
                   Caso{"Z1+1", "1"},                 // past the last column
                   Caso{"A9+1", "1"},                 // past the last row
                   Caso{"SOMA(A4:A999;2)", "2"},      // range clipped to the grid
                   Caso{"TEXTO(A2:A3)", "texto com espaçoa;b"}}) {
        EXPECT_EQ(p.Avaliar(c.Formula), c.Valor) << c.Formula;
    }
}

TEST(PlanilhaCalculo, DependenteDeCelulaCriadaDepois) {
    TPlanilha p(5, 5);
    p.Calcular();
    p.AddCelula(0, 1, "=SOMA(A1:A3;C4:C5)");
    p.AddCelula(1, 0, "5"); // created after the formula
    EXPECT_EQ(Texto(p, "B1"), "5");
    p.AddCelula(1, 0, "7");
    EXPECT_EQ(Texto(p, "B1"), "7");
    p.AddCelula(4, 2, "1"); // in the second range
    EXPECT_EQ(Texto(p, "B1"), "8");
    EXPECT_EQ(p.ObterDependencias("A2").size(), 1u);
    EXPECT_EQ(p.getCell("A2")->RefList().size(), 1u);
}

TEST(PlanilhaCalculo, CadaDependenteUmaVezPorEdicao) {
    // B1 and C1 both use A1, D1 uses both: D1 is evaluated once, after them.
    TPlanilha p(3, 5);
    p.AddCelula(0, 0, "1");
    p.AddCelula(0, 3, "=B1+C1");
    p.AddCelula(0, 1, "=A1*2");
    p.AddCelula(0, 2, "=A1*3");
    p.Calcular();
    EXPECT_EQ(Texto(p, "D1"), "5");
    const auto antes = p.NumAvaliacoes();
    p.AddCelula(0, 0, "2");
    EXPECT_EQ(Texto(p, "D1"), "10");
    EXPECT_EQ(p.NumAvaliacoes() - antes, 3u);
}

TEST(PlanilhaCalculo, ParametrosEFuncoesDoChamador) {
    TPlanilha p(3, 3);
    auto taxa = std::make_unique<TParametro>();
    taxa->Nome = "Taxa";
    taxa->Valor = "2";
    p.Parametros().push_back(std::move(taxa));
    p.AddCelula(0, 0, "5");
    p.Calcular();
    EXPECT_EQ(p.Avaliar("@Taxa*3"), "6");
    EXPECT_EQ(p.Avaliar("@taxa*3"), "0"); // names are case-sensitive
    EXPECT_EQ(p.Avaliar("DOBRO(A1)"), "Erro"); // no OnFuncMethod: "Função não implementada"

    std::vector<std::string> recebidos;
    p.OnFuncMethod = [&](TPlanilha* sender, const std::string& nome, const std::vector<std::string>& args,
                         std::string& valor) {
        EXPECT_EQ(sender, &p);
        EXPECT_EQ(nome, "DOBRO");
        recebidos = args;
        valor = "10";
    };
    EXPECT_EQ(p.Avaliar("DOBRO(A1;\"x;y\")+1"), "11");
    EXPECT_EQ(recebidos, (std::vector<std::string>{"5", "\"x;y\""}));
}

TEST(PlanilhaCalculo, CaracterInvalidoChegaAoChamador) {
    TPlanilha p(3, 3);
    p.Calcular();
    TCelula* c = p.AddCelula(0, 0, "1");
    EXPECT_THROW(c->setText("=2$3"), Exception);
    EXPECT_EQ(c->Text(), "=2$3");
    EXPECT_EQ(c->Expressao(), "2$3");
    EXPECT_THROW(p.Calcular(), Exception);
    EXPECT_EQ(p.State(), TPlanilhaState::psEditing);
}

TEST(PlanilhaCalculo, CiclosDaoErroSemRecursaoInfinita) {
    TPlanilha p(5, 5);
    p.AddCelula(0, 0, "=B1+1");
    p.AddCelula(0, 1, "=A1+1");
    p.AddCelula(0, 2, "=C1");
    p.AddCelula(0, 3, "=A1+1"); // depends on the cycle, is not part of it
    p.Calcular();
    EXPECT_EQ(Texto(p, "A1"), "Erro");
    EXPECT_EQ(Texto(p, "B1"), "Erro");
    EXPECT_EQ(Texto(p, "C1"), "Erro");
    EXPECT_EQ(Texto(p, "D1"), "1"); // "Erro" reads as 0

    p.AddCelula(0, 1, "5"); // breaking the cycle
    EXPECT_EQ(Texto(p, "A1"), "6");
    EXPECT_EQ(Texto(p, "D1"), "7");
    p.AddCelula(0, 1, "=A1*2"); // closing it again while editing
    EXPECT_EQ(Texto(p, "A1"), "Erro");
    EXPECT_EQ(Texto(p, "B1"), "Erro");
    p.AddCelula(1, 0, "=SOMA(A1:B2)"); // a range holding its own cell
    EXPECT_EQ(Texto(p, "A2"), "Erro");
}

TEST(PlanilhaCalculo, CelulasLiberadasSaemDasListasDeDependentes) {
    TPlanilha p(5, 5);
    p.AddCelula(0, 0, "1");
    p.AddCelula(0, 1, "=A1+1");
    p.AddCelula(4, 4, "=A1*2");
    p.Calcular();
    EXPECT_EQ(p.getCell("A1")->RefList().size(), 2u);
    p.setSize(3, 3); // releases E5
    EXPECT_EQ(p.getCell("A1")->RefList().size(), 1u);
    p.DelCelula(p.getCell("B1"));
    EXPECT_TRUE(p.getCell("A1")->RefList().empty());

    // A deleted cell's dependents see it empty.
    p.AddCelula(1, 0, "=A1+1");
    p.DelCelula(p.getCell("A1"));
    EXPECT_EQ(Texto(p, "A2"), "1");
    p.AddCelula(0, 0, "4"); // re-created: the formula depends on it again
    EXPECT_EQ(Texto(p, "A2"), "5");
}

// A chain through every nameable cell (A1..Z1000), each referencing the next
// one in reading order, so that both a full calculation and an edit go 26,000
// cells deep.
TEST(PlanilhaCalculo, CadeiaLongaSemEstourarAPilha) {
    TPlanilha p(1000, 26);
    const int total = 26 * 1000;
    auto nome = [](int i) { return TPlanilha::CoordToCell({i / 1000, i % 1000}); };
    for (int i = 0; i < total - 1; ++i) p.AddCelula(i % 1000, i / 1000, "=" + nome(i + 1) + "+1");
    p.AddCelula(999, 25, "0");
    p.Calcular();
    EXPECT_EQ(Texto(p, "A1"), std::to_string(total - 1));
    const auto antes = p.NumAvaliacoes();
    p.AddCelula(999, 25, "1");
    EXPECT_EQ(Texto(p, "A1"), std::to_string(total));
    EXPECT_EQ(p.NumAvaliacoes() - antes, uint64_t(total - 1));
}

TEST(PlanilhaCalculo, ListaDeDependentesDeCemMilCelulas) {
    TPlanilha p(1000, 100);
    p.Calcular();
    std::vector<TCelula*> cadeia;
    for (int r = 0; r < 1000; ++r)
        for (int c = 0; c < 100; ++c) cadeia.push_back(p.AddCelula(r, c, "=1"));
    for (size_t i = 0; i + 1 < cadeia.size(); ++i) cadeia[i]->AddRef(cadeia[i + 1]);
    const auto antes = p.NumAvaliacoes();
    cadeia[0]->setText("=2");
    EXPECT_EQ(p.NumAvaliacoes() - antes, uint64_t(cadeia.size()));
    p.Clear();
}

} // namespace
