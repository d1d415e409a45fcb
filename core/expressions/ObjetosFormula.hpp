#pragma once
// Handles through which formulas reach data objects ("@Cliente.NOME").
// A formula only ever holds a number; it reaches an object only while that
// object is published here, so no formula text can name arbitrary memory.
#include <cstdint>
#include <string>

namespace kv {

class TObject;

class TObjetoFormula {
public:
    explicit TObjetoFormula(const TObject* AObjeto);
    ~TObjetoFormula();
    TObjetoFormula(const TObjetoFormula&) = delete;
    TObjetoFormula& operator=(const TObjetoFormula&) = delete;
    int64_t Handle() const { return fHandle; }
    // The handle as a formula value.
    std::string Texto() const { return std::to_string(fHandle); }

private:
    int64_t fHandle;
};

// The text of the property of the published object; empty when the handle is
// not published or the object has no such property.
std::string LerPropriedadeFormula(int64_t AHandle, const std::string& APropriedade);

} // namespace kv
