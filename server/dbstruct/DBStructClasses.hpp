#pragma once
// The database structure of a module or of a live database: tables with
// columns, keys, indexes and seed data, procedures, triggers and external
// functions. Every object writes the Firebird DDL that creates it; the tree
// travels as the module-structure XML.
#include "dataobjects/ClassesIstrel.hpp"
#include "dbstruct/RefList.hpp"

#include <memory>
#include <vector>

namespace kv {

// Ordinals are fixed: they appear in the module-structure XML.
enum TDBRType : uint8_t {
    dbsChar = 0,
    dbsString = 1,
    dbsFloat = 2,
    dbsInteger = 3,
    dbsEnum = 4,
    dbsDate = 5,
    dbsDateTime = 6,
    dbsTime = 7,
    dbsTextBlob = 8,
    dbsBinBlob = 9,
    dbsBigInt = 10,
};
KV_ENUM(TDBRType)

enum TUDFMechanism : uint8_t { trmByValue, trmByReference, trmByDescriptor, trmByBlobDescriptor };
KV_ENUM(TUDFMechanism)
enum TTriggerType : uint8_t { ttBefore, ttAfter };
KV_ENUM(TTriggerType)
enum TTriggerAction : uint8_t { taInsert, taUpdate, taDelete };
KV_ENUM(TTriggerAction)
// A set of TTriggerAction: bit (1 << action).
using TSetTriggerType = uint8_t;

class TTableStruct;

class TBaseStruct : public TBaseDataObject {
    KV_CLASS_DECL(TBaseStruct, TBaseDataObject)
public:
    TBaseStruct() = default;
    // Abstract here: raises when a class does not write DDL of its own.
    virtual std::string getDDL() const;
    const std::string& GetName() const { return fName; }
    // Names are kept upper case.
    void SetName(const std::string& Value);

protected:
    // The table that owns this object, or none.
    TTableStruct* OwnerTable() const;
    std::string OwnerTableName() const;

private:
    std::string fName;
};

class TConstraintStruct : public TBaseStruct {
    KV_CLASS_DECL(TConstraintStruct, TBaseStruct)
public:
    TConstraintStruct() = default;
    const std::string& GetKeyName() const { return fKeyName; }
    void SetKeyName(const std::string& Value);

private:
    std::string fKeyName;
};

class TDBSPrimaryKey : public TConstraintStruct {
    KV_CLASS_DECL(TDBSPrimaryKey, TConstraintStruct)
public:
    TDBSPrimaryKey() = default;
    std::string getDDL() const override;
};

class TForeignKeyStruct : public TConstraintStruct {
    KV_CLASS_DECL(TForeignKeyStruct, TConstraintStruct)
public:
    TForeignKeyStruct() = default;
    std::string getDDL() const override;
    const std::string& GetRefTableName() const { return fRefTableName; }
    void SetRefTableName(const std::string& Value);
    const std::string& GetRefKeyName() const { return fRefKeyName; }
    void SetRefKeyName(const std::string& Value);

private:
    std::string fRefTableName;
    std::string fRefKeyName;
};

class TUniqueStruct : public TConstraintStruct {
    KV_CLASS_DECL(TUniqueStruct, TConstraintStruct)
public:
    TUniqueStruct() = default;
    std::string getDDL() const override;
};

class TColumnStruct : public TBaseStruct {
    KV_CLASS_DECL(TColumnStruct, TBaseStruct)
public:
    TColumnStruct() = default;
    TDBRType TypeData{};
    int32_t Size{};
    bool Required{};
    // Name of the source field in the live database (type changes need it).
    std::string SourceFieldName;
    // Firebird type code of a live column whose type the model has no name for (BOOLEAN,
    // a blob of another sub-type); 0 otherwise. Such a column is kept and never altered.
    int32_t UnmanagedType{};

    std::string getDDL() const override;
    std::string GetTypeString() const;
    // The own flag, or the column is the primary key or has a unique constraint.
    bool GetIndexed() const;
    void SetIndexed(bool Value) { fIndexed = Value; }
    std::vector<TConstraintStruct*> GetConstraints() const;
    TConstraintStruct* FindConstraint(std::string_view AConstraintName) const;
    std::vector<TForeignKeyStruct*> GetForeignKeys() const;
    bool HasForeignKeys() const { return !GetForeignKeys().empty(); }
    TUniqueStruct* GetUniqueStruct() const;
    bool IsPrimaryKey() const;
    bool IsBlobType() const { return TypeData == dbsTextBlob || TypeData == dbsBinBlob; }

private:
    bool fIndexed{};
};

class TIndiceStruct : public TBaseStruct {
    KV_CLASS_DECL(TIndiceStruct, TBaseStruct)
public:
    TIndiceStruct() = default;
    std::string Column;
    std::string getDDL() const override;
};

class TGeneratorStruct : public TBaseStruct {
    KV_CLASS_DECL(TGeneratorStruct, TBaseStruct)
public:
    TGeneratorStruct() = default;
    int32_t Value{};
    std::string getDDL() const override;
};

class TTableStruct : public TBaseStruct {
    KV_CLASS_DECL(TTableStruct, TBaseStruct)
public:
    TTableStruct();
    ~TTableStruct() override;

