#pragma once
// Tokens of formulas and the symbol callback through which a formula reaches
// names it does not define itself (cells, ranges, parameters, functions).
#include <cstdint>
#include <functional>
#include <string>

namespace kv {

// The order is the evaluator's dispatch order; do not reorder.
enum class TTipoToken : uint8_t {
    ttNenhum,
    ttNum,
    ttCel,
    ttOper,
    ttFunc,
    ttSep,
    ttAbrePar,
    ttFechaPar,
    ttRang,
    ttLiteral,
    ttParam,
    ttPropriedade,
    ttPonto,
    ttObjeto,
};

struct TToken {
    std::string Valor;
    TTipoToken Tipo = TTipoToken::ttNenhum;
};

// (symbol text, token kind, value in/out).
using TFuncValorSimbolo = std::function<void(const std::string& ASimbolo, TTipoToken ATipo, std::string& AValor)>;

} // namespace kv
