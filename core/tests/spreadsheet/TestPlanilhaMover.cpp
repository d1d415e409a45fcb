// Moving and copying blocks of cells.
#include <gtest/gtest.h>

#include "base/KvException.hpp"
#include "expressions/AnalisadorLexico.hpp"
#include "spreadsheet/ClassesPlanilha.hpp"

using namespace kv;

namespace {

std::string Formula(const TPlanilha& p, const char* nome) {
    const TCelula* c = p.getCell(nome);
    return c ? c->Expressao() : "<ausente>";
}

std::string Texto(const TPlanilha& p, const char* nome) {
    const TCelula* c = p.getCell(nome);
    return c ? c->Text() : "<ausente>";
}

// Columns Left..Right, rows Top..Bottom.
TRect Bloco(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }

class PlanilhaMover : public testing::Test {
protected:
    PlanilhaMover() : p(6, 6) {
        p.AddCelula(0, 0, "1");
        p.AddCelula(1, 0, "=A1*2");
        p.AddCelula(0, 4, "=SOMA(A1:A2)");
        p.AddCelula(1, 4, "=SOMA(A1:A5)");
        p.AddCelula(2, 4, "=A1+A2");
        p.Calcular();
    }
    TPlanilha p;
};

TEST_F(PlanilhaMover, MoverBlocoRenomeiaSoAReferenciaIgualAoBloco) {
    p.Mover(Bloco(0, 0, 0, 1), TPoint{2, 0}, false); // A1:A2 -> C1
    EXPECT_EQ(p.getCell("A1"), nullptr);
    EXPECT_EQ(Texto(p, "C1"), "1");
    EXPECT_EQ(Formula(p, "C2"), "C1*2"); // reference inside the block follows it
    EXPECT_EQ(Formula(p, "E1"), "SOMA(C1:C2)");
    EXPECT_EQ(Formula(p, "E2"), "SOMA(A1:A5)");
    EXPECT_EQ(Texto(p, "E1"), "3");
    EXPECT_EQ(Texto(p, "E2"), "0"); // re-evaluated: its range is empty now
    EXPECT_EQ(Formula(p, "E3"), "A1+A2"); // single names differ from the block name

    p.AddCelula(0, 2, "5"); // the moved cells still drive their dependents
    EXPECT_EQ(Texto(p, "C2"), "10");
    EXPECT_EQ(Texto(p, "E1"), "15");
}

TEST_F(PlanilhaMover, MoverCelulaUnicaRenomeiaReferencias) {
    p.Mover(Bloco(0, 0, 0, 0), TPoint{3, 3}, false); // A1 -> D4
    EXPECT_EQ(Formula(p, "A2"), "D4*2");
    EXPECT_EQ(Formula(p, "E3"), "D4+A2");
    p.AddCelula(3, 3, "4");
    EXPECT_EQ(Texto(p, "A2"), "8");
    // The moved cell is off the range it used to be in: deleting the formula
    // that held the range leaves no trace on it.
    p.DelCelula(p.getCell("E2"));
    for (const TCelula* d : p.getCell("D4")->RefList()) EXPECT_NE(d->Expressao(), "SOMA(A1:A5)");
}

TEST_F(PlanilhaMover, CopiarMantemOrigemEDescartaDestino) {
    p.AddCelula(1, 2, "descartada");
    p.Mover(Bloco(0, 0, 0, 1), TPoint{2, 0}, true);
    EXPECT_EQ(Texto(p, "A1"), "1");
    EXPECT_EQ(Formula(p, "A2"), "A1*2");
    EXPECT_EQ(Formula(p, "C2"), "C1*2");
    EXPECT_EQ(Texto(p, "C2"), "2");
    p.AddCelula(0, 2, "7");
    EXPECT_EQ(Texto(p, "C2"), "14");
    EXPECT_EQ(Texto(p, "A2"), "2");
}

TEST_F(PlanilhaMover, DestinoAlemDaGradeAumentaAPlanilha) {
    p.Mover(Bloco(0, 0, 0, 1), TPoint{7, 8}, false);
    EXPECT_EQ(p.NumColunas(), 8);
    EXPECT_EQ(p.NumLinhas(), 10);
    EXPECT_EQ(Formula(p, "H10"), "H9*2");
}

TEST_F(PlanilhaMover, ReferenciaQueNaoSePodeEscreverNaoMudaNada) {
    TPlanilha larga(3, 40);
    larga.AddCelula(0, 0, "1");
    larga.AddCelula(0, 1, "=A1+1");
    larga.Calcular();
    EXPECT_THROW(larga.Mover(Bloco(0, 0, 1, 0), TPoint{30, 0}, false), Exception); // past Z
    EXPECT_EQ(Formula(larga, "B1"), "A1+1");
    EXPECT_EQ(Texto(larga, "A1"), "1");
}

// A rebuilt formula lexes back to the same tokens.
TEST(FormulaReconstruida, LexicaDeNovoIgual) {
    for (const char* f : {"SOMA(A1:B2;3)*-2", "A1.NOME", "F(A1).NOME+1", "HOJE()", "SE(A1>0;HOJE();\"a b\")",
                          "SOMA(1;)", "F()1,5", "(A1)>=2", "A 1+B 2"}) {
        TAnalisadorLexico a, b;
        const auto t1 = a.Execute(f);
        const auto t2 = b.Execute(a.Reconstruir());
        ASSERT_EQ(t1.size(), t2.size()) << f << " -> " << a.Reconstruir();
        for (size_t i = 0; i < t1.size(); ++i) {
            EXPECT_EQ(t1[i]->Valor, t2[i]->Valor) << f;
            EXPECT_EQ(t1[i]->Tipo, t2[i]->Tipo) << f;
        }
    }
}

} // namespace
