#pragma once
// Reads the live structure of the open database from Firebird's catalogue: tables
// (not views) with their columns, keys, unique constraints, indexes and sequences,
// stored procedures and triggers. Catalogue names reach SQL only as parameters.
#include <memory>

#include "dbmaint/DataBaseAction.hpp"
#include "dbmaint/MetaData.hpp"

namespace kv {

class TDataBaseMetaDataGenerator : public TCustomDataBaseAction {
public:
    TDataBaseMetaDataGenerator();
    ~TDataBaseMetaDataGenerator() override;

    // Also read the upkeep's own tables STRUCT_INFO and SYSTEM_INFO.
    bool IncludeSITable = false;
    // When set, tables without a primary key get one inferred from it (in memory only).
    const TModuleStructMetaData* ModuleStructMetaData = nullptr;
    // The result; the caller takes it.
    std::unique_ptr<TDataBaseMetaData> TakeMetaData() { return std::move(fMetaData); }

    // The live structure of AConnection's database; the caller owns it.
    static std::unique_ptr<TDataBaseMetaData> ExtractDataBaseMetaData(const TOnProgressProc& AOnProgressProc,
                                                                      TSQLConnection& ASourceConnection,
                                                                      bool AIncludeSITable,
                                                                      const TModuleStructMetaData* AModuleStructMetaData);
    // "create or alter trigger …" with its source; empty when there is no such trigger.
    static std::string GetTriggerSource(TSQLConnection& AConnection, const std::string& ATriggerName);
    // The declared external function, or none.
    static std::unique_ptr<TUDFMethod> GetUDFMethodFromDB(TSQLConnection& AConnection, const std::string& AMethodName);

protected:
    void DoExecute() override;

private:
    void ReadColumns(TKvTransaction& ATra);
    void ReadConstraints(TKvTransaction& ATra);
    void InferPrimaryKeys();
    void ReadGenerators(TKvTransaction& ATra);
    void ReadIndices(TKvTransaction& ATra);
    void ReadProcedures(TKvTransaction& ATra);
    void ReadTriggers(TKvTransaction& ATra);

    std::unique_ptr<TDataBaseMetaData> fMetaData;
};

} // namespace kv
