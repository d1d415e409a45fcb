#pragma once
// Run-time reflection of data-object classes: a registry of classes by
// qualified name, their annotations and their properties in reflection order
// (own properties in declaration order, then the parent's, up the chain).
//
// A class declares itself with KV_CLASS_DECL in its body and registers its
// properties with one KV_CLASS(...) next to its definition (see ClassesIstrel).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dataobjects/Annotation.hpp"
#include "base/KvException.hpp"
#include "base/KvTypes.hpp"

namespace kv {

class TObject;
class TClassInfo;
class TBaseDataObject;

enum class TTypeKind : uint8_t { tkUnknown, tkInteger, tkInt64, tkEnumeration, tkFloat, tkChar, tkString, tkClass, tkPointer };
enum class TMemberVisibility : uint8_t { mvPrivate, mvProtected, mvPublic, mvPublished };

// Tag of the blank constructor: storage zeroed, no constructor code.
struct TBlank {};

// "Erro na conversão do valor "<text>" para a propriedade "<type>"": a value
// that its property's type cannot hold.
[[noreturn]] void RaiseConversionError(std::string_view AText, std::string_view ATypeName);

// Root of every reflected class.
class TObject {
public:
    TObject() = default;
    explicit TObject(TBlank) {}
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual const TClassInfo* ClassType() const = 0;
    bool InheritsFrom(const TClassInfo* cls) const;
    const std::string& ClassName() const;
};

// The tagged value of a property: empty or one kind, with its type name.
class TValue {
public:
    TValue() = default;
    static TValue FromOrdinal(TTypeKind kind, const char* typeName, int64_t v) { TValue r(kind, typeName); r.fInt = v; return r; }
    static TValue FromFloat(const char* typeName, double v) { TValue r(TTypeKind::tkFloat, typeName); r.fFloat = v; return r; }
    static TValue FromCurrency(Currency c) { TValue r(TTypeKind::tkFloat, "Currency"); r.fInt = c.Raw; r.fIsCurrency = true; return r; }
    static TValue FromString(std::string s) { TValue r(TTypeKind::tkString, "string"); r.fStr = std::move(s); return r; }
    static TValue FromObject(TObject* o, const char* typeName = "TObject") { TValue r(TTypeKind::tkClass, typeName); r.fObj = o; return r; }
    static TValue FromInteger(int32_t v) { return FromOrdinal(TTypeKind::tkInteger, "Integer", v); }
    static TValue FromBoolean(bool v) { return FromOrdinal(TTypeKind::tkEnumeration, "Boolean", v ? 1 : 0); }

    bool IsEmpty() const { return fKind == TTypeKind::tkUnknown; }
    TTypeKind Kind() const { return fKind; }
    const char* TypeName() const { return fTypeName; }
    bool IsOrdinal() const;

    int64_t AsOrdinal() const;      // integers, 64-bit integers, enumerations, characters
    int32_t AsInteger() const { return int32_t(AsOrdinal()); }
    bool AsBoolean() const { return AsOrdinal() != 0; }
    double AsFloat() const;         // floats and ordinals
    Currency AsCurrency() const;
    const std::string& AsString() const;
    std::string TakeString() { (void)AsString(); return std::move(fStr); }
    TObject* AsObject() const;      // none for an empty value
    // Generic text of the value (empty for an empty value).
    std::string ToString() const;

private:
    TValue(TTypeKind k, const char* tn) : fKind(k), fTypeName(tn) {}
    TTypeKind fKind = TTypeKind::tkUnknown;
    bool fIsCurrency = false;
    const char* fTypeName = "";
    union {
        int64_t fInt = 0;
        double fFloat;
        TObject* fObj;
    };
    std::string fStr;
};

// What a reflected property's type is.
struct TTypeInfo {
    TTypeKind Kind = TTypeKind::tkUnknown;
    const char* Name = "";
    const TClassInfo* (*ClassOf)() = nullptr; // class-typed: the declared class
};

class TRttiProperty {
public:
    using Getter = void (*)(const TRttiProperty&, const TObject*, TValue&);
    using Setter = void (*)(const TRttiProperty&, TObject*, TValue&&);
    using OrdGetter = int64_t (*)(const TRttiProperty&, const TObject*);
    using FloatGetter = double (*)(const TRttiProperty&, const TObject*);
    using ObjSetter = void (*)(const TRttiProperty&, TObject*, std::unique_ptr<TObject>);

    const std::string& Name() const { return fName; }
    const TClassInfo* Parent() const { return fParent; } // the declaring class
    TTypeKind Kind() const { return fType.Kind; }
    std::string_view TypeName() const;
    const TClassInfo* PropertyClass() const { return fType.ClassOf ? fType.ClassOf() : nullptr; }
    const std::vector<Annotation>& Annotations() const { return fAnnotations; }
    const Annotation* FirstAnnotation() const { return fAnnotations.empty() ? nullptr : &fAnnotations.front(); }
    TMemberVisibility Visibility() const { return fVisibility; }
    bool IsReadable() const { return fGet != nullptr; }
    bool IsWritable() const { return fSet != nullptr; }

