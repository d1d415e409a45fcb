#pragma once
// Two pictures of a database structure: the live one read from the catalogue and
// the declared one of the installed modules. Both keep their tables by name and know
// which tables refer to which. Not safe for use from several threads at once.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbstruct/DBStructClasses.hpp"

namespace kv {

class TMetaData {
public:
    virtual ~TMetaData();
    // Table name → table; names compare exactly.
    const std::map<std::string, TTableStruct*>& TableMap() const { return fTableMap; }
    const std::vector<TTableStruct*>& Tables() const { return fTables; }
    // Fills DependsThis and ThisDepends of every table of the map.
    void LoadTableDependencies();

protected:
    std::map<std::string, TTableStruct*> fTableMap;
    std::vector<TTableStruct*> fTables;
};

// The live structure, held as one module structure (normal tables, procedures, triggers).
class TDataBaseMetaData : public TMetaData {
public:
    TDataBaseMetaData();
    ~TDataBaseMetaData() override;

    std::string name;
    const TModuleStruct& Struct() const { return *fStruct; }
    TModuleStruct& Struct() { return *fStruct; }
    // Live tables that have no primary key (their keys may be inferred in memory).
    const std::vector<TTableStruct*>& NoPrimaryTables() const { return fNoPrimaryTables; }

    // The table of that name, created empty when missing.
    TTableStruct& AddTable(const std::string& AName);
    void SetTables();
    void MarkNoPrimary(TTableStruct* ATable) { fNoPrimaryTables.push_back(ATable); }
    // Names compare ignoring case; none when absent.
    TStoredProcedure* FindStoredProcedure(std::string_view AName) const;
    TTrigger* FindTrigger(std::string_view AName) const;
    void Clear();

private:
    std::unique_ptr<TModuleStruct> fStruct;
    std::vector<TTableStruct*> fNoPrimaryTables;
};

// The declared structures of the installed modules, in load order, and their merge: a table
// declared by several modules carries the columns of all of them.
class TModuleStructMetaData : public TMetaData {
public:
    TModuleStructMetaData();
    ~TModuleStructMetaData() override;

    const std::vector<std::unique_ptr<TModuleStruct>>& Structs() const { return fStructs; }
    // "<module name>.<class>" → that module's own table (normal or extension).
    const std::map<std::string, TTableStruct*>& ClassMap() const { return fClassMap; }
    // Every module merged into one structure: the table map's tables and every extension.
    const TModuleStruct& Merged() const { return *fMerged; }

    void AddStruct(std::unique_ptr<TModuleStruct> AStruct) { fStructs.push_back(std::move(AStruct)); }
    // Rebuilds the maps and the merge from Structs. An extension of a table no module
    // declares raises "Tabela estendida sem tabela base: <table>".
    void BuildMaps();
    // Ignoring case; none when absent.
    TModuleStruct* FindStruct(std::string_view AName) const;

private:
    std::vector<std::unique_ptr<TModuleStruct>> fStructs;
    std::map<std::string, TTableStruct*> fClassMap;
    std::unique_ptr<TModuleStruct> fMerged;
};

} // namespace kv
