#pragma once
// Before-delete triggers that take along, when an establishment (G_ESTABELECIMENTO) goes,
// every row that refers to it directly or through other rows. A table gets one trigger,
// the first time the walk reaches it; a reference back to a table already given one
// (a cycle, a self-reference) is detached (set to null) instead. A detaching reference on a
// required column could never run: such references are reported in Warnings (and the
// log) when the triggers are generated. One generator serves one run on the caller's thread.
#include <string>
#include <vector>

#include "dbmaint/DataBaseAction.hpp"
#include "dbmaint/MetaData.hpp"

namespace kv {

class TCascadeDelTriggerGenerator : public TCustomDataBaseAction {
public:
    TCascadeDelTriggerGenerator();
    ~TCascadeDelTriggerGenerator() override;

    // One "CREATE OR ALTER TRIGGER" statement per entry, in creation order, each whole.
    const std::vector<std::string>& Results() const { return fResults; }
    const std::vector<std::string>& Warnings() const { return fWarnings; }

    static std::vector<std::string> GenerateTriggers(const TOnProgressProc& AOnProgressProc,
                                                     TSQLConnection& ASourceConnection);

protected:
    void DoExecute() override;

private:
    void Generate(TTableStruct& ATable);

    std::vector<std::string> fResults, fWarnings, fAddedTables;
    std::unique_ptr<TDataBaseMetaData> fDataBaseMetaData;
};

} // namespace kv
