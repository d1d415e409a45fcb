#pragma once
// The root of persistent objects and the free functions on reflected properties.
#include "dataobjects/Rtti.hpp"

namespace kv {

class TBaseDataObject : public TObject {
public:
    using Inherited = TObject;
    // Normal constructor: Codigo -1, no parent.
    TBaseDataObject() : FCodigo(-1) {}
    // Blank constructor: Codigo 0, nothing else runs.
    explicit TBaseDataObject(TBlank b) : TObject(b) {}
    static const TClassInfo& StaticClass();
    const TClassInfo* ClassType() const override { return &StaticClass(); }

    virtual void SetCodigo(TPrimaryKey Value) { FCodigo = Value; }
    virtual TPrimaryKey GetCodigo() const { return FCodigo; }
    virtual bool GetDeclareNamespace() const { return false; }
    virtual std::string GetNameSpace() const { return {}; }
    // A module prefixes all its table names in generated SQL through this hook.
    virtual std::string GetTablePrefix() const { return {}; }

    TPrimaryKey Codigo() const { return GetCodigo(); }
    void SetParent(TBaseDataObject* AParent) { FParent = AParent; }
    TBaseDataObject* GetParent() const { return FParent; }

    // Class operations.
    static std::string GetTableName(TDataObjectClass cls);
    static std::string GetIdName(TDataObjectClass cls);
    static std::string GetFieldName(TDataObjectClass cls, std::string_view APropertyName);
    static const TRttiProperty* GetProperty(TDataObjectClass cls, std::string_view AFieldName);
    // GetTablePrefix of the class (asked of a blank instance; empty for abstract classes).
    static std::string GetClassTablePrefix(TDataObjectClass cls);

protected:
    TPrimaryKey FCodigo{};
    TBaseDataObject* FParent = nullptr;
};

// A new data object of a registered class: normal or blank creation.
std::unique_ptr<TBaseDataObject> NewDataObject(const TClassInfo& cls);
std::unique_ptr<TBaseDataObject> NewBlank(const TClassInfo& cls);

template <class T>
std::unique_ptr<T> NewObject(const TClassInfo& cls) {
    auto o = cls.Create();
    auto* typed = dynamic_cast<T*>(o.get());
    if (!typed) RaiseInvalidType();
    o.release();
    return std::unique_ptr<T>(typed);
}

namespace rtti {
// The key property, redeclared by a class to annotate it.
template <class... A>
TRttiProperty CodigoProp(A&&... anns) {
    return Prop("Codigo", &TBaseDataObject::GetCodigo, &TBaseDataObject::SetCodigo, std::forward<A>(anns)...);
}
} // namespace rtti

// Free functions on a reflected property; all read only its first annotation.
std::string GetAttribName(const TRttiProperty* Prop, bool WithTable = false);
int GetAttribSize(const TRttiProperty* Prop);
TPropertySkill GetAttribSkill(const TRttiProperty* Prop);
bool IsRequired(const TRttiProperty* Prop);
bool IsIndexed(const TRttiProperty* Prop);
bool IsAgregation(const TRttiProperty* Prop);
bool IsComposition(const TRttiProperty* Prop);
TDataObjectClass GetHostClass(const TRttiProperty* Prop);
TDataObjectClass GetClass(std::string_view AQualifiedName);
// Raises "Objeto nulo" / "Tipo inválido".
void PrimaryValidate(const TObject* Obj, TDataObjectClass AClass = nullptr);

} // namespace kv
