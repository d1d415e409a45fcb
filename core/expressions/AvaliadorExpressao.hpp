#pragma once
// The formula evaluator: reorders lexed tokens into postfix order with an
// operator stack and runs them on a value stack. Every value is text.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "expressions/AvaliadorExpressaoTypes.hpp"
#include "services/KvFormatSettings.hpp"

namespace kv {

class TAvaliadorExpressao {
public:
    TAvaliadorExpressao() = default;
    explicit TAvaliadorExpressao(const TFormatSettings& fs) : fFormat(&fs) {}
    virtual ~TAvaliadorExpressao() = default;

    // Feeds the parameter tokens whose lower-cased text is the lower-cased AName
    // (names include their '@').
    void SetVariable(const std::string& AName, const std::string& AValue);

    // Lexes and evaluates; lexer errors reach the caller.
    virtual std::string Execute(std::string_view AExpressao, const TFuncValorSimbolo& AFunc);
    // Evaluates lexed tokens (overwriting them); any failure gives "Erro".
    std::string Execute(const std::vector<TToken*>& tokens, const TFuncValorSimbolo& AFunc);

private:
    std::unordered_map<std::string, std::string> fVariablesMap;
    const TFormatSettings* fFormat = &TFormatSettings::Brazil();
};

// The texts of computed numbers: up to 15 significant digits, ',' decimal,
// no thousands separator; exponent form past 15 integer digits or below 0,00001.
std::string FormatarNumeroFormula(double value);
// A number written with ',' as the decimal separator; nothing for other text.
bool LerNumeroFormula(std::string_view text, double& value);

// The text of a single-value formula result, without its enclosing quotes.
std::string TextoSemAspas(std::string_view s);

// Splits a list of values at ';' (and, unless AStrict, at runs of blanks outside
// double quotes); a quoted item loses its quotes, doubled quotes collapse; a ';'
// at the very end gives a last empty item.
std::vector<std::string> DividirLista(std::string_view text, bool AStrict);

} // namespace kv
