// Grid, names, formatted texts and layout of the spreadsheet.
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include "base/KvException.hpp"
#include "spreadsheet/ClassesPlanilha.hpp"

using kv::test::ErrorOf;

using namespace kv;

namespace {

// The constructor takes rows, then columns, and clamps each into 1..1000, so 0 rows becomes 1 and
// 2000 columns becomes 1000.
TEST(Planilha, TamanhoLimitadoDe1A1000) {
    TPlanilha p(0, 2000);
    EXPECT_EQ(p.NumLinhas(), 1);
    EXPECT_EQ(p.NumColunas(), 1000);
    p.setSize(5, 5);
    p.AddCelula(4, 4, "x");
    p.SetColWidths(1, 90);
    p.setSize(5, 5); // unchanged size: nothing happens
    EXPECT_EQ(p.Matriz(4, 4)->Text(), "x");
    p.setSize(6, 3); // E5 falls outside, widths kept where the column stays
    EXPECT_EQ(p.Matriz(4, 4), nullptr);
    EXPECT_EQ(p.GetColWidths(1), 90);
    // Row 5 is new after the resize and gets the default height of 18.
    EXPECT_EQ(p.GetRowHeights(5), 18);
}

TEST(Planilha, AddCelulaForaDosLimites) {
    TPlanilha p(3, 3);
    struct Caso { int Linha, Coluna; const char* Mensagem; };
    for (Caso c : {Caso{3, 0, "Número de linha fora dos limites"}, Caso{-1, 0, "Número de linha fora dos limites"},
                   Caso{0, 3, "Número de coluna fora dos limites"}, Caso{0, -1, "Número de coluna fora dos limites"}}) {
        // Row and column are each checked against 0..size-1 and each gives its own message; the
        // streamed pair names the failing case.
        EXPECT_EQ(ErrorOf([&] { p.AddCelula(c.Linha, c.Coluna, "x"); }), c.Mensagem) << c.Linha << "," << c.Coluna;
    }
}

TEST(Planilha, NomesDeCelulas) {
    // Coordinates are {column, row} and zero-based, while the name shows the row one-based, so {1,
    // 0} is B1.
    EXPECT_EQ(TPlanilha::CoordToCell({1, 0}), "B1");
    struct Caso { const char* Nome; int x, y; };
    // Reading ignores case; by these cases "A1B2" gives column A with row 12, and a name with no
    // digits gives row -1.
    for (Caso c : {Caso{"b12", 1, 11}, Caso{"A1B2", 0, 11}, Caso{"Z1000", 25, 999}, Caso{"A", 0, -1}}) {
        const TPoint p = TPlanilha::CellToCoord(c.Nome);
        EXPECT_EQ(p.x, c.x) << c.Nome;
        EXPECT_EQ(p.y, c.y) << c.Nome;
    }
}

TEST(Planilha, GetCellListCelulasExistentes) {
    TPlanilha p(10, 5);
    p.AddCelula(0, 0, "1");
    p.AddCelula(1, 1, "2");
    p.AddCelula(4, 2, "3");
    // Only existing cells are returned: a1:b2 spans four positions but holds just A1 and B2; the
    // cell at row 4, column 2 is C5.
    EXPECT_EQ(p.getCellList("a1:b2").size(), 2u);
    EXPECT_EQ(p.getCellList("A1; C5 B2").size(), 3u);
    EXPECT_EQ(p.getCellList("B2:A1").size(), 0u); // second name before the first
    EXPECT_EQ(p.getCellList("A1:Z99").size(), 3u); // clipped to the grid
    // A0 has row -1, and Z1 is column 25 on a five-column sheet, so both give null.
    EXPECT_EQ(p.getCell("A0"), nullptr);
    EXPECT_EQ(p.getCell("Z1"), nullptr);
}

TEST(Planilha, TextoComIgualEFormula) {
    TPlanilha p(3, 3);
    // After Calcular, adding a formula cell evaluates it at once; before it, the text stays
    // unevaluated.
    p.Calcular();
    EXPECT_FALSE(p.AddCelula(0, 0, "=")->isExpressao());
    EXPECT_EQ(p.Matriz(0, 0)->Text(), "=");
    // Leading blanks before "=" still mark a formula; Expressao drops them and the sign, and
    // CelulaRef lists the names it reads.
    TCelula* c = p.AddCelula(0, 1, "  =A3+2");
    EXPECT_TRUE(c->isExpressao());
    EXPECT_EQ(c->Expressao(), "A3+2");
    EXPECT_EQ(c->Text(), "2"); // an absent cell counts 0
    EXPECT_EQ(c->CelulaRef(), std::vector<std::string>{"A3"});
}

struct CasoFormato {
    const char* Texto;
    TTipoCelula Tipo;
    const char* Formatado;
};

class TextoFormatado : public testing::TestWithParam<CasoFormato> {};

TEST_P(TextoFormatado, PorTipo) {
    TPlanilha p(1, 1);
    TCelula* c = p.AddCelula(0, 0, GetParam().Texto);
    c->Tipo = GetParam().Tipo;
    EXPECT_EQ(c->getFormatedText(), GetParam().Formatado);
}

// Numbers show comma decimals, dot thousands and two places; tcContabil2 suffixes D or C, with
// none for zero; tcContabil puts negatives in parentheses; tcNumero strips a currency prefix,
// shows empty as 0,00 and leaves non-numbers as typed.
INSTANTIATE_TEST_SUITE_P(
    Casos, TextoFormatado,
    testing::Values(CasoFormato{"-1234,5", TTipoCelula::tcContabil2, "1.234,50 D"},
                    CasoFormato{"1234,5", TTipoCelula::tcContabil2, "1.234,50 C"},
                    CasoFormato{"0", TTipoCelula::tcContabil2, "0,00"},
                    CasoFormato{"-1234,5", TTipoCelula::tcContabil, "(1.234,50)"},
                    CasoFormato{"1234,5", TTipoCelula::tcContabil, "1.234,50"},
                    CasoFormato{"abc", TTipoCelula::tcNumero, "abc"},
                    CasoFormato{"", TTipoCelula::tcNumero, "0,00"},
                    CasoFormato{"R$ 1.234,5", TTipoCelula::tcNumero, "1.234,50"},
                    CasoFormato{"1234,5", TTipoCelula::tcMoeda, "R$ 1.234,50"},
                    CasoFormato{"-3", TTipoCelula::tcMoeda, "-R$ 3,00"},
                    CasoFormato{"1234,5", TTipoCelula::tcTexto, "1234,5"},
                    CasoFormato{"01/02/2024", TTipoCelula::tcData, "01/02/2024"}));

TEST(Planilha, OrientacaoDoPapel) {
    TPlanilha p(1, 1);
    // Orientation 1 puts the longer side, 297, across; 0 puts it back upright.
    p.setOrientacaoPapel(1);
    EXPECT_EQ(p.LarguraPapel, 297);
    EXPECT_EQ(p.AlturaPapel, 210);
    p.setOrientacaoPapel(0);
    EXPECT_EQ(p.LarguraPapel, 210);
    EXPECT_EQ(p.AlturaPapel, 297);
}

TEST(Planilha, CelulasMescladasAumentamORetangulo) {
    TPlanilha p(4, 4);
    p.AddCelula(1, 1, "coberta");
    // Merging A1:B2 clears the covered B2 and flags B1 as joined to its left and A2 to its top.
    p.MergeCells("A1", "B2");
    EXPECT_EQ(p.Matriz(1, 1)->Text(), ""); // covered cells lose their text
    EXPECT_TRUE(p.Matriz(0, 1)->MergedToLeft);
    EXPECT_TRUE(p.Matriz(1, 0)->MergedToTop);
    TRect r = p.GetCellRect(0, 0);
    // The merged rect spans two default columns of 64 and two default rows of 18, giving 128 by
    // 36.
    EXPECT_EQ(r.Width(), 128);
    EXPECT_EQ(r.Height(), 36);
    p.UnMergeCells("A1", "B2");
    r = p.GetCellRect(0, 0);
    EXPECT_EQ(r.Width(), 64);
    EXPECT_EQ(r.Height(), 18);
}

TEST(Planilha, AjustesDeAlturaELargura) {
    TPlanilha p(2, 2);
    p.AddCelula(0, 0, "texto longo");
    std::string medido;
    int largura = 0;
    auto medir = [&](const std::string& t, int w, const TFont&) {
        medido = t;
        largura = w;
        return 30;
    };
    // The callback receives the text padded with ten blanks, the column width 64 and the font; its
    // 30 comes back as 33, and an absent cell throws.
    EXPECT_EQ(p.AdjustCellHeight(medir, 0, 0), 33);
    EXPECT_EQ(medido, "texto longo" + std::string(10, ' '));
    EXPECT_EQ(largura, 64);
    EXPECT_THROW(p.AdjustCellHeight(medir, 1, 1), Exception);

    // (210 - 14) mm at 96 ppi is 740,8 px over 128 px of columns.
    p.FitToWidth(96);
    // The factor 740,8 / 128 = 5,7875 turns each 64 px column into 370,4, kept as 370, and the
    // default 8-point font into 46,3, kept as 46.
    EXPECT_EQ(p.GetColWidths(0), 370);
    EXPECT_EQ(p.Matriz(0, 0)->Font().Size, 46);
}

} // namespace
