/*
 * Implements the reflection runtime: TValue's checked conversions, property access through the
 * function pointers set at registration, and class information that joins a class's own properties
 * to its parent's. It also keeps the process-wide registry of classes by qualified name.
 * Registrations come from TClassRegistrar objects as libraries load and unload. Lookups take the
 * registry's shared lock and changes its exclusive lock. A second class under a taken name is kept
 * out and reported through TakeRegistrationConflicts.
 */
#include "dataobjects/Rtti.hpp"

#include <dlfcn.h>

#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "services/KvStrings.hpp"

namespace kv {

// Both go through the class information of the object's dynamic type.
bool TObject::InheritsFrom(const TClassInfo* cls) const { return ClassType()->InheritsFrom(cls); }
const std::string& TObject::ClassName() const { return ClassType()->ClassName(); }

// ---- TValue

bool TValue::IsOrdinal() const {
    // Enumerations and characters count as ordinals, so AsOrdinal reads booleans and enumeration
    // values.
    return fKind == TTypeKind::tkInteger || fKind == TTypeKind::tkInt64 || fKind == TTypeKind::tkEnumeration ||
           fKind == TTypeKind::tkChar;
}

int64_t TValue::AsOrdinal() const {
    if (IsOrdinal()) return fInt;
    // An empty value reads as 0 instead of failing; AsFloat, AsString and AsObject treat it the
    // same way.
    if (fKind == TTypeKind::tkUnknown) return 0;
    throw Exception("Tipo inválido");
}

double TValue::AsFloat() const {
    // A currency keeps its raw scaled integer in fInt, so its double is the raw value divided by
    // Scale.
    if (fKind == TTypeKind::tkFloat) return fIsCurrency ? double(fInt) / Currency::Scale : fFloat;
    if (IsOrdinal()) return double(fInt);
    if (fKind == TTypeKind::tkUnknown) return 0;
    throw Exception("Tipo inválido");
}

void RaiseConversionError(std::string_view AText, std::string_view ATypeName) {
    // Very long input is cut so that the message stays readable.
    std::string shown = AText.size() > 200 ? Utf8Left(AText, 100) + "..." : std::string(AText);
    throw Exception("Erro na conversão do valor \"" + shown + "\" para a propriedade \"" + std::string(ATypeName) +
                    "\"");
}

std::optional<Currency> Currency::TryFromDouble(double v) {
    // The range test comes before the cast to int64_t, which is defined only for values in range;
    // 2^63 itself is above the largest int64_t.
    double r = std::round(v * Scale);
    // -2^63 and 2^63 are exact doubles; NaN fails both comparisons.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return std::nullopt;
    return FromRaw(int64_t(r));
}

Currency Currency::FromDouble(double v) {
    if (auto c = TryFromDouble(v)) return *c;
    // RaiseConversionError never returns, so no value follows it.
    RaiseConversionError(TValue::FromFloat("Double", v).ToString(), "Currency");
}

Currency TValue::AsCurrency() const {
    if (fIsCurrency) return Currency::FromRaw(fInt);
    // Floats and ordinals pass through AsFloat, so an empty value gives a zero currency.
    if (auto c = Currency::TryFromDouble(AsFloat())) return *c;
    RaiseConversionError(ToString(), fTypeName);
}

const std::string& TValue::AsString() const {
    if (fKind == TTypeKind::tkString || fKind == TTypeKind::tkUnknown) return fStr;
    throw Exception("Tipo inválido");
}

TObject* TValue::AsObject() const {
    if (fKind == TTypeKind::tkClass) return fObj;
    if (fKind == TTypeKind::tkUnknown) return nullptr;
    throw Exception("Tipo inválido");
}

std::string TValue::ToString() const {
    switch (fKind) {
    case TTypeKind::tkUnknown: return {};
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64: return std::to_string(fInt);
    case TTypeKind::tkEnumeration:
        // Only Boolean prints as True or False; other enumerations print their number, not a name.
        if (std::string_view(fTypeName) == "Boolean") return fInt ? "True" : "False";
        return std::to_string(fInt);
    case TTypeKind::tkChar: return std::string(1, char(fInt));
    case TTypeKind::tkFloat: {
        char buf[64];
        // With no precision given, to_chars writes the shortest text that reads back to the same
        // double, which fits in the 64-byte buffer.
        auto r = std::to_chars(buf, buf + sizeof buf, AsFloat());
        return std::string(buf, r.ptr);
    }
    case TTypeKind::tkString: return fStr;
    case TTypeKind::tkClass:
    // A null object gives "(empty)", and any other object gives its class name in parentheses.
    case TTypeKind::tkPointer: return fObj ? "(" + fObj->ClassName() + ")" : "(empty)";
    }
    return {};
}

// ---- TRttiProperty

TRttiProperty::TRttiProperty(std::string name, TTypeInfo type, std::vector<Annotation> anns)
    : fName(std::move(name)), fType(type), fAnnotations(std::move(anns)) {}
TRttiProperty::~TRttiProperty() = default;
TRttiProperty::TRttiProperty(TRttiProperty&&) noexcept = default;
TRttiProperty& TRttiProperty::operator=(TRttiProperty&&) noexcept = default;

std::string_view TRttiProperty::TypeName() const {
    // Class-typed properties report the declared class's name rather than the stored type name.
    if (fType.Kind == TTypeKind::tkClass) return PropertyClass()->ClassName();
    return fType.Name;
}

void TRttiProperty::SetValue(TObject* inst, TValue v) const {
    if (!fSet) throw Exception("Propriedade somente leitura: " + fName);
    fSet(*this, inst, std::move(v));
}

TObject* TRttiProperty::GetObject(const TObject* inst) const {
    // This check comes before the getter, so a property that is not class-typed raises its own
    // message rather than AsObject's.
    if (fType.Kind != TTypeKind::tkClass) rtti::RaiseNotObject(*this);
    TValue v;
    fGet(*this, inst, v);
    return v.AsObject();
}

void TRttiProperty::SetObject(TObject* inst, std::unique_ptr<TObject> obj) const {
    if (!fSetObj) throw Exception("Propriedade somente leitura: " + fName);
    fSetObj(*this, inst, std::move(obj));
}

namespace rtti {
void RaiseNotOrdinal(const TRttiProperty& p) { throw Exception("Propriedade não é ordinal: " + p.Name()); }
void RaiseNotFloat(const TRttiProperty& p) { throw Exception("Propriedade não é numérica: " + p.Name()); }
void RaiseNotObject(const TRttiProperty& p) { throw Exception("Propriedade não é um objeto: " + p.Name()); }
} // namespace rtti

void RaiseInvalidType() { throw Exception("Tipo inválido"); }

// ---- TClassInfo

TClassInfo::TClassInfo(std::string name, std::string unit, const TClassInfo* parent, std::vector<Annotation> anns,
                       std::vector<TRttiProperty> props, Factory create, Factory createBlank,
                       const TClassInfo& (*itemClass)())
    : fName(std::move(name)), fUnit(std::move(unit)), fParent(parent), fAnnotations(std::move(anns)),
      fOwn(std::move(props)), fCreate(create), fCreateBlank(createBlank), fItemClass(itemClass) {
    // With unit "ClassesIstrel" and name "TKvPackage" the qualified name is
    // "ClassesIstrel.TKvPackage"; with an empty unit it is the bare name.
    fQualified = fUnit.empty() ? fName : fUnit + "." + fName;
    for (auto& p : fOwn) {
        // fAll points into fOwn, which is not resized after this point, and copying is deleted, so
        // the pointers stay valid.
        p.fParent = this;
        fAll.push_back(&p);
    }
    // The parent's fAll already holds its ancestors, so one append gives the whole chain; the
    // parent must be built first.
    if (fParent) fAll.insert(fAll.end(), fParent->fAll.begin(), fParent->fAll.end());
    // Only the root class ClassesIstrel.TBaseDataObject starts the flag; every descendant inherits
    // it.
    fIsDataObject = fParent ? fParent->fIsDataObject : fQualified == "ClassesIstrel.TBaseDataObject";
}

TClassInfo::~TClassInfo() = default;

const TRttiProperty* TClassInfo::GetProperty(std::string_view name) const {
    // The first match wins, so an own property hides a parent's property of the same name.
    for (auto* p : fAll)
        if (SameText(p->Name(), name)) return p;
    return nullptr;
}

bool TClassInfo::InheritsFrom(const TClassInfo* other) const {
    for (const TClassInfo* c = this; c; c = c->fParent)
        if (c == other) return true;
    return false;
}

std::unique_ptr<TObject> TClassInfo::Create() const {
    // A class registered without a factory counts as abstract.
    if (!fCreate) throw Exception("Classe abstrata: " + fQualified);
    return std::unique_ptr<TObject>(fCreate());
}

std::unique_ptr<TObject> TClassInfo::CreateBlank() const {
    if (!fCreateBlank) throw Exception("Classe abstrata: " + fQualified);
    return std::unique_ptr<TObject>(fCreateBlank());
}

// ---- Registry

namespace {
struct TRegistry {
    std::shared_mutex Lock;
    // std::less<> lets find take a string_view without building a string.
    std::map<std::string, const TClassInfo*, std::less<>> ByName;
    std::vector<std::string> Conflicts;   // since the last TakeRegistrationConflicts
};
TRegistry& Registry() {
    static TRegistry* r = new TRegistry; // outlives every library's static destructors
    return *r;
}
} // namespace

const TClassInfo* FindRegisteredClass(std::string_view qualifiedName) {
    auto& r = Registry();
    std::shared_lock lk(r.Lock);
    auto it = r.ByName.find(qualifiedName);
    return it == r.ByName.end() ? nullptr : it->second;
}

namespace {
// The library or program that holds a class's information.
std::string OriginOf(const TClassInfo* cls) {
    Dl_info info{};
    // dladdr maps the address of the class information to the library or program that holds it.
    return ::dladdr(cls, &info) && info.dli_fname ? info.dli_fname : "?";
}
} // namespace

void RegisterClassInfo(const TClassInfo* cls) {
    auto& r = Registry();
    std::unique_lock lk(r.Lock);
    auto [it, added] = r.ByName.emplace(cls->QualifiedClassName(), cls);
    // Registering the same object again changes nothing and is not a conflict.
    if (added || it->second == cls) return;
    // The first class keeps its name; the plug-in loader refuses the library of the second.
    r.Conflicts.push_back("Classe " + cls->QualifiedClassName() + " registrada duas vezes: em " + OriginOf(it->second) +
                          " e em " + OriginOf(cls));
}

std::vector<std::string> TakeRegistrationConflicts() {
    auto& r = Registry();
    std::unique_lock lk(r.Lock);
    // This returns the gathered messages and leaves the list empty for the next round.
    return std::exchange(r.Conflicts, {});
}

void UnregisterClassInfo(const TClassInfo* cls) {
    auto& r = Registry();
    std::unique_lock lk(r.Lock);
    auto it = r.ByName.find(cls->QualifiedClassName());
    // The entry is erased only when it is still this class, so unloading the loser of a conflict
    // keeps the first class registered.
    if (it != r.ByName.end() && it->second == cls) r.ByName.erase(it);
}

std::vector<const TClassInfo*> RegisteredClasses() {
    auto& r = Registry();
    std::shared_lock lk(r.Lock);
    std::vector<const TClassInfo*> v;
    // The map is ordered by qualified name, so the classes come back sorted by it.
    for (auto& [k, c] : r.ByName) v.push_back(c);
    return v;
}

const TClassInfo& MakeListClassInfo(const TClassInfo& (*itemClass)(), TClassInfo::Factory create) {
    // Lists live as long as the process; they are not found by name.
    const TClassInfo& item = itemClass();
    // A list class has no parent, so it is never a data object. It uses the same factory for both
    // creations, and each call builds new information.
    auto* info = new TClassInfo("TList<" + item.QualifiedClassName() + ">", "System.Generics.Collections", nullptr, {},
                                {}, create, create, itemClass);
    return *info;
}

const TClassInfo& TMemoryStream::StaticClass() {
    static const TClassInfo info("TMemoryStream", "System.Classes", nullptr, {}, {},
                                 []() -> TObject* { return new TMemoryStream(); },
                                 []() -> TObject* { return new TMemoryStream(TBlank{}); });
    return info;
}
// This registers TMemoryStream when this unit loads and unregisters it when it unloads.
static const TClassRegistrar kv_registrar_TMemoryStream(TMemoryStream::StaticClass());

} // namespace kv