    std::unique_ptr<TList<TUniqueStruct>> Uniques;
    std::unique_ptr<TRefList<TTableStruct>> ThisDepends;
    std::unique_ptr<TRefList<TTableStruct>> DependsThis;
    std::unique_ptr<TList<TIndiceStruct>> Indices;
    bool HasGenerator{};
    std::unique_ptr<TDBSPrimaryKey> PrimaryKey;
    // Seed data: INSERT statements, one per line.
    std::string DataScript;
    // Simple name of the class the table was generated from.
    std::string SourceClass;
    // Only adds columns to the table of another class; named like it.
    bool IsExtendedTable{};
    std::unique_ptr<TList<TColumnStruct>> Columns;
    std::unique_ptr<TList<TForeignKeyStruct>> ForeignKeys;
    std::unique_ptr<TRefList<TTableStruct>> ExtendedTables;

    // Finders answer none for an absent item; names compare upper case.
    TColumnStruct* FindColumn(std::string_view AColumnName) const;
    TForeignKeyStruct* FindForeignKey(std::string_view AForeignKeyName) const;
    TUniqueStruct* FindUnique(std::string_view AUniqueName) const;
    TIndiceStruct* FindIndexForColumn(std::string_view AColumnName) const;
    std::vector<TForeignKeyStruct*> FindFKForTable(std::string_view TableName) const;
    bool HasDependencieFrom(std::string_view Tablename) const;
    bool HasBlobField() const;
    // Own columns plus those of the extension tables, sorted by name.
    std::vector<TColumnStruct*> GetAllColumns() const;
    std::vector<TForeignKeyStruct*> GetAllForeignKeys() const;
    // Every table that depends on this one, directly or not, without itself.
    std::vector<TTableStruct*> GetAllDependsThis();
    std::string GetDDL(bool ExternalMode) const;
    std::string getDDL() const override { return GetDDL(false); }
    std::string GetGeneratorName() const;
    std::string GetGeneratorDDL() const;
    std::string GetKeyColumnName() const { return PrimaryKey ? PrimaryKey->GetKeyName() : std::string(); }
    std::string GetFieldList(std::string_view Alias, bool UseDistinctID, bool IncludeBlobs) const;
    // Computed on the first call and kept, whatever later arguments say.
    std::string GetInsertSQL(bool IncludeBlobs) const;
    std::string GetSelectSQL(std::string_view Alias, bool IncludeBlobs) const;

private:
    mutable std::string fSelectSQL;
    mutable std::string fInsertSQL;
};

class TDDLStruct : public TBaseStruct {
    KV_CLASS_DECL(TDDLStruct, TBaseStruct)
public:
    TDDLStruct() = default;
    std::string Statement;
    std::string getDDL() const override { return Statement; }
};

class TStoredProcedure : public TDDLStruct {
    KV_CLASS_DECL(TStoredProcedure, TDDLStruct)
public:
    TStoredProcedure() = default;
};

class TTrigger : public TDDLStruct {
    KV_CLASS_DECL(TTrigger, TDDLStruct)
public:
    TTrigger() = default;
    std::string Table;
};

// One argument (or, as argument 0, the return value) of an external function.
class TUDFArgument : public TBaseStruct {
    KV_CLASS_DECL(TUDFArgument, TBaseStruct)
public:
    TUDFArgument() : Mechanism(trmByReference) {}
    int32_t Size{};
    TUDFMechanism Mechanism{};
    // Firebird field-type code.
    int32_t FieldType{};
    int32_t FieldSubType{};
    std::string getDDL() const override;
    bool IsEqual(const TUDFArgument& B) const;
};

class TUDFMethod : public TDDLStruct {
    KV_CLASS_DECL(TUDFMethod, TDDLStruct)
public:
    TUDFMethod();
    ~TUDFMethod() override;
    std::string ModuleName;
    std::string EntryPoint;
    std::unique_ptr<TList<TUDFArgument>> Arguments;
    TUDFMechanism ReturnMechanism{};
    bool FreeIt{};
    std::string getDDL() const override;
    bool IsEqual(const TUDFMethod& B) const;
};

class TModuleStruct : public TBaseStruct {
    KV_CLASS_DECL(TModuleStruct, TBaseStruct)
public:
    TModuleStruct();
    ~TModuleStruct() override;
    // The module's structure version.
    int32_t Version{};
    // The module name with its case kept ("Nucleo").
    std::string name;
    std::unique_ptr<TList<TTableStruct>> NormalTables;
    std::unique_ptr<TList<TTableStruct>> ExtendedTables;
    std::unique_ptr<TList<TStoredProcedure>> Procedures;
    std::unique_ptr<TList<TTrigger>> Triggers;
    std::unique_ptr<TList<TUDFMethod>> UDFS;

    TTableStruct* FindTable(std::string_view Tablename) const;
    // Exact comparisons: callers pass upper case.
    TStoredProcedure* FindSP(std::string_view SPName) const;
    TTrigger* FindTrigger(std::string_view TriggerName) const;
    TUDFMethod* FindUDFMethod(std::string_view UDFMethodName) const;
    int getCount() const;
};

// The items of a structure list that may be absent, for walking it without owning them.
template <class T>
std::vector<const T*> StructItems(const std::unique_ptr<TList<T>>& AList) {
    std::vector<const T*> r;
    if (AList)
        for (const auto& item : *AList) r.push_back(item.get());
    return r;
}

} // namespace kv
