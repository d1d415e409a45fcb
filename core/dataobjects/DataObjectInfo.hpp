/*
 * Declares the metadata holder for one data-object class: constructing it with a class or calling
 * SetClass fills the key, column and list properties, which the accessors then expose read-only,
 * alongside static helpers on values, paths and objects.
 */
#pragma once
// The metadata of one data-object class: key, column properties and child
// lists, built once from reflection.
#include "dataobjects/BaseDataObject.hpp"

namespace kv {

using TPropertyList = std::vector<const TRttiProperty*>;

class TDataObjectInfo {
public:
    TDataObjectInfo() = default;
    // Builds the metadata at once and raises for a null or non-data class.
    explicit TDataObjectInfo(TDataObjectClass cls) { SetClass(cls); }
    virtual ~TDataObjectInfo() = default;

    void SetClass(TDataObjectClass AClass);
    TDataObjectClass DataClass() const { return FClass; }
    // Virtual so that a subclass can collect more from the class; SetClass calls it with the class
    // being set.
    virtual void ExtractInfo(TDataObjectClass AClass);
    virtual std::string GetKeyName() const;
    std::string KeyName() const { return GetKeyName(); }
    const TRttiProperty* KeyProperty() const { return FKeyProperty; }
    const std::string& TableName() const { return FTableName; }
    const TPropertyList& Properties() const { return FProperties; }
    const TPropertyList& AllProperties() const { return FAllProperties; }
    const TPropertyList& Agregations() const { return FAgregations; }

    const TRttiProperty* GetProperty(std::string_view AttribName) const;
    const TRttiProperty* FindProperty(std::string_view APropertyName) const;
    // Does nothing here; subclasses may override it to check an object.
    virtual void Validate(const TBaseDataObject* Obj) const {}

    // Class operations.
    static std::string ValueToStr(const TValue& AValue);
    static std::string PropValueToStr(const TObject* AInstance, const TPropertyList& PropList, bool IncludeName,
                                      std::string_view Prefix = {});
    static const TRttiProperty* GetPropertyFor(TDataObjectClass AClass, std::string_view APath);
    static TObject* GetInstanceFor(TObject* AInstance, std::string_view APath);
    static std::string ExtractClassNameOfList(const TObject* AList, bool Qualified);
    static TDataObjectClass GetClassOfList(const TObject* AList);
    static TDataObjectClass GetClassOfPropertyList(const TRttiProperty* AProperty);
    static TDataObjectClass GetDataClass(std::string_view AClassName);
    static std::unique_ptr<TBaseDataObject> CloneObject(const TBaseDataObject* ASource, bool ResetIdList);
    static bool IsEqual(const TBaseDataObject* Obj1, const TBaseDataObject* Obj2);

protected:
    // Column properties, with the key first when there is one.
    TPropertyList FProperties;
    // TList properties, in FAllProperties order.
    TPropertyList FAgregations;
    const TRttiProperty* FKeyProperty = nullptr;
    TDataObjectClass FClass = nullptr;
    // Both kinds together, key first, with later redeclarations replacing earlier ones.
    TPropertyList FAllProperties;
    // The value of the class's first annotation, empty when the class has none.
    std::string FTableName;
};

} // namespace kv
