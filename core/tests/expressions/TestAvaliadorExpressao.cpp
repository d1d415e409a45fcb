/*
 * Checks the formula evaluator end to end. Avaliar runs Execute on a fresh TAvaliadorExpressao,
 * and the parameterized suites compare result strings for precedence, number formatting, built-in
 * functions and errors. Cells, ranges and unknown functions get their values from a
 * TFuncValorSimbolo callback, which receives the symbol, its token kind and a value to fill.
 * Variables come from SetVariable. TClienteFormula is published through TObjetoFormula so that a
 * formula can read its fields by name. DividirLista is checked on its own as a delimited-list
 * splitter.
 */
#include <gtest/gtest.h>

#include "dataobjects/BaseDataObject.hpp"
#include "base/KvException.hpp"
#include "expressions/AvaliadorExpressao.hpp"
#include "expressions/ObjetosFormula.hpp"
#include "services/KvDateUtils.hpp"

namespace kv {

// A data object reached by formulas through property access.
class TClienteFormula : public TBaseDataObject {
    KV_CLASS_DECL(TClienteFormula, TBaseDataObject)
public:
    TClienteFormula() = default;
    std::string Nome;
    double Limite{};
    bool Ativo{};
};
// The Prop entries name the fields a formula's property access reads. The tests reach Nome, Limite
// and Ativo as "A1.NOME", "A1.LIMITE" and "A1.Ativo", so property names match without regard to
// case.
KV_CLASS(TClienteFormula, "TestAvaliadorExpressao", (),
         Prop("Nome", &TClienteFormula::Nome), Prop("Limite", &TClienteFormula::Limite),
         Prop("Ativo", &TClienteFormula::Ativo))

} // namespace kv

using namespace kv;
using TT = TTipoToken;

