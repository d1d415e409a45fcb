#include <gtest/gtest.h>

#include "persistence/ConditionParser.hpp"
#include "support/PersistFixture.hpp"

using namespace kv;

namespace {

TEST(Condition, AcceptedConditionsBecomeSqlOverColumns) {
    struct Case { const char* condition; const char* sql; };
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
        try {
            EXPECT_EQ(ParseCondition(&TUser::StaticClass(), c.condition), c.sql) << c.condition;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.condition << ": " << e.what();
        }
    }
}

TEST(Condition, RejectedConditionsRaiseBeforeAnySql) {
    struct Case { const char* condition; const char* message; };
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
        try {
            std::string sql = ParseCondition(&TUser::StaticClass(), c.condition);
            ADD_FAILURE() << c.condition << " accepted as" << sql;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.condition << " -> " << e.what();
        }
    }
    EXPECT_THROW(ParseCondition(nullptr, "Codigo = 1"), Exception);
}

TEST(Condition, PropertyListsAndFieldNames) {
    EXPECT_EQ(ParseProperties(&TUser::StaticClass(), {"UserName", "nivel"}), "LOGIN,NIVEL");
    EXPECT_EQ(GetFieldName(&TEstabelecimento::StaticClass(), "Endereco.Logradouro"), "Endereco");
    try {
        ParseProperties(&TUser::StaticClass(), {"UserName", "Apelido"});
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Propriedade Apelido não encontrada na classe ClassesIstrel.TUser");
    }
}

} // namespace
