/*
 * Keeps one process-wide table, guarded by a mutex, that maps numeric handles to object pointers.
 * Constructing a TObjetoFormula publishes an object under the next value of a counter that starts
 * at 1. Destroying it erases that entry. LerPropriedadeFormula looks a handle up and reads a named
 * property through RTTI.
 */
#include "expressions/ObjetosFormula.hpp"

#include <mutex>
#include <unordered_map>

#include "dataobjects/Rtti.hpp"
#include "expressions/AvaliadorExpressao.hpp"

namespace kv {

namespace {
struct TRegistro {
    std::mutex Lock;
    std::unordered_map<int64_t, const TObject*> Objetos;
    int64_t Proximo = 1;
};
TRegistro& Registro() {
    static TRegistro r;
    return r;
}

// Floats go through the formula number format, so they get a ',' decimal. Class-typed properties
// give empty text, and anything else uses its own ToString.
std::string TextoDoValor(const TValue& v) {
    if (v.Kind() == TTypeKind::tkFloat) return FormatarNumeroFormula(v.AsFloat());
    if (v.Kind() == TTypeKind::tkClass) return {};
    return v.ToString();
}
} // namespace

TObjetoFormula::TObjetoFormula(const TObject* AObjeto) {
    auto& r = Registro();
    std::lock_guard g(r.Lock);
    fHandle = r.Proximo++;
    r.Objetos.emplace(fHandle, AObjeto);
}

TObjetoFormula::~TObjetoFormula() {
    auto& r = Registro();
    std::lock_guard g(r.Lock);
    r.Objetos.erase(fHandle);
}

std::string LerPropriedadeFormula(int64_t AHandle, const std::string& APropriedade) {
    auto& r = Registro();
    // The lock stays held through the property read, so a destructor's erase on another thread
    // waits until the read ends.
    std::lock_guard g(r.Lock);
    auto it = r.Objetos.find(AHandle);
    if (it == r.Objetos.end() || !it->second) return {};
    const TRttiProperty* p = it->second->ClassType()->GetProperty(APropriedade);
    if (!p || !p->IsReadable()) return {};
    return TextoDoValor(p->GetValue(it->second));
}

} // namespace kv
