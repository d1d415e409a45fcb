#pragma once
// The root of persistent objects and the free functions on reflected properties.
#include <iosfwd>

#include "dataobjects/Rtti.hpp"

namespace pugi {
class xml_node;
}

namespace kv {

class TDefaultSerializer;
// Class reference of a serializer: its virtual constructor.
using TSerializerClass = std::unique_ptr<TDefaultSerializer> (*)(TBaseDataObject*);
enum TSerialMode : uint8_t;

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
    virtual TSerializerClass GetDefaultSerializer() const;

    TPrimaryKey Codigo() const { return GetCodigo(); }
    void SetParent(TBaseDataObject* AParent) { FParent = AParent; }
    TBaseDataObject* GetParent() const { return FParent; }

    // Class operations.
    // The table of a stored class; raises for a class without one (many registered classes are
    // never stored: ask HasTable first where that is not an error).
    static std::string GetTableName(TDataObjectClass cls);
    static bool HasTable(TDataObjectClass cls);
    static std::string GetIdName(TDataObjectClass cls);
    static std::string GetFieldName(TDataObjectClass cls, std::string_view APropertyName);
    static const TRttiProperty* GetProperty(TDataObjectClass cls, std::string_view AFieldName);
    // GetTablePrefix of the class (asked of a blank instance; empty for abstract classes).
    static std::string GetClassTablePrefix(TDataObjectClass cls);

    // The XML and JSON forms (Serializer.hpp, SerializerJson.hpp).
    std::string Serialize(bool IgnoreKeyPropery, TSerialMode Mode) const;
    void SaveToFile(const std::string& AFileName, bool IgnoreKey, TSerialMode Mode) const;
    void LoadFromXML(std::string_view AXML);
    void LoadFromStream(std::istream& AStream);
    void LoadFromFile(const std::string& AFileName);
    // Fills this object from its JSON form; the text must be of this object's class.
    void LoadFromJSON(std::string_view JSON);
    // An element named AName appended to AParent, holding this object's
    // properties written by its own serializer class with ASerializer's context.
    pugi::xml_node GetSerializedNode(TDefaultSerializer& ASerializer, pugi::xml_node AParent,
                                     std::string_view AName) const;
    // smXML: a blank object of cls filled from the file; smJSON: the object of
    // the file, which must be of cls.
    static std::unique_ptr<TBaseDataObject> CreateFromFile(TDataObjectClass cls, const std::string& AFileName,
                                                           TSerialMode Mode);
    // The object of a JSON text, which must be of cls; none when the text is
    // JSON but not an object.
    static std::unique_ptr<TBaseDataObject> CreateFromJSONData(TDataObjectClass cls, std::string_view Data);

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
