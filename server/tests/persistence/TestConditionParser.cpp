/*
 * Tests ParseCondition, ParseProperties and GetFieldName against TUser and TEstabelecimento.
 * Accepted filter texts come back as SQL whose property names become column names, and errors must
 * come before any SQL is built. Control characters, embedded NULs included, must be refused by the
 * first check and quickly.
 */
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include <chrono>

#include "persistence/ConditionParser.hpp"
#include "support/PersistFixture.hpp"

using kv::test::ErrorOf;

using namespace kv;

namespace {

TEST(Condition, AcceptedConditionsBecomeSqlOverColumns) {
    struct Case { const char* condition; const char* sql; };
    // Property names match in any case and become columns (UserName to LOGIN, Codigo to ID).
    // Keywords are upper-cased, the output starts with a space, and blanks inside IN lists are
    // dropped, while quoted literals keep their text. A dotted name keeps only the part before the
    // dot, and empty or blank input gives an empty string.
    const Case cases[] = {
        {"UserName = 'X' AND Codigo > 5", " LOGIN = 'X' AND ID > 5"},
        {"username like 'ab%' or nivel <= -2.5", " LOGIN LIKE 'ab%' OR NIVEL <= -2.5"},
        {"NOT Inativo = 0", " NOT Inativo = 0"},
        {"Codigo BETWEEN 1 and 10", " ID BETWEEN 1 AND 10"},
        {"UserName between 'abc' and 'Def'", " LOGIN BETWEEN 'abc' AND 'Def'"}, // literals keep their case
        {"UserName = 'Maria da Silva'", " LOGIN = 'Maria da Silva'"},            // blanks inside quotes
        {"UserName = 'D''Ávila'", " LOGIN = 'D''Ávila'"},                       // a name with a quote
        {"UserName = 'a -- b /* c */ ; d'", " LOGIN = 'a -- b /* c */ ; d'"},   // only text inside quotes
        {"Codigo in (1, 2,3) AND UserName IS NULL", " ID IN (1,2,3) AND LOGIN IS NULL"},
        {"UserName in ('a b','c')", " LOGIN IN ('a b','c')"},
        {"Nivel <> 1 and Nivel != 2 and Nivel >= 0", " NIVEL <> 1 AND NIVEL != 2 AND NIVEL >= 0"},
        {"UserName STARTING 'Jo' OR UserName CONTAINING 'ão'", " LOGIN STARTING 'Jo' OR LOGIN CONTAINING 'ão'"},
        {"UserName.Length = 3", " LOGIN = 3"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        // The catch reports which condition threw and goes on with the remaining cases instead of
        // ending the test.
        try {
            EXPECT_EQ(ParseCondition(&TUser::StaticClass(), c.condition), c.sql) << c.condition;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.condition << ": " << e.what();
        }
    }
}

TEST(Condition, RejectedConditionsRaiseBeforeAnySql) {
    struct Case { const char* condition; const char* message; };
    // Messages are matched as substrings. An unquoted 1=1 is read as a property name. The
    // right-hand side must be one literal: a property, a subselect or an exponent number is
    // refused. A doubled quote inside quotes is an escape, so 'a'' is still open, and anything
    // between terms, such as a comment marker or ||, is refused as a logical operator.
    const Case cases[] = {
        {"1=1 OR", "Propriedade inválida: 1=1"},
        {"Codigo = 1 OR", "Condição inválida"},
        {"Codigo = 1 OR 1=1", "Propriedade inválida: 1=1"},
        {"Codigo = 1 --", "Erro - GetList, Operador lógico inválido : --"},
        {"Codigo = 1 /* x */", "Erro - GetList, Operador lógico inválido : /*"},
        {"Codigo = 1; drop table USUARIOS", "Condição inválida"},
        {"UserName = 'abc", "Condição inválida: aspas não fechadas"},
        {"UserName = 'a''", "Condição inválida: aspas não fechadas"},
        {"UserName = 'x'' or ''1''=''1", "Condição inválida: aspas não fechadas"},
        {"UserName = 'x'||'y'", "Erro - GetList, Operador lógico inválido : ||"},
        {"UserName = 'x' 'y'", "Erro - GetList, Operador lógico inválido : 'y'"},
        {"Codigo = (select 1 from rdb$database)", "Condição inválida: valor não permitido: select"},
        {"Codigo = Nivel", "Condição inválida: valor não permitido: Nivel"},
        {"Codigo ; 1", "Condição inválida: operador não permitido: ;"},
        {"Codigo SIMILAR '1'", "Condição inválida: operador não permitido: SIMILAR"},
        {"Codigo IS NOT NULL", "Condição inválida: valor não permitido após IS: NOT"},
        {"Codigo BETWEEN 1 OR 2", "Condição inválida: AND esperado no intervalo"},
        {"Codigo in (1,2", "Condição inválida: falta o fim da lista"},
        {"Codigo in (1 2)", "Condição inválida: valor não permitido na lista: 2"},
        {"Codigo = 1 XOR Nivel = 2", "Erro - GetList, Operador lógico inválido : XOR"},
        {"Senha = 'x'", "Propriedade inválida: Senha"},
        {"Codigo = 1e5", "Condição inválida: valor não permitido: 1e5"},
    };
    for (const auto& c : cases) {
        std::string err = ErrorOf([&] { ParseCondition(&TUser::StaticClass(), c.condition); });
        EXPECT_NE(err.find(c.message), std::string::npos) << c.condition << " -> " << err;
    }
    // A null class throws instead of parsing.
    EXPECT_THROW(ParseCondition(nullptr, "Codigo = 1"), Exception);
}

// A NUL once made the tokenizer add empty words forever (the server grew to gigabytes): every
// control character is refused at once, wherever it stands, with the invalid-condition message.
TEST(Condition, ControlCharactersAreRefusedAtOnce) {
    using namespace std::string_literals;
    // The s suffix keeps embedded NULs in the std::string; a plain literal would end at the first
    // NUL. The cases cover NUL at the start, middle and end, tab, CR, LF, 0x01, ESC, DEL (0x7f),
    // 0x1f, 100000 NULs and 5000 backspaces.
    const std::string cases[] = {
        "Codigo = 1\0 or 1 = 1"s, "\0"s, "Codigo = 1\0"s, "UserName = 'a\0b'"s, "Codigo\t= 1"s,
        "Codigo = 1\nor Nivel = 2"s, "Codigo = 1\r"s, "Codigo = \x01"s, "UserName = 'x\x1b[2J'"s,
        "Codigo = 1 \x7f"s, "\x1f"s, std::string(100000, '\0'), "Codigo = 1 or " + std::string(5000, '\b'),
    };
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        std::string err = ErrorOf([&] { ParseCondition(&TUser::StaticClass(), c); });
        // rfind with position 0 checks that the message starts with the prefix. The 100 ms limit
        // per case would fail if the tokenizer kept looping on the long inputs.
        EXPECT_EQ(err.rfind("Condição inválida: caractere de controle", 0), 0u) << err;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    }
    // Characters beyond ASCII are no control characters.
    EXPECT_EQ(ParseCondition(&TUser::StaticClass(), "UserName = 'ação ÿ'"), " LOGIN = 'ação ÿ'");
}

TEST(Condition, PropertyListsAndFieldNames) {
    // Names match in any case and are joined by commas with no blanks. For a dotted path,
    // GetFieldName returns the field of its first part.
    EXPECT_EQ(ParseProperties(&TUser::StaticClass(), {"UserName", "nivel"}), "LOGIN,NIVEL");
    EXPECT_EQ(GetFieldName(&TEstabelecimento::StaticClass(), "Endereco.Logradouro"), "Endereco");
    EXPECT_EQ(ErrorOf([&] {
                  ParseProperties(&TUser::StaticClass(), {"UserName", "Apelido"});
              }),
              "Propriedade Apelido não encontrada na classe ClassesIstrel.TUser");
}

} // namespace