namespace {

// The default callback is empty, so formulas evaluated here have no source for cell, range or
// unknown-function values.
std::string Avaliar(const std::string& f, const TFuncValorSimbolo& func = {}) {
    TAvaliadorExpressao av;
    return av.Execute(f, func);
}

struct Caso {
    const char* Formula;
    const char* Resultado;
};

class Resultados : public testing::TestWithParam<Caso> {};

// With right grouping, 10-4-3 is 10-(4-3) = 9 and 8/2/2 is 8/(2/2) = 8. Comparisons give -1 for
// true and 0 for false, as "2<=2" and "3<>3" show.
TEST_P(Resultados, Avalia) { EXPECT_EQ(Avaliar(GetParam().Formula), GetParam().Resultado) << GetParam().Formula; }

// Precedence groups equal operators from the right; '>' binds like '+'.
INSTANTIATE_TEST_SUITE_P(Precedencia, Resultados,
                         testing::Values(Caso{"2*3+4", "10"}, Caso{"1+2*3", "7"}, Caso{"(1+2)*3", "9"},
                                         Caso{"10-4-3", "9"}, Caso{"8/2/2", "8"}, Caso{"2*3*4+5", "34"},
                                         Caso{"1+2>2", "1"}, Caso{"1+2<2", "0"}, Caso{"-5+3*-2", "-11"},
                                         Caso{"2<=2", "-1"}, Caso{"3<>3", "0"}, Caso{"(3)>=4", "0"}));

// Results use a decimal comma and up to 15 significant digits, so 1/3 prints fifteen 3s.
// 123456789012345 prints plain, but ten times it needs sixteen digits and becomes
// "1,23456789012345E15". 0,00001 stays plain while 1/10000000 prints as 1E-7. MOEDA adds thousands
// dots and two decimals, and a text argument counts as zero.
INSTANTIATE_TEST_SUITE_P(Numeros, Resultados,
                         testing::Values(Caso{"3,5*2", "7"}, Caso{"1/3", "0,333333333333333"},
                                         Caso{"100000000000*1000000000", "1E20"}, Caso{"1/10000000", "1E-7"},
                                         Caso{"1/100000", "0,00001"}, Caso{"123456789012345*1", "123456789012345"},
                                         Caso{"123456789012345*10", "1,23456789012345E15"},
                                         Caso{"SOMA(1;2,5)+1", "4,5"}, Caso{"ABS(SOMA(-1;-2,5))", "3,5"},
                                         Caso{"MOEDA(1234,5)", "R$ 1.234,50"}, Caso{"MOEDA(\"x\")", "R$ 0,00"}));

// SE takes 1 as true and 0 as false, and text comparison with = and <> is case-sensitive. DATADIF
// with "D" gives 1 Jan minus 1 Mar 2024 = -60 days (31 + 29 in a leap year), while a lowercase "d"
// gives 0. LISTA applies its pattern to each line of the first argument, with %s standing for the
// line, and {&quot;} in the pattern becomes a double quote.
INSTANTIATE_TEST_SUITE_P(Funcoes, Resultados,
                         testing::Values(Caso{"SE(1>2;\"A\";\"B\")", "B"}, Caso{"SE(1;2;3)", "2"},
                                         Caso{"SE(0;2;3)", "3"}, Caso{"TEXTO(\"A\";\"B\")", "AB"},
                                         Caso{"TEXTO(\"a\";1)", "a1"}, Caso{"SOMA()", "0"},
                                         Caso{"soma(1;2)", "3"}, Caso{"\"A\"=\"A\"", "-1"}, Caso{"\"A\"=\"a\"", "0"},
                                         Caso{"\"A\"<>\"a\"", "-1"},
                                         Caso{"DATADIF(\"01/01/2024\";\"01/03/2024\";\"D\")", "-60"},
                                         Caso{"DATADIF(\"01/01/2024\";\"01/03/2024\";\"M\")", "-1"},
                                         Caso{"DATADIF(\"01/01/2024\";\"01/03/2024\";\"d\")", "0"},
                                         Caso{"DATADIF(\"01/03/2026\";\"01/03/2024\";\"A\")", "1"},
                                         Caso{"LISTA(\"a\nb\";\"<%s>\")", "<a><b>"},
                                         Caso{"LISTA(\"x\";\"{&quot;}%s{&quot;}\")", "\"x\""}));

// Every failure of an evaluation is the value "Erro".
INSTANTIATE_TEST_SUITE_P(Erros, Resultados,
                         testing::Values(Caso{"1/0", "Erro"}, Caso{"", "Erro"}, Caso{"\"aberto", "Erro"},
                                         Caso{"SE(\"X\";1;2)", "Erro"}, Caso{"SE(1;2)", "Erro"},
                                         Caso{"DATADIF(\"x\";\"01/01/2024\";\"D\")", "Erro"},
                                         Caso{"ABS(1;2)", "Erro"}, Caso{"MOEDA(1;2)", "Erro"},
                                         Caso{"FUNCAO(1)", "Erro"}, Caso{"SOMA(1);2", "Erro"},
                                         Caso{"LISTA(\"a\";\"%d\")", "Erro"},
                                         // A parenthesis left open.
                                         Caso{"(\"a\"", "Erro"}, Caso{"2*(1+(3)", "Erro"}));

// Cells A1 = 2, A2 = 3, B1 = 10; the range A1:A2 is 2 and 3; @x = 4.
class ResultadosComCelulas : public testing::TestWithParam<Caso> {};

// The callback answers A1, A2 and B1 by name and any other cell with an empty value. Every range
// gets "2;3;", with a trailing separator, and @x is set on the evaluator before Execute.
TEST_P(ResultadosComCelulas, Avalia) {
    TFuncValorSimbolo celulas = [](const std::string& s, TT tipo, std::string& valor) {
        if (tipo == TT::ttCel) valor = s == "A1" ? "2" : s == "A2" ? "3" : s == "B1" ? "10" : "";
        else if (tipo == TT::ttRang) valor = "2;3;";
    };
    TAvaliadorExpressao av;
    av.SetVariable("@x", "4");
    EXPECT_EQ(av.Execute(GetParam().Formula, celulas), GetParam().Resultado) << GetParam().Formula;
}

// A reference or number after a closing parenthesis ends the formula.
INSTANTIATE_TEST_SUITE_P(FimAposParenteses, ResultadosComCelulas,
                         testing::Values(Caso{"SOMA(A1:A2)+B1", "15"}, Caso{"2*(A1+1)+B1", "16"},
                                         Caso{"SE(A1>0;A1;0)+B1", "12"}, Caso{"SOMA(1)+1,5", "2,5"},
                                         Caso{"SOMA(1)+@x", "5"}, Caso{"B1-(A1)", "8"}));

TEST(AvaliadorExpressao, HojeDaADataDeHoje) {
    // HOJE() gives the current date written with the Brazilian format settings, the same text
    // DateToStr produces for Date().
    EXPECT_EQ(Avaliar("HOJE()"), DateToStr(Date(), TFormatSettings::Brazil()));
}

TEST(AvaliadorExpressao, ErroDoLexicoChegaAoChamador) {
    TAvaliadorExpressao av;
    // Evaluation failures come back as "Erro", but a lexer error such as the invalid '$' escapes
    // Execute as an Exception.
    EXPECT_THROW(av.Execute("2$3", {}), Exception);
}

TEST(AvaliadorExpressao, VariaveisPeloNomeSemCaixa) {
    TAvaliadorExpressao av;
    av.SetVariable("@Total", "1.234,5");
    // Variable names match without case. "1.234,5" times 2 is 2469 because arithmetic drops the
    // thousands dot and reads the comma as the decimal mark. A name never set comes back as its
    // own text.
    EXPECT_EQ(av.Execute("@TOTAL*2", {}), "2469");   // thousands dots removed in arithmetic
    EXPECT_EQ(av.Execute("SOMA(@total)", {}), "0");   // but not by SOMA
    EXPECT_EQ(av.Execute("@outro", {}), "@outro");
}

TEST(AvaliadorExpressao, SimbolosPeloCallback) {
    std::vector<std::string> chamadas;
    // The callback records the symbol, its kind as an integer and the incoming value. For ttFunc,
    // that value is the argument list joined with ';', and an argument containing ';' is quoted;
    // the callback replaces it with the result.
    TFuncValorSimbolo func = [&](const std::string& s, TT tipo, std::string& valor) {
        chamadas.push_back(s + "|" + std::to_string(int(tipo)) + "|" + valor);
        if (tipo == TT::ttCel) valor = s == "A1" ? "x;y" : "";
        else if (tipo == TT::ttRang) valor = "1;\"a;b\" 3;";
        else if (tipo == TT::ttFunc) valor = "R";
    };
    // The range value "1;\"a;b\" 3;" splits into 1, a;b, 3 and an empty item. TEXTO joins these to
    // "1a;b3". SOMA adds 1 + 3, counting the text and empty items as 0, and the extra +1 makes 5.
    EXPECT_EQ(Avaliar("TEXTO(A1:A3)", func), "1a;b3");
    EXPECT_EQ(Avaliar("SOMA(A1:A3)+1", func), "5");
    EXPECT_EQ(Avaliar("F(1;A1;B1)", func), "R");
    // F(1;A1;B1) passes 1, then A1's "x;y" quoted because it holds ';', then B1's empty value left
    // bare after the last separator.
    EXPECT_EQ(chamadas.back(), "F|4|1;\"x;y\";");
    Avaliar("F(B1)", func);
    EXPECT_EQ(chamadas.back(), "F|4|\"\""); // a single empty argument
    Avaliar("F()", func);
    EXPECT_EQ(chamadas.back(), "F|4|"); // no arguments at all
}

TEST(AvaliadorExpressao, ExcecaoDoCallbackDaErro) {
    auto func = [](const std::string&, TT, std::string&) { throw std::runtime_error("x"); };
    // An exception thrown by the callback is caught inside the evaluation and turns the whole
    // result into "Erro".
    EXPECT_EQ(Avaliar("A1+1", func), "Erro");
}

TEST(AvaliadorExpressao, PropriedadeDeObjetoPublicado) {
    TClienteFormula cliente;
    cliente.Nome = "Ana";
    cliente.Limite = 1500.5;
    cliente.Ativo = true;
    auto publicado = std::make_unique<TObjetoFormula>(&cliente);
    // Texto() gives a handle string for the published object, and returning it as a cell value
    // lets "A1.NOME" reach the object's fields.
    std::string handle = publicado->Texto();
    auto func = [&](const std::string& s, TT, std::string& valor) { valor = s == "A1" ? handle : "0"; };
    EXPECT_EQ(Avaliar("A1.NOME", func), "Ana");
    // Limite 1500.5 doubled is 3001 and a bool prints as "True". An unknown property, the handle
    // "0" and a handle whose publisher was destroyed all give an empty string.
    EXPECT_EQ(Avaliar("A1.LIMITE*2", func), "3001");
    EXPECT_EQ(Avaliar("A1.Ativo", func), "True");
    EXPECT_EQ(Avaliar("A1.INEXISTENTE", func), "");
    EXPECT_EQ(Avaliar("B1.NOME", func), ""); // handle 0
    publicado.reset();
    EXPECT_EQ(Avaliar("A1.NOME", func), ""); // no longer reachable
}

TEST(DividirLista, ComoUmaListaDelimitada) {
    using V = std::vector<std::string>;
    // With the flag false, spaces and ';' both separate items, leading spaces are skipped and a
    // trailing ';' adds an empty item. A quoted item keeps its ';', and "" inside quotes is one
    // quote. With the flag true only ';' separates, so "a b" stays whole, and empty text gives no
    // items.
    EXPECT_EQ(DividirLista("1;2;", false), (V{"1", "2", ""}));
    EXPECT_EQ(DividirLista("  a b;;\"c;\"\"d\"", false), (V{"a", "b", "", "c;\"d"}));
    EXPECT_EQ(DividirLista("a b;c", true), (V{"a b", "c"}));
    EXPECT_EQ(DividirLista("", false), V{});
}

} // namespace
