#pragma once
// The annotation of a data-object class or property: table or column name,
// size, referenced class, flags and the property skill.
#include <cstdint>
#include <string>

namespace kv {

class TClassInfo;
using TDataObjectClass = const TClassInfo*;

// A class named lazily, so that classes may refer to each other (or to
// themselves) while they register.
struct TClassRef {
    const TClassInfo* (*Fn)() = nullptr;
    const TClassInfo* get() const { return Fn ? Fn() : nullptr; }
    operator const TClassInfo*() const { return get(); }
    const TClassInfo* operator->() const { return get(); }
};

template <class T>
TClassRef ClassRef() {
    return {[]() -> const TClassInfo* { return &T::StaticClass(); }};
}

// Ordinals are fixed: they are compiled into module packages.
enum TPropertySkill : uint8_t {
    PsNormal = 0,
    PsAttribute = 1,
    PsMerged = 2,
    PsUnique = 3,
    PsTextBlob = 4,
    PsBinBlob = 5,
    PsCData = 6,
    psReadOnly = 7,
};

struct Annotation {
    int ID = 0;
    std::string Valor;
    int Size = 255;
    TClassRef RefClass;
    bool Required = false;
    TPropertySkill PropertySkill = PsNormal;
    bool Indexed = false;

    Annotation(std::string AValor, bool ARequired = false, TPropertySkill ASkill = PsNormal, bool AIndexed = false)
        : Valor(std::move(AValor)), Required(ARequired), PropertySkill(ASkill), Indexed(AIndexed) {}
    // The skill alone: without this, a skill would convert to the size.
    Annotation(std::string AValor, TPropertySkill ASkill, bool AIndexed = false)
        : Valor(std::move(AValor)), PropertySkill(ASkill), Indexed(AIndexed) {}
    Annotation(std::string AValor, int ASize, bool ARequired = false, TPropertySkill ASkill = PsNormal, bool AIndexed = false)
        : Valor(std::move(AValor)), Size(ASize), Required(ARequired), PropertySkill(ASkill), Indexed(AIndexed) {}
    Annotation(std::string AValor, TClassRef ARefClass, bool ARequired = false, TPropertySkill ASkill = PsNormal,
               bool AIndexed = false)
        : Valor(std::move(AValor)), Size(0), RefClass(ARefClass), Required(ARequired), PropertySkill(ASkill),
          Indexed(AIndexed) {}
};

} // namespace kv
