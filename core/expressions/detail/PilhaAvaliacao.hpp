#pragma once
// The value stack of one evaluation and the built-in functions that work on it.
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "expressions/AvaliadorExpressaoTypes.hpp"
#include "services/KvFormatSettings.hpp"

namespace kv::avaliacao {

// A failure inside an evaluation; the evaluator turns it into "Erro".
struct EFalha : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TPilha {
public:
    void Push(TToken* t) { fItens.push_back(t); }
    TToken* Pop() {
        if (fItens.empty()) throw EFalha("Argumentos inválidos");
        TToken* t = fItens.back();
        fItens.pop_back();
        return t;
    }
    TToken* Topo() const {
        if (fItens.empty()) throw EFalha("Argumentos inválidos");
        return fItens.back();
    }
    bool Vazia() const { return fItens.empty(); }
    const std::vector<TToken*>& Itens() const { return fItens; }
    // Tokens made during the evaluation (range items) live as long as it does.
    TToken* Novo(std::string valor, TTipoToken tipo) {
        fProprios.push_back(TToken{std::move(valor), tipo});
        return &fProprios.back();
    }

private:
    std::vector<TToken*> fItens;
    std::deque<TToken> fProprios;
};

// Runs the built-in named AName (upper case) on the stack; false when there is none.
bool ExecutarFuncaoInterna(const std::string& ANome, TPilha& pilha, const TFormatSettings& fs);

} // namespace kv::avaliacao
