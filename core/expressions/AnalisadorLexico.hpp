#pragma once
// The formula lexer: a character state machine that turns a formula text into
// typed tokens. Spaces never separate tokens ("A 1" is A1).
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "expressions/AvaliadorExpressaoTypes.hpp"

namespace kv {

class TAnalisadorLexico {
public:
    TAnalisadorLexico() = default;
    TAnalisadorLexico(const TAnalisadorLexico&) = delete;
    TAnalisadorLexico& operator=(const TAnalisadorLexico&) = delete;

    // The tokens stay owned by the lexer (from every run) until it is destroyed.
    // Raises "Caracter inválido na expressão: " + the character (or "fim da
    // expressão") + " (posição N)", N counting characters from 1.
    std::vector<TToken*> Execute(std::string_view AExpressao);
    // The formula text of the last run's tokens (their texts may have been
    // changed since), written so that it lexes back to the same tokens: the
    // dot of a property and the ')' of an empty argument list, which leave no
    // token of their own, are written once.
    std::string Reconstruir() const;

private:
    void Emit(std::string_view text, TTipoToken tipo);
    void EmitChar(std::string_view text); // kind derived from the text
    [[noreturn]] void Invalid(std::string_view expr, size_t pos) const;
    long ParentesesAbertos() const; // '(' tokens not yet closed

    char c = 0;
    int fEstado = 0;
    std::vector<TToken*> fTokenList;
    std::vector<size_t> fSemFecha; // tokens followed by a ')' that made no token
    std::deque<TToken> fPool; // stable addresses for the borrowed tokens
};

// Kind of a one- or two-character token from its text.
TTipoToken TipoDoSimbolo(std::string_view text);

} // namespace kv