    TValue GetValue(const TObject* inst) const { TValue v; fGet(*this, inst, v); return v; }
    // Setting an object value hands the object over to the instance.
    void SetValue(TObject* inst, TValue v) const;
    // Fast paths without a tagged value.
    int64_t GetOrdinal(const TObject* inst) const { return fGetOrd(*this, inst); }
    double GetFloat(const TObject* inst) const { return fGetFloat(*this, inst); }
    TObject* GetObject(const TObject* inst) const;
    void SetObject(TObject* inst, std::unique_ptr<TObject> obj) const;

    // Built by the registration helpers (RttiRegistration.hpp).
    TRttiProperty(std::string name, TTypeInfo type, std::vector<Annotation> anns);
    ~TRttiProperty();
    TRttiProperty(TRttiProperty&&) noexcept;
    TRttiProperty& operator=(TRttiProperty&&) noexcept;

    std::string fName;
    const TClassInfo* fParent = nullptr;
    TTypeInfo fType;
    std::vector<Annotation> fAnnotations;
    TMemberVisibility fVisibility = TMemberVisibility::mvPublished;
    Getter fGet = nullptr;
    Setter fSet = nullptr;
    OrdGetter fGetOrd = nullptr;
    FloatGetter fGetFloat = nullptr;
    ObjSetter fSetObj = nullptr;
    alignas(16) unsigned char fAccess[32] = {}; // member pointer or getter/setter pair
};

class TClassInfo {
public:
    using Factory = TObject* (*)();

    const std::string& ClassName() const { return fName; }
    const std::string& UnitName() const { return fUnit; }
    const std::string& QualifiedClassName() const { return fQualified; }
    const TClassInfo* ClassParent() const { return fParent; }
    const std::vector<Annotation>& Annotations() const { return fAnnotations; }
    // Reflection order: own declarations first, then the parent's, and so on.
    const std::vector<const TRttiProperty*>& GetProperties() const { return fAll; }
    const std::vector<TRttiProperty>& DeclaredProperties() const { return fOwn; }
    // First property of that name in reflection order, case-insensitive.
    const TRttiProperty* GetProperty(std::string_view name) const;
    bool InheritsFrom(const TClassInfo* other) const;
    bool IsDataObject() const { return fIsDataObject; }
    bool IsList() const { return fItemClass != nullptr; }
    const TClassInfo* ItemClass() const { return fItemClass ? &fItemClass() : nullptr; }
    bool CanCreate() const { return fCreate != nullptr; }
    // Normal constructor.
    std::unique_ptr<TObject> Create() const;
    // Blank instance: numbers 0, strings empty, objects and lists absent.
    std::unique_ptr<TObject> CreateBlank() const;

    TClassInfo(std::string name, std::string unit, const TClassInfo* parent, std::vector<Annotation> anns,
               std::vector<TRttiProperty> props, Factory create, Factory createBlank,
               const TClassInfo& (*itemClass)() = nullptr);
    ~TClassInfo();
    TClassInfo(const TClassInfo&) = delete;
    TClassInfo& operator=(const TClassInfo&) = delete;

private:
    std::string fName, fUnit, fQualified;
    const TClassInfo* fParent;
    std::vector<Annotation> fAnnotations;
    std::vector<TRttiProperty> fOwn;
    std::vector<const TRttiProperty*> fAll;
    Factory fCreate, fCreateBlank;
    const TClassInfo& (*fItemClass)();
    bool fIsDataObject;
};

// Registry by qualified name ("ClassesGeral.TEstado").
const TClassInfo* FindRegisteredClass(std::string_view qualifiedName);
// The registry may be read from any thread; it is written while libraries and plug-ins load.
// A second class under a name already registered is not registered; the conflict is kept for
// TakeRegistrationConflicts.
void RegisterClassInfo(const TClassInfo* cls);
// The conflicts of the registrations since the last call, one message each.
std::vector<std::string> TakeRegistrationConflicts();
void UnregisterClassInfo(const TClassInfo* cls);
std::vector<const TClassInfo*> RegisteredClasses();

// Keeps a class registered while its library is loaded.
struct TClassRegistrar {
    const TClassInfo* Cls;
    explicit TClassRegistrar(const TClassInfo& c) : Cls(&c) { RegisterClassInfo(Cls); }
    ~TClassRegistrar() { UnregisterClassInfo(Cls); }
};

// Raw bytes stream (blob properties).
class TMemoryStream : public TObject {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(TBlank) {}
    explicit TMemoryStream(std::string data) : Data(std::move(data)) {}
    static const TClassInfo& StaticClass();
    const TClassInfo* ClassType() const override { return &StaticClass(); }
    std::string Data;
};

} // namespace kv

#include "dataobjects/RttiRegistration.hpp"
