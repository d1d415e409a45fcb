/*
 * Checks the formula lexer through its token list. Lex flattens what Execute returns into
 * "kind:text" pairs so that each case compares a single string. LexicoTokens covers accepted
 * formulas, and LexicoInvalido covers rejected ones, which must throw an error naming the
 * character or the end of the text with its 1-based position. A last test reads tokens from one
 * Execute call after a second call on the same lexer.
 */
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include "base/KvException.hpp"
#include "expressions/AnalisadorLexico.hpp"

using kv::test::ErrorOf;

using namespace kv;
using TT = TTipoToken;

namespace {

// Tokens as "kind:text" pairs, one string, for readable comparisons.
std::string Lex(const std::string& f) {
    TAnalisadorLexico lexer;
    std::string r;
    // Indexed by int(t->Tipo), so entry n names the token kind whose value is n, and this order
    // has to follow the declaration order of the kinds.
    const char* nomes[] = {"nenhum", "num", "cel", "oper", "func", "sep", "abre", "fecha",
                           "rang", "lit", "param", "prop", "ponto", "obj"};
    for (TToken* t : lexer.Execute(f)) {
        // A space goes before every pair but the first, so an empty token list gives an empty
        // string, which is what the unclosed-literal and blank cases expect.
        if (!r.empty()) r += ' ';
        r += std::string(nomes[int(t->Tipo)]) + ":" + t->Valor;
    }
    return r;
}

struct CasoLexico {
    const char* Formula;
    const char* Tokens;
};

class LexicoTokens : public testing::TestWithParam<CasoLexico> {};

TEST_P(LexicoTokens, ProduzOsTokens) { EXPECT_EQ(Lex(GetParam().Formula), GetParam().Tokens); }

// A minus at the start or after an operator joins the number, and a comma is part of a number as
// its decimal mark. Spaces inside a cell reference are dropped ("A 1" is A1). A property token
// keeps its dot (".NOME") after a separate dot token, and an unclosed literal or blank text yields
// no tokens at all.
INSTANTIATE_TEST_SUITE_P(
    Casos, LexicoTokens,
    testing::Values(
        CasoLexico{"2*3+4", "num:2 oper:* num:3 oper:+ num:4"},
        CasoLexico{"-5+3*-2", "num:-5 oper:+ num:3 oper:* num:-2"},
        CasoLexico{"A 1", "cel:A1"},
        CasoLexico{"A1<=B1", "cel:A1 oper:<= cel:B1"},
        CasoLexico{"A1<>B1", "cel:A1 oper:<> cel:B1"},
        CasoLexico{"(A1)>=2", "abre:( cel:A1 fecha:) oper:>= num:2"},
        CasoLexico{"SOMA(A1:B5;C2)", "func:SOMA abre:( rang:A1:B5 sep:; cel:C2 fecha:)"},
        CasoLexico{"SOMA(1;2,5)+1", "func:SOMA abre:( num:1 sep:; num:2,5 fecha:) oper:+ num:1"},
        CasoLexico{"HOJE()", "func:HOJE abre:("},
        CasoLexico{"\"a b\"=\"c\"", "lit:\"a b\" oper:= lit:\"c\""},
        CasoLexico{"\"nunca fechado", ""},
        CasoLexico{"@Total*2", "param:@Total oper:* num:2"},
        CasoLexico{"SE(@x;1;2)", "func:SE abre:( param:@x sep:; num:1 sep:; num:2 fecha:)"},
        CasoLexico{"A1.NOME", "cel:A1 ponto:. prop:.NOME"},
        CasoLexico{"F(A1).NOME+1", "func:F abre:( cel:A1 fecha:) ponto:. prop:.NOME oper:+ num:1"},
        // The end of the text ends a reference or number read after a ')'.
        CasoLexico{"SOMA(A1:A2)+B1", "func:SOMA abre:( rang:A1:A2 fecha:) oper:+ cel:B1"},
        CasoLexico{"2*(A1+1)+B1", "num:2 oper:* abre:( cel:A1 oper:+ num:1 fecha:) oper:+ cel:B1"},
        CasoLexico{"SE(A1>0;A1;0)+B1",
                   "func:SE abre:( cel:A1 oper:> num:0 sep:; cel:A1 sep:; num:0 fecha:) oper:+ cel:B1"},
        CasoLexico{"SOMA(1)+1,5", "func:SOMA abre:( num:1 fecha:) oper:+ num:1,5"},
        CasoLexico{"SOMA(1)+@x", "func:SOMA abre:( num:1 fecha:) oper:+ param:@x"},
        CasoLexico{"(1)+2", "abre:( num:1 fecha:) oper:+ num:2"},
        CasoLexico{"   ", ""},
        CasoLexico{" \t \t", ""}));

struct CasoInvalido {
    const char* Formula;
    std::string Caracter;
};

class LexicoInvalido : public testing::TestWithParam<CasoInvalido> {};

TEST_P(LexicoInvalido, NomeiaOCaracter) {
    TAnalisadorLexico lexer;
    // ErrorOf gives the message of the exception the call raises, and the streamed formula labels
    // any failure in the test output.
    EXPECT_EQ(ErrorOf([&] { lexer.Execute(GetParam().Formula); }),
              "Caracter inválido na expressão: " + GetParam().Caracter)
        << "aceitou " << GetParam().Formula;
}

// Positions count from 1, and the end of the text is one past the last character. For example,
// "SOMA(1" has six characters, so its end is position 7. A tab between tokens ("1+\t2") is
// rejected at its own position, although text made only of blanks and tabs gives no tokens.
INSTANTIATE_TEST_SUITE_P(Casos, LexicoInvalido,
                         testing::Values(CasoInvalido{"2$3", "$ (posição 2)"},
                                         CasoInvalido{"ABC", "fim da expressão (posição 4)"},
                                         CasoInvalido{"(-A1)", "A (posição 3)"},
                                         CasoInvalido{"SOMA(A1:B2+1)", "+ (posição 11)"},
                                         CasoInvalido{"1,5,2", ", (posição 4)"},
                                         CasoInvalido{"X(1)é", "é (posição 5)"},
                                         CasoInvalido{"é+(1)+é", "é (posição 1)"},
                                         CasoInvalido{"SOMA(1)+A1:", "fim da expressão (posição 12)"},
                                         CasoInvalido{"SOMA(1", "fim da expressão (posição 7)"},
                                         CasoInvalido{"(1)+(2", "fim da expressão (posição 7)"},
                                         CasoInvalido{"1+\t2", "\t (posição 3)"}));

TEST(AnalisadorLexico, TokensSobrevivemAOutraExecucao) {
    TAnalisadorLexico lexer;
    // Execute hands back raw token pointers. The first call's pointers are read after a second
    // call on the same lexer, so that call must not free them.
    auto primeira = lexer.Execute("A1+1");
    auto segunda = lexer.Execute("B2");
    ASSERT_EQ(segunda.size(), 1u);
    EXPECT_EQ(primeira[0]->Valor, "A1"); // still owned by the lexer
}

} // namespace
