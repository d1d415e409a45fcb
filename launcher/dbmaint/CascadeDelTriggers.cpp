/*
 * Generates before-delete triggers that cascade a G_ESTABELECIMENTO delete to every table that
 * refers to it. DoExecute reads the live metadata and starts a recursive walk at that table.
 * Generate writes one trigger per table that has dependents, then recurses into those dependents,
 * so a parent's trigger comes before its children's in both the results and the script.
 * fAddedTables holds the walk's state: a table is marked when the walk enters it.
 */
#include "dbmaint/CascadeDelTriggers.hpp"

#include <algorithm>

#include "dbmaint/MetaDataGenerator.hpp"

namespace kv {

TCascadeDelTriggerGenerator::TCascadeDelTriggerGenerator() : TCustomDataBaseAction("TCascadeDelTriggerGenerator") {}
TCascadeDelTriggerGenerator::~TCascadeDelTriggerGenerator() = default;

std::vector<std::string> TCascadeDelTriggerGenerator::GenerateTriggers(const TOnProgressProc& AOnProgressProc,
                                                                       TSQLConnection& ASourceConnection) {
    // A fresh generator for each call, so fAddedTables, fResults and fWarnings start empty;
    // Execute also writes each trigger to TCascadeDelTriggerGenerator.sql.
    TCascadeDelTriggerGenerator g;
    g.OnProgressProc = AOnProgressProc;
    g.SourceConnection = &ASourceConnection;
    g.Execute();
    return g.fResults;
}

void TCascadeDelTriggerGenerator::DoExecute() {
    if (!SourceConnection) throw Exception("Conexão não atribuída");
    fDataBaseMetaData = TDataBaseMetaDataGenerator::ExtractDataBaseMetaData(OnProgressProc, *SourceConnection, false, nullptr);
    auto it = fDataBaseMetaData->TableMap().find("G_ESTABELECIMENTO");
    if (it == fDataBaseMetaData->TableMap().end()) throw Exception("Tabela não encontrada: G_ESTABELECIMENTO");
    StartProgress(int(it->second->GetAllDependsThis().size()));
    Generate(*it->second);
    for (const auto& w : fWarnings) LogText(w);
}

void TCascadeDelTriggerGenerator::Generate(TTableStruct& T) {
    // The table is marked before its dependents are walked, so a self-reference or a cycle back to
    // it detaches instead of recursing forever.
    if (std::find(fAddedTables.begin(), fAddedTables.end(), T.GetName()) != fAddedTables.end()) return;
    fAddedTables.push_back(T.GetName());
    if (T.GetKeyColumnName().empty()) throw Exception("Tabela sem chave primária: " + T.GetName());
    std::vector<std::string> lines{"CREATE OR ALTER TRIGGER " + T.GetName() + "_BI0 FOR " + T.GetName(),
                                   "ACTIVE BEFORE DELETE POSITION 10", "AS", "BEGIN"};
    std::vector<TTableStruct*> remembered;
    for (TTableStruct* D : *T.DependsThis) {
        bool detach = D == &T || std::find(fAddedTables.begin(), fAddedTables.end(), D->GetName()) != fAddedTables.end();
        for (const TForeignKeyStruct* F : D->FindFKForTable(T.GetName())) {
            if (detach) {
                lines.push_back("update " + D->GetName() + " set  " + F->GetKeyName() + "  = null where " +
                                F->GetKeyName() + " = old." + T.GetKeyColumnName() + ";");
                const TColumnStruct* c = D->FindColumn(F->GetKeyName());
                // Setting a NOT NULL column to null fails, so the whole delete would be refused;
                // the generator only records a warning.
                if (c && c->Required)
                    fWarnings.push_back("A exclusão em " + T.GetName() + " não pode anular " + D->GetName() + "." +
                                        F->GetKeyName() + ", que é obrigatória: a exclusão será recusada");
            } else {
                // For example, table A with foreign key ID_ESTAB on G_ESTABELECIMENTO, whose key
                // is ID, gives "delete from A where ID_ESTAB = old.ID;".
                lines.push_back("delete from " + D->GetName() + " where " + F->GetKeyName() + " = old." +
                                T.GetKeyColumnName() + ";");
            }
        }
        StepProgress();
        remembered.push_back(D);
    }
    lines.push_back("END");
    // A table that nothing refers to gets no trigger at all, and the lines built so far are
    // dropped.
    if (remembered.empty()) return;
    std::string text;
    for (const auto& l : lines) text += (text.empty() ? "" : "\r\n") + l;
    AddScriptLine(text, false);
    fResults.push_back(text);
    // A dependent that an earlier branch already marked returns at once from the check at the top
    // of Generate.
    for (TTableStruct* D : remembered) Generate(*D);
}

} // namespace kv
