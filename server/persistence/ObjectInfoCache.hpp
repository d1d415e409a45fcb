#pragma once
// The process-wide cache of class metadata for the persistence functions.
// An entry is built once per class, host class and field prefix, and never
// changes afterwards: sessions on other threads read it without locking.
// Beside the class mapping it holds the row statements with parameters.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dbstruct/ServerClasses.hpp"

namespace kv {

class TCachedClassInfo {
public:
    struct TColumn {
        const TRttiProperty* Prop;
        std::string Name;                 // column name, with the field prefix
        TPropertySkill Skill;
        const TCachedClassInfo* Merged;      // a merged object's own info
    };

    TCachedClassInfo(TDataObjectClass AClass, TDataObjectClass AHostClass, std::string APrefix);

    TDataObjectClass DataClass() const { return fInfo.DataClass(); }
    TDataObjectClass HostClass() const { return fHostClass; }
    const std::string& FieldPrefix() const { return fPrefix; }
    // The class mapping, configured for this host class and prefix.
    const TDataObjectInfoDB& Info() const { return fInfo; }
    const TRttiProperty* KeyProperty() const { return fInfo.KeyProperty(); }
    // Table in SQL: the class's table prefix and table, or the host's for a merged object.
    const std::string& GetTableName() const { return fTableName; }
    // The key column; the host's key column for a merged object.
    const std::string& GetKeyName() const { return fKeyName; }
    const std::string& UpperKeyName() const { return fUpperKeyName; }

    // Column properties in order, the key left out.
    const std::vector<TColumn>& Columns() const { return fColumns; }
    const TPropertyList& Lists() const { return fInfo.Agregations(); }
    const TColumn* ColumnOf(const TRttiProperty* p) const;
    // The row's statements, with parameters. The select reads the key, the
    // columns and the columns of merged objects (they live in the same row);
    // the insert writes the key, the columns, text blobs and merged columns.
    const std::string& SelectSql() const { return fSelectSql; }
    const std::string& InsertSql() const { return fInsertSql; }
    // Select columns for a query of rows by some other column.
    const std::string& SelectList() const { return fSelectList; }

    // What filling an object from a row reads: writable column properties in
    // order, the key first (Column none), raw-byte blobs left out.
    struct TReadStep {
        const TRttiProperty* Prop;
        const TColumn* Column;
        std::string UpperName; // the column in the reader
    };
    const std::vector<TReadStep>& ReadSteps() const { return fReadSteps; }

    // How a child list is loaded; worked out on first use. Error holds the
    // message a list that cannot be loaded raises.
    struct TListPlan {
        const TRttiProperty* List;
        TDataObjectClass ItemClass;
        const TCachedClassInfo* ItemInfo;
        std::string SelectSql; // the items' rows by the owner's key
        std::string Error;
    };
    const std::vector<TListPlan>& ListPlans() const;

private:
    void CollectInsert(const TCachedClassInfo& info, std::vector<std::string>& cols) const;
    void CollectSelect(const TCachedClassInfo& info, std::vector<std::string>& cols) const;

    TDataObjectInfoDB fInfo;
    TDataObjectClass fHostClass;
    std::string fPrefix, fTableName, fKeyName, fUpperKeyName;
    std::vector<TColumn> fColumns;
    std::string fSelectSql, fInsertSql, fSelectList;
    std::vector<TReadStep> fReadSteps;
    mutable std::once_flag fListsOnce;
    mutable std::vector<TListPlan> fListPlans;
};

// The cached info of a class (merged into AHostClass under APrefix when a host is given).
const TCachedClassInfo& GetObjectInfoDB(TDataObjectClass AClass, TDataObjectClass AHostClass = nullptr,
                                     std::string_view APrefix = {});

} // namespace kv
