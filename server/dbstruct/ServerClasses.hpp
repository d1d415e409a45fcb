#pragma once
// Server-side metadata of a data-object class: table, column and constraint
// names, the module structure of a list of classes, the creation script, and
// the SELECT, INSERT and UPDATE statements of one object.
#include <map>

#include "dataobjects/ClassesIstrel.hpp"
#include "dbstruct/DBStructClasses.hpp"
#include "dbstruct/ModuleResources.hpp"

namespace kv {

// The DDL of one class as three texts (the single-class path).
struct TObjectDDL {
    std::string Table;
    std::string PrimaryKey;
    std::string ForeignKey;
    std::string All() const { return Table + "\r\n" + PrimaryKey + "\r\n\r\n" + ForeignKey; }
};

// Naming rules. Unique: first 16 characters of the table and first 15 of the column.
std::string UniqueConstraintName(std::string_view ATable, std::string_view AColumn);
// Foreign key: 4 characters of the module, the last 14 of the table and of the
// column without "_", cut to 31 and upper-cased. For a column of a merged
// object the table part is 7 characters of the merging column, then the table.
std::string ForeignKeyName(std::string_view AModuleName, std::string_view ATable, std::string_view AColumn,
                           std::string_view AMergePrefix = {});
// Column type of a property.
TDBRType ColumnTypeOf(const TRttiProperty* AProperty);

class TDataObjectInfoDB : public TDataObjectInfo {
public:
    // Foreign-key names already generated in one module.
    using THashFKs = std::map<std::string, TForeignKeyStruct*>;

    TDataObjectInfoDB();

    std::string GetKeyName() const override;
    void ExtractInfo(TDataObjectClass AClass) override;

    // The table name used in SQL: the class's (or host's) table prefix and table.
    std::string GetTableName() const;
    void SetTableName(std::string Value) { FTableName = std::move(Value); }
    void SetModuleName(std::string Value) { FModuleName = std::move(Value); }
    const std::string& ModuleName() const { return FModuleName; }
    void SetHostClass(TDataObjectClass Value) { FHostClass = Value; }
    void SetFieldPrefix(std::string Value) { FFieldPrefix = std::move(Value); }
    void SetHashFKs(THashFKs* Value) { FHashFKs = Value; }
    void SetModuleHandle(TModuleHandle Value) { FModuleHandle = Value; }
    bool TableMerged() const { return FTableMerged; }

    // The structure of a module; the caller owns it.
    static std::unique_ptr<TModuleStruct> GenerateDataBaseStruct(TModuleHandle AModuleHandle,
                                                                 std::string_view AModuleName,
                                                                 const std::vector<TDataObjectClass>& AClasses);
    std::unique_ptr<TTableStruct> GenerateDBSTable();
    void GenerateColumns(TTableStruct& ATable, std::string_view APrefix);
    void GenerateDBSForeignKeys(TTableStruct& ATable, std::string_view APrefix);
    // Seed script stored as resource AName; empty when there is none.
    std::string GetDataScriptResource(std::string_view AName) const;
    static std::string GenerateScriptDataBase(const TModuleStruct& AStruct);
    static std::string GenerateStoredProcedureScript(const TModuleStruct& AStruct);

    std::string GenerateSelectCode(int Id) const;
    std::string GenerateInsertCode(const TBaseDataObject* AInstance) const;
    TPropertyList GetChangedProperties(const TBaseDataObject* AOldInstance,
                                       const TBaseDataObject* AUpdateInstance) const;
    void GenerateUpdateCode(const TBaseDataObject* AInstance, const TPropertyList& PropList,
                            std::vector<std::string>& ACmdList) const;
    // Rebuilds a text blob by appending hexadecimal chunks; nothing for no data.
    void SetTextBlobData(int Id, const TRttiProperty* AProperty, std::vector<std::string>& ACmdList,
                         const std::string* AStream) const;

    // The single-class DDL path.
    TObjectDDL GenerateObjectDDL();
    void GenerateFieldDefs(std::vector<std::string>& AList, bool IgnoreKey, std::string_view AFieldPrefix);
    std::string GenerateCreateCode(const TBaseDataObject* AInstance) const;
    [[noreturn]] static void GenerateDataBase();

private:
    // A reference to another table, found by walking the column properties.
    struct TReference {
        std::string KeyName;      // the referencing column
        std::string Column;       // its column name without prefix
        std::string Prefix;       // the merging column, for merged objects
        std::string ExplicitName; // the second annotation's Valor
        std::string RefTable, RefKey;
    };
    void CollectReferences(std::string_view APrefix, std::vector<TReference>& AOut);
    bool DeclaredHere(const TRttiProperty* p) const { return !FTableMerged || GetHostClass(p) == FClass; }
    std::string UpdateKeyName() const;
    std::string ColumnName(const TRttiProperty* p) const;

    std::string FSqlInsTpl;
    std::string FSqlSelTpl;
    // The SQL table name before the prefix (the class name without annotation).
    std::string FTableName;
    std::string FFKDomain;
    std::string FEnumDomain;
    std::string FPKDomain;
    std::string FFieldPrefix;
    TDataObjectClass FHostClass = nullptr;
    bool FTableMerged = false;
    std::string FModuleName;
    std::string FHostKeyName;
    THashFKs* FHashFKs = nullptr;
    TModuleHandle FModuleHandle = nullptr;
};

} // namespace kv
