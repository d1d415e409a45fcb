/*
 * Plans and applies a structural repair of one Firebird database against the module declarations.
 * DoExecute attaches and asks STRUCT_INFO whether anything changed. It then checks name lengths
 * and reads the live metadata, and the Plan methods turn each difference into TDBTask objects in
 * fTasks, in the order they must run. WriteScript records those tasks. Unless DryRun is set,
 * refused changes may stop the run, a backup is made when asked or when a task changes rows, and
 * Run executes the tasks, counting successes and failures. Sequences are then restarted, versions
 * recorded for modules without failures, and SystemInfo updated only when nothing failed.
 */
#include "dbmaint/DataBaseRepair.hpp"

#include <algorithm>
#include <functional>
#include <map>

#include "dbmaint/CascadeDelTriggers.hpp"
#include "dbmaint/MetaDataGenerator.hpp"
#include "dbmaint/SystemInfoManager.hpp"
#include "dbstruct/ScriptSplitter.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace fs = std::filesystem;

namespace {

// Engine error code that RunTask, for tasks with SkipExistingRows, takes as a row already present:
// that statement is skipped without counting as a failure.
constexpr intptr_t kUniqueKeyViolation = 335544665;

// The pieces of a DDL text, each whole ("SET TERM" understood, bodies keep their lines).
std::vector<std::string> Pieces(const std::string& AText) {
    // Only the text of each split statement is kept; RunTask executes these one at a time and
    // WriteScript adds "^" after each.
    std::vector<std::string> r;
    for (auto& s : SplitScript(AText)) r.push_back(std::move(s.Text));
    return r;
}

// Texts of procedures and triggers compared as the engine keeps them: case, blanks, line
// breaks, terminators and GRANT or SET TERM statements make no difference, nor does naming
// the database's own character set, which the catalogue names for every text parameter.
std::string Normalised(const std::string& AText) {
    // Lower-casing first lets the replacements below match "END^" and "END;" in any case. Example:
    // "BEGIN\n  X = 1;\nEND^" becomes "begin\n  x = 1;\nend" and, with blanks dropped,
    // "beginx=1;end"; inner semicolons stay.
    std::string s = LowerCase(AText);
    s = ReplaceAll(s, "end^", "end");
    s = ReplaceAll(s, "^", "");
    s = ReplaceAll(s, "end;", "end");
    std::string r;
    for (char c : s)
        if (c != ' ' && c != '\r' && c != '\n' && c != '\t') r += c;
    // The character-set phrase is removed only after blanks are gone, which is why it is matched
    // in its joined form; the catalogue's text carries it for each text parameter while the
    // declared one may not.
    return ReplaceAll(r, "charactersetiso8859_1", "");
}

// A declared text as the engine will keep it: its statements without terminators.
std::string Declared(const std::string& ADDL) {
    std::string kept;
    // Every piece except GRANT statements is kept, one per line, because the engine stores only
    // the procedure or trigger itself; Normalised then drops the line breaks again.
    for (const auto& piece : Pieces(ADDL))
        if (!UpperCase(piece).starts_with("GRANT")) kept += piece + "\n";
    return Normalised(kept);
}

// A statement's first words: what kind of change it makes.
bool Has(const std::string& AText, std::string_view AWords) { return UpperCase(AText).find(AWords) != std::string::npos; }

// The column a planned "ALTER TABLE t ADD|ALTER c …" or "UPDATE t SET c …" names.
std::string ColumnOf(const std::string& AText) {
    // Splits on blanks and line breaks; a run of separators yields no empty words because a
    // separator found at i itself is skipped.
    std::vector<std::string> w;
    for (size_t i = 0; i < AText.size();) {
        size_t j = AText.find_first_of(" \r\n", i);
        if (j != i) w.push_back(AText.substr(i, j == std::string::npos ? std::string::npos : j - i));
        if (j == std::string::npos) break;
        i = j + 1;
    }
    // Word 3 for UPDATE ("UPDATE T SET C = …": 0 UPDATE, 1 T, 2 SET, 3 C), word 4 otherwise
    // ("ALTER TABLE T ADD C …"). Texts of four words or fewer give an empty name; the test for
    // "UPDATE" is case-sensitive.
    return w.size() > 4 ? w[w[0] == "UPDATE" ? 3 : 4] : std::string();
}

} // namespace

// The repair writes its script under kRepairScriptName and asks the base action for private files.
TDataBaseRepair::TDataBaseRepair() : TCustomDataBaseAction("TDataBaseRepair") {
    ScriptFileName = kRepairScriptName;
    PrivateFiles = true;
}

TDataBaseRepair::~TDataBaseRepair() = default;

// Configures a one-off repair with the caller's callback, connection, options and module
// declarations and runs it; DryRun, StopOnRefused and BackupBeforeChanges keep their defaults and
// BackupSettings is default-constructed.
void TDataBaseRepair::RepairDB(const TOnProgressProc& AOnProgressProc, const db::TFbConnectParams& AParams,
                               const TIstrelSystemInfo* ASystemInfo, const TRepairOptions& AOptions,
                               const TModuleStructMetaData& AModuleStructMetaData) {
    TDataBaseRepair r;
    r.OnProgressProc = AOnProgressProc;
    r.ConnectParams = AParams;
    r.SystemInfo = ASystemInfo;
    r.Options = AOptions;
    r.ModuleStructMetaData = &AModuleStructMetaData;
    r.Execute();
}

// The task is owned by fTasks; the returned reference stays valid after later pushes because the
// vector moves only the unique_ptr, not the task. Callers fill the task after adding it.
template <class T>
T& TDataBaseRepair::Add(const std::string& AModule) {
    auto task = std::make_unique<T>();
    task->ModuleName = AModule;
    T& r = *task;
    fTasks.push_back(std::move(task));
    return r;
}

// fConnection owns the attachment; SourceConnection is the base action's raw view of it and
// follows every reconnect.
void TDataBaseRepair::Connect() {
    fConnection = TSQLConnection::Attach(ConnectParams);
    SourceConnection = fConnection.get();
}

void TDataBaseRepair::Disconnect() {
    // The raw pointer is cleared before the attachment closes, so nothing reaches a closed
    // connection through it; a second call does nothing further since fConnection is checked.
    SourceConnection = nullptr;
    if (fConnection) fConnection->Close();
    fConnection.reset();
}

void TDataBaseRepair::DoExecute() {
    // Both inputs are checked before attaching, so a missing one fails without touching the
    // database.
    if (ConnectParams.Database.empty()) throw Exception("Conexão não atribuída");
    if (!ModuleStructMetaData) throw Exception("Estrutura dos módulos não atribuída");
    const std::string& name = ConnectParams.Database;
    // The planning lists are emptied before Analyse fills them.
    fTasks.clear();
    fForeignKeys.clear();
    Connect();
    // Without roForcedRepair a database that StructureChanged finds up to date only gets its
    // SystemInfo refreshed: no script, backup or version record.
    if (!Options.count(roForcedRepair) && !StructureChanged()) {
        if (SystemInfo) TSystemInfoManager::UpdateSystemInfo({}, *fConnection, SystemInfo);
        return Disconnect();
    }
    // Name lengths are checked before any copy or analysis, so a declared name that is too long
    // stops the run with nothing changed.
    CheckNameLengths();

    // The file copy needs the embedded file free, hence the disconnect around it; DryRun
    // suppresses it, and a server database is not copied this way.
    if (!DryRun && Options.count(roDoBackupCopy) && ConnectParams.IsEmbedded()) {
        ReportHeadline("Realizando cópia de segurança de " + name);
        Disconnect();
        fs::copy_file(name, name + ".cpy", fs::copy_options::overwrite_existing);
        Connect();
    }
    ReportHeadline("Analisando banco de dados " + name);
    // fLive is the database as it stands now; every Plan method compares the declarations against
    // it, so changes made later in the run are not reflected in it.
    fLive = TDataBaseMetaDataGenerator::ExtractDataBaseMetaData(OnProgressProc, *fConnection, false, nullptr);
    Analyse();
    WriteScript();
    if (DryRun) return Disconnect();
    // Refused changes are checked only after the script is written, so the script still lists them
    // as comments when the run stops.
    if (StopOnRefused) RefuseWhole();

    // A single destructive task forces a backup even without roDoBackup; BackupBeforeChanges adds
    // one whenever any task was planned.
    bool destructive = std::any_of(fTasks.begin(), fTasks.end(),
                                   [](const auto& t) { return t->Kind == TStatementKind::skDestructive; });
    if (Options.count(roDoBackup) || destructive || (BackupBeforeChanges && !fTasks.empty())) BackUp();

    ReportHeadline("Executando reparação em " + name);
    Run();
    // These follow Run: sequences must follow keys set by seed data, STRUCT_INFO must exist before
    // versions go in, and versions depend on fFailedModules filled during Run.
    RestartSequences();
    TSystemInfoManager::EnsureSystemInfoTable(*fConnection);
    RecordVersions();
    {
        db::TFbTransaction tra(*fConnection);
        // The existence check runs in its own transaction, committed before the update; rows with
        // a null or zero NUMERACAOINTERNA then take their ID, e.g. ID 7 with NULL becomes 7.
        bool numbering = TableExists(tra, "G_ESTABELECIMENTO") && ColumnExists(tra, "G_ESTABELECIMENTO", "NUMERACAOINTERNA");
        tra.Commit();
        if (numbering)
            fConnection->ExecuteImmediate(
                "update g_estabelecimento set NUMERACAOINTERNA = ID where coalesce(NUMERACAOINTERNA,0) = 0");
    }
    if (Options.count(roRepairCascadeDelTriggers)) {
        ReportHeadline("Reparando triggers de exclusão em cascata em " + name);
        auto statements = TCascadeDelTriggerGenerator::GenerateTriggers(OnProgressProc, *fConnection);
        // Generated statements run in order; the first failure stops the loop and the run with its
        // zero-based position in the list, after versions were already recorded.
        for (size_t i = 0; i < statements.size(); ++i) try {
                fConnection->ExecuteImmediate(statements[i]);
            } catch (const std::exception& e) {
                throw Exception("Linha " + std::to_string(i) + ". " + e.what());
            }
    }
    LogText("Comandos executados: " + std::to_string(fApplied) + "; com erro: " + std::to_string(fFailed));
    // Any failed or refused task ends the run in an error after the log summary, and SystemInfo is
    // left untouched.
    if (fFailed > 0) {
        Disconnect();
        throw Exception(std::to_string(fFailed) + " alterações falharam em " + name + "; veja " + LoggerFileName);
    }
    if (SystemInfo) TSystemInfoManager::UpdateSystemInfo({}, *fConnection, SystemInfo);
    Disconnect();
}

void TDataBaseRepair::RefuseWhole() {
    // For refused tasks the first statement is the explanatory message, not SQL; they are joined
    // one per line into the exception text.
    std::string refused;
    for (const auto& t : fTasks)
        if (t->Kind == TStatementKind::skRefused) refused += "\n" + t->Statements.front();
    if (refused.empty()) return;
    // Nothing was run or backed up yet at this point, so disconnecting and throwing leaves the
    // database as found.
    Disconnect();
    throw Exception("Alterações recusadas em " + ConnectParams.Database + " (precisam de migração manual):" + refused);
}

// ---- deciding whether to run

bool TDataBaseRepair::StructureChanged() {
    // True when STRUCT_INFO is missing, names a module not declared (or one FindStruct resolves to
    // a different name), or lacks or disagrees on any declared module's version. Example: declared
    // A v3 and B v2, STRUCT_INFO holding A 3 only, gives true because B is missing.
    db::TFbTransaction tra(*fConnection);
    if (!TableExists(tra, "STRUCT_INFO")) return true;
    std::map<std::string, int64_t> recorded;
    for (auto rs = GetReader(tra, "select MODULE_NAME, VERSION from STRUCT_INFO"); rs->Next();) {
        std::string module = Trim(rs->AsString(0));
        // Blank names are ignored and, for a module listed twice, only the first row's version
        // counts.
        if (module.empty() || recorded.count(module)) continue;
        if (!ModuleStructMetaData->FindStruct(module) ||
            ModuleStructMetaData->FindStruct(module)->name != module)
            return true;
        recorded[module] = rs->AsInt64(1);
    }
    for (const auto& m : ModuleStructMetaData->Structs()) {
        auto it = recorded.find(m->name);
        if (it == recorded.end() || it->second != m->Version) return true;
    }
    return false;
}

// Names the engine would refuse half-way through: all of them now, before any change.
void TDataBaseRepair::CheckNameLengths() const {
    // Collects every offending name instead of stopping at the first, so one error lists them all;
    // length is counted in UTF-8 characters, not bytes.
    std::vector<std::string> tooLong;
    auto check = [&](const std::string& AName) {
        if (Utf8Length(AName) > kMaxObjectName) tooLong.push_back(AName);
    };
    for (const auto& m : ModuleStructMetaData->Structs()) {
        for (const auto* list : {&m->NormalTables, &m->ExtendedTables})
            for (const auto* t : StructItems(*list)) {
                check(t->GetName());
                // Only non-extended tables with a key column get a generator; "_BI0" trigger names
                // matter only when cascade-delete triggers will be generated.
                if (!t->IsExtendedTable && !t->GetKeyColumnName().empty()) check(t->GetGeneratorName());
                if (Options.count(roRepairCascadeDelTriggers)) check(t->GetName() + "_BI0");
                for (const auto* c : StructItems(t->Columns)) check(c->GetName());
                for (const auto* fk : StructItems(t->ForeignKeys)) check(fk->GetName());
                for (const auto* u : StructItems(t->Uniques)) check(u->GetName());
                for (const auto* i : StructItems(t->Indices)) check(i->GetName());
                if (t->PrimaryKey) check(t->PrimaryKey->GetName());
            }
        for (const auto* p : StructItems(m->Procedures)) check(p->GetName());
        for (const auto* p : StructItems(m->Triggers)) check(p->GetName());
    }
    if (tooLong.empty()) return;
    std::string list;
    for (const auto& n : tooLong) list += (list.empty() ? "" : ", ") + n;
    throw Exception("Nomes com mais de " + std::to_string(kMaxObjectName) +
                    " caracteres, que o Firebird recusa: " + list + ". Nada foi alterado.");
}

std::vector<std::string> TDataBaseRepair::ModulesOfTable(const std::string& ATable) const {
    // Each module appears once, in declaration order; the result is empty when no module declares
    // ATable, and callers that need one module take the first.
    std::vector<std::string> r;
    for (const auto& m : ModuleStructMetaData->Structs())
        for (const auto* list : {&m->NormalTables, &m->ExtendedTables})
            for (const auto* t : StructItems(*list))
                if (t->GetName() == ATable && std::find(r.begin(), r.end(), m->name) == r.end()) r.push_back(m->name);
    return r;
}

// ---- analysis

void TDataBaseRepair::Analyse() {
    // The order is the order of execution: rows are repaired before keys are added, tables exist
    // before they are seeded, references of new tables wait for the seed data, uniques and indexes
    // come after the data, and clean-up goes last.
    PlanRowRepairs();
    PlanStructure();
    PlanSeeds();
    for (auto& fk : fForeignKeys) fTasks.push_back(std::move(fk));
    fForeignKeys.clear();
    PlanSequencesUniquesIndexes();
    PlanCode();
    if (Options.count(roDeleteUnuseds)) PlanCleanUp();
}

// Rows that would stop a key: duplicate or missing keys get fresh numbers above the largest
// (the first row of each value keeps it); rows of a seeded table that are whole copies of
// another go first. References to no row are detached. Each is one statement that decides
// on the rows it finds when it runs.
void TDataBaseRepair::PlanRowRepairs() {
    const auto& liveMap = fLive->TableMap();
    // noKey holds live tables without a primary key; only those get duplicate and null keys
    // renumbered, because the declared key could not be created over such values.
    std::set<const TTableStruct*> noKey(fLive->NoPrimaryTables().begin(), fLive->NoPrimaryTables().end());
    for (const auto* T : ModuleStructMetaData->Tables()) {
        auto it = liveMap.find(T->GetName());
        if (it == liveMap.end() || T->IsExtendedTable) continue;
        const TTableStruct* D = it->second;
        const std::string table = T->GetName(), key = T->GetKeyColumnName();
        bool seeded = !Trim(T->DataScript).empty();
        // Renumbering needs a declared key column that already exists live; it is planned for
        // seeded tables always and for others only with roRepairInvalidFKs, and being destructive
        // it forces a backup.
        if (noKey.count(D) && !key.empty() && D->FindColumn(key) && (seeded || Options.count(roRepairInvalidFKs))) {
            auto& task = Add<TRepairRowsTask>(ModulesOfTable(table).front());
            task.TableName = table;
            task.SourceClassName = T->SourceClass;
            task.Kind = TStatementKind::skDestructive;
            if (seeded) {
                // With seed data, exact copies go first: a row is deleted when another with a
                // higher RDB$DB_KEY matches it in every non-blob managed column, so of each group
                // of copies the one with the highest DB_KEY stays.
                std::string same;
                for (const auto& c : *D->Columns)
                    if (!c->IsBlobType() && !c->UnmanagedType)
                        same += " and b." + c->GetName() + " is not distinct from a." + c->GetName();
                task.Statements.push_back("delete from " + table + " a where exists (select 1 from " + table +
                                          " b where b.RDB$DB_KEY > a.RDB$DB_KEY" + same + ")");
            }
            // Rows with a null key, or whose key is shared with a row of lower RDB$DB_KEY, get
            // max+1, max+2 …; e.g. keys 1, 1, NULL with max 1 become 1, 2, 3, the order of
            // renumbered rows following the select.
            task.Statements.push_back(
                "execute block as\n"
                "declare n bigint;\n"
                "declare k char(8) character set octets;\n"
                "begin\n"
                "  select coalesce(max(" + key + "), 0) from " + table + " into :n;\n"
                "  for select a.RDB$DB_KEY from " + table + " a where a." + key + " is null or exists (select 1 from " +
                table + " b where b." + key + " = a." + key + " and b.RDB$DB_KEY < a.RDB$DB_KEY) into :k do\n"
                "  begin\n"
                "    n = n + 1;\n"
                "    update " + table + " set " + key + " = :n where RDB$DB_KEY = :k;\n"
                "  end\n"
                "end");
        }
        if (!Options.count(roRepairInvalidFKs)) continue;
        for (const auto* K : T->GetAllForeignKeys()) {
            const TColumnStruct* X = D->FindColumn(K->GetKeyName());
            // Only references whose column exists live, whose constraint is not live yet and whose
            // target table exists live are checked: the dangling rows would block creating exactly
            // those.
            if (!X || D->FindForeignKey(K->GetName()) || !liveMap.count(K->GetRefTableName())) continue;
            // A value is dangling when it is not null and either zero or negative or without a
            // matching row; the count below only decides whether to plan, and the statement
            // re-evaluates its rows when run.
            std::string dangling = " where " + K->GetKeyName() + " is not null and (" + K->GetKeyName() +
                                   " <= 0 or not exists (select 1 from " + K->GetRefTableName() + " r where r." +
                                   K->GetRefKeyName() + " = " + table + "." + K->GetKeyName() + "))";
            db::TFbTransaction tra(*fConnection);
            auto rs = GetReader(tra, "select count(*) from " + table + dangling);
            if (!rs->Next() || rs->AsInt64(0) == 0) continue;
            auto& task = Add<TRepairRowsTask>(ModulesOfTable(table).front());
            task.TableName = table;
            // A required column can't be set to null, so that case becomes a refused task whose
            // single statement is the message; otherwise the dangling values are nulled.
            task.Kind = X->Required ? TStatementKind::skRefused : TStatementKind::skDestructive;
            task.Statements.push_back(X->Required ? "A coluna obrigatória " + table + "." + K->GetKeyName() + " tem " +
                                                        std::to_string(rs->AsInt64(0)) + " referências a " +
                                                        K->GetRefTableName() +
                                                        " que não existem: precisa de uma migração manual"
                                                  : "update " + table + " set " + K->GetKeyName() + " = null" + dangling);
        }
    }
}

// Tables, columns, keys and references through the structure comparison.
void TDataBaseRepair::PlanStructure() {
    // TDataBaseManager builds the statements that lead from the live structure to the merged
    // declaration of all modules.
    TDataBaseManager manager;
    manager.CurrentStruct = &fLive->Struct();
    manager.NewStruct = &ModuleStructMetaData->Merged();
    manager.MakeScript();
    for (const auto& s : manager.Statements()) {
        if (s.Kind == TStatementKind::skDestructive) continue;   // tables and columns stay
        std::string module = ModulesOfTable(s.Table).empty() ? "" : ModulesOfTable(s.Table).front();
        std::unique_ptr<TTableTask> task;
        // The first matching text decides the task type, so a CREATE TABLE text that also names a
        // PRIMARY KEY stays a create-table task; refused changes always become TChangeFieldTask.
        // The type shows in WriteScript's heading.
        if (s.Kind == TStatementKind::skRefused) task = std::make_unique<TChangeFieldTask>();
        else if (Has(s.Text, "CREATE TABLE")) task = std::make_unique<TCreateTableTask>();
        else if (Has(s.Text, "CREATE SEQUENCE")) task = std::make_unique<TCreateGeneratorTask>();
        else if (Has(s.Text, "PRIMARY KEY")) task = std::make_unique<TCreatePKTask>();
        else if (Has(s.Text, "FOREIGN KEY")) task = std::make_unique<TCreateFKTask>();
        else if (Has(s.Text, "DROP CONSTRAINT")) task = std::make_unique<TEraseConstraintTask>();
        else if (Has(s.Text, "NOT NULL;") || s.Text.starts_with("UPDATE")) task = std::make_unique<TChangeFieldNullTask>();
        else if (Has(s.Text, " TYPE ")) task = std::make_unique<TChangeFieldTask>();
        else task = std::make_unique<TCreateFieldTask>();
        if (auto* f = dynamic_cast<TFieldTask*>(task.get())) f->FieldName = ColumnOf(s.Text);
        task->ModuleName = module;
        task->TableName = s.Table;
        task->Kind = s.Kind;
        // A refused statement is a message and is kept whole; other texts are split into runnable
        // pieces.
        task->Statements = s.Kind == TStatementKind::skRefused ? std::vector<std::string>{s.Text} : Pieces(s.Text);
        // A new table's references wait for the seed data of the tables they refer to.
        if (dynamic_cast<TCreateFKTask*>(task.get()) && !fLive->TableMap().count(s.Table))
            fForeignKeys.push_back(std::move(task));
        else
            fTasks.push_back(std::move(task));
    }
}

// Seed data of new and empty tables, referenced tables first; a key already there keeps its row.
void TDataBaseRepair::PlanSeeds() {
    const auto& liveMap = fLive->TableMap();
    std::set<const TTableStruct*> noKey(fLive->NoPrimaryTables().begin(), fLive->NoPrimaryTables().end());
    std::vector<const TTableStruct*> order;
    std::set<std::string> seen;
    // visit walks references depth-first and appends a table after the tables it refers to, so
    // referenced tables are seeded first; seen ends the walk at self-references and cycles.
    std::function<void(const TTableStruct*)> visit = [&](const TTableStruct* T) {
        if (!seen.insert(T->GetName()).second) return;
        for (const auto* fk : T->GetAllForeignKeys()) {
            auto it = ModuleStructMetaData->TableMap().find(fk->GetRefTableName());
            if (it != ModuleStructMetaData->TableMap().end()) visit(it->second);
        }
        order.push_back(T);
    };
    for (const auto* T : ModuleStructMetaData->Tables()) visit(T);
    for (const auto* T : order) {
        if (T->IsExtendedTable || Trim(T->DataScript).empty()) continue;
        auto it = liveMap.find(T->GetName());
        // A table is seeded when it is new, exists without a primary key, or has no rows; a keyed
        // table with rows is left alone. CountRows runs now, at planning.
        if (it != liveMap.end() && !noKey.count(it->second) && CountRows(*fConnection, T->GetName()) > 0) continue;
        auto& task = Add<TAddTableDataTask>(ModulesOfTable(T->GetName()).front());
        task.TableName = T->GetName();
        task.SourceClassName = T->SourceClass;
        task.Statements = Pieces(T->DataScript);
        // SkipExistingRows lets unique-key violations pass, so keys already there keep their rows;
        // Batch runs the script in one transaction, split at COMMIT statements.
        task.SkipExistingRows = true;
        task.Batch = true;
        // RestartSequences later moves each seeded table's sequence past its largest key.
        fSeededTables.insert(T->GetName());
    }
}

// Sequences of tables that lack theirs, then unique constraints and indexes (after the
// seed data, which they would only slow down).
void TDataBaseRepair::PlanSequencesUniquesIndexes() {
    const auto& liveMap = fLive->TableMap();
    for (const auto& m : ModuleStructMetaData->Structs())
        for (const auto* T : StructItems(m->NormalTables)) {
            auto it = liveMap.find(T->GetName());
            // Only tables already live are considered here; the sequence name comes from the
            // declared table.
            if (it == liveMap.end() || it->second->HasGenerator || T->GetKeyColumnName().empty()) continue;
            auto& task = Add<TCreateGeneratorTask>(m->name);
            task.TableName = T->GetName();
            task.Statements = {"CREATE SEQUENCE " + T->GetGeneratorName()};
        }
    std::set<std::string> planned;
    for (const auto& m : ModuleStructMetaData->Structs())
        for (const auto* list : {&m->NormalTables, &m->ExtendedTables})
            for (const auto* T : StructItems(*list)) {
                auto it = liveMap.find(T->GetName());
                const TTableStruct* D = it == liveMap.end() ? nullptr : it->second;
                for (const auto* U : StructItems(T->Uniques)) {
                    // A unique counts as present when the live table has one of the same name or
                    // on the same key; planned keeps a unique or index declared by several modules
                    // for a shared table from being planned twice.
                    if (D && (D->FindUnique(U->GetName()) || std::any_of(D->Uniques->begin(), D->Uniques->end(),
                                                                         [&](const auto& u) { return u->GetKeyName() == U->GetKeyName(); })))
                        continue;
                    if (!planned.insert(U->GetName()).second) continue;
                    auto& task = Add<TCreateUniqueTask>(m->name);
                    task.TableName = T->GetName();
                    task.FieldName = U->GetKeyName();
                    task.ConstraintName = U->GetName();
                    task.Statements = Pieces(U->getDDL());
                }
                for (const auto* I : StructItems(T->Indices)) {
                    if ((D && std::any_of(D->Indices->begin(), D->Indices->end(),
                                          [&](const auto& i) { return i->GetName() == I->GetName(); })) ||
                        !planned.insert(I->GetName()).second)
                        continue;
                    auto& task = Add<TCreateIndiceTask>(m->name);
                    task.TableName = T->GetName();
                    task.FieldName = I->Column;
                    task.Statements = Pieces(I->getDDL());
                }
                for (const auto* C : StructItems(T->Columns)) {
                    // An indexed column gets its own index only when no constraint covers it and
                    // neither the declared nor the live table already has an index for it.
                    if (!C->GetIndexed() || !C->GetConstraints().empty() || T->FindIndexForColumn(C->GetName()) ||
                        (D && D->FindIndexForColumn(C->GetName())))
                        continue;
                    // The name is cut so that with "_IDX" it fits kMaxObjectName:
                    // G_ESTABELECIMENTO + NUMERACAOINTERNA is 33 characters, cut to 27, plus
                    // "_IDX" gives 31.
                    std::string name = (T->GetName() + C->GetName()).substr(0, kMaxObjectName - 4) + "_IDX";
                    if (!planned.insert(name).second) continue;
                    auto& task = Add<TCreateIndiceTask>(m->name);
                    task.TableName = T->GetName();
                    task.FieldName = C->GetName();
                    task.Statements = {"CREATE INDEX " + name + " ON " + T->GetName() + " (" + C->GetName() + ")"};
                }
            }
}

// Procedures, triggers and external functions whose text differs from the declared one.
void TDataBaseRepair::PlanCode() {
    for (const auto& m : ModuleStructMetaData->Structs()) {
        for (const auto* P : StructItems(m->Procedures)) {
            const TStoredProcedure* live = fLive->FindStoredProcedure(P->GetName());
            // A procedure is recreated when missing live or when its normalised stored text
            // differs from the declared DDL without GRANTs.
            if (live && Normalised(live->Statement) == Declared(P->getDDL())) continue;
            auto& task = Add<TCreateSPTask>(m->name);
            task.SPName = P->GetName();
            task.Statements = Pieces(P->getDDL());
        }
        for (const auto* T : StructItems(m->Triggers)) {
            const TTrigger* live = fLive->FindTrigger(T->GetName());
            if (live && Normalised(live->Statement) == Declared(T->getDDL())) continue;
            auto& task = Add<TCreateTriggerTask>(m->name);
            task.TriggerName = T->GetName();
            task.Statements = Pieces(T->getDDL());
        }
        for (const auto* F : StructItems(m->UDFS)) {
            // External functions are compared by declaration; one that exists but differs gets a
            // drop task placed before its create task.
            auto live = TDataBaseMetaDataGenerator::GetUDFMethodFromDB(*fConnection, F->GetName());
            if (live && live->IsEqual(*F)) continue;
            if (live) {
                auto& drop = Add<TDropUDFMethodTask>(m->name);
                drop.MethodName = F->GetName();
                drop.Statements = {"DROP EXTERNAL FUNCTION " + F->GetName()};
            }
            auto& task = Add<TCreateUDFMethodTask>(m->name);
            task.MethodName = F->GetName();
            task.Statements = Pieces(F->getDDL());
        }
    }
}

// What no module declares: its triggers, procedures, sequences and keys go (the tables and
// their rows stay), and so do the STRUCT_INFO rows of modules no longer installed.
void TDataBaseRepair::PlanCleanUp() {
    // Names are collected untrimmed, so the delete matches the stored value exactly, while the
    // lookup uses the trimmed name.
    std::vector<std::string> gone;
    {
        db::TFbTransaction tra(*fConnection);
        if (TableExists(tra, "STRUCT_INFO"))
            for (auto rs = GetReader(tra, "select MODULE_NAME from STRUCT_INFO"); rs->Next();)
                if (!ModuleStructMetaData->FindStruct(Trim(rs->AsString(0)))) gone.push_back(rs->AsString(0));
    }
    for (const auto& name : gone) {
        auto& task = Add<TDBTask>("");
        task.Kind = TStatementKind::skDestructive;
        task.Statements = {"delete from STRUCT_INFO where MODULE_NAME = " + QuotedStr(name)};
    }
    // Any live trigger or procedure no module declares is dropped; these tasks are destructive and
    // carry no module name.
    for (const auto* T : StructItems(fLive->Struct().Triggers)) {
        bool declared = false;
        for (const auto& m : ModuleStructMetaData->Structs()) declared = declared || m->FindTrigger(T->GetName());
        if (declared) continue;
        auto& task = Add<TDropTriggerTask>("");
        task.TriggerName = T->GetName();
        task.Kind = TStatementKind::skDestructive;
        task.Statements = {"DROP TRIGGER " + T->GetName()};
    }
    for (const auto* P : StructItems(fLive->Struct().Procedures)) {
        bool declared = false;
        for (const auto& m : ModuleStructMetaData->Structs()) declared = declared || m->FindSP(P->GetName());
        if (declared) continue;
        auto& task = Add<TDropSPTask>("");
        task.SPName = P->GetName();
        task.Kind = TStatementKind::skDestructive;
        task.Statements = {"DROP PROCEDURE " + P->GetName()};
    }
    // For live tables no module declares, only the sequence and the unique, foreign and primary
    // key constraints go, the primary key last; the table and its rows remain.
    for (const auto* D : fLive->Tables()) {
        if (ModuleStructMetaData->TableMap().count(D->GetName())) continue;
        auto drop = [&](const std::string& AConstraint) {
            auto& task = Add<TEraseConstraintTask>("");
            task.TableName = D->GetName();
            task.ConstraintName = AConstraint;
            task.Kind = TStatementKind::skDestructive;
            task.Statements = {"ALTER TABLE " + D->GetName() + " DROP CONSTRAINT " + AConstraint};
        };
        if (D->HasGenerator) {
            auto& task = Add<TDBTask>("");
            task.Kind = TStatementKind::skDestructive;
            task.Statements = {"DROP SEQUENCE " + D->GetGeneratorName()};
        }
        for (const auto& u : *D->Uniques) drop(u->GetName());
        for (const auto& fk : *D->ForeignKeys) drop(fk->GetName());
        if (!D->PrimaryKey->GetName().empty()) drop(D->PrimaryKey->GetName());
    }
}

// ---- the record and the run

void TDataBaseRepair::WriteScript() {
    // SET TERM ^ lets procedure and trigger bodies keep their semicolons; each statement ends with
    // "^" and refused tasks appear only as a comment line.
    AddScriptLine("SET TERM ^ ;", false);
    for (const auto& t : fTasks) {
        std::string head = "-- " + std::string(t->ClassName()) + (t->ModuleName.empty() ? "" : " (" + t->ModuleName + ")");
        if (t->Kind == TStatementKind::skDestructive) head += " altera ou remove linhas";
        if (t->Kind == TStatementKind::skRefused) {
            AddScriptLine("-- RECUSADO: " + t->Statements.front(), false);
            continue;
        }
        AddScriptLine(head, false);
        for (const auto& s : t->Statements) AddScriptLine(s + "^", false);
    }
    AddScriptLine("SET TERM ; ^", false);
}

void TDataBaseRepair::BackUp() {
    ReportHeadline("Efetuando backup de " + ConnectParams.Database);
    // The attachment is closed for the backup and reopened at the end, also after an optional
    // restore.
    Disconnect();
    fs::path file = NewBackupFileName(ConnectParams.Database, BackupSettings);
    BackupDataBase(OnProgressProc, ConnectParams, file, BackupSettings);
    // fBackupFile is set only once BackupDataBase has returned, so BackupFile() stays empty if the
    // backup throws.
    fBackupFile = file;
    PruneBackups(ConnectParams.Database, BackupSettings);
    LogText("Backup verificado: " + fBackupFile.string());
    // A restore needs both roDoRestore and roDoBackup; a backup forced only by destructive tasks
    // is not restored.
    if (Options.count(roDoRestore) && Options.count(roDoBackup)) {
        ReportHeadline("Restaurando backup de " + ConnectParams.Database);
        RestoreDataBase(OnProgressProc, fBackupFile, ConnectParams, BackupSettings);
    }
    Connect();
}

void TDataBaseRepair::Run() {
    // Progress counts every statement, those of refused tasks too, so the total matches the task
    // list.
    int steps = 0;
    for (const auto& t : fTasks) steps += int(t->Statements.size());
    StartProgress(steps);
    ReportHeadline("Executando alterações...");
    int line = 0;
    for (const auto& t : fTasks) {
        // Refused tasks are not run: their message is logged through Fail and the line counter
        // skips their statements.
        if (t->Kind == TStatementKind::skRefused) {
            line += int(t->Statements.size());
            Fail(*t, t->Statements.front());
            continue;
        }
        RunTask(*t, line);
    }
}

void TDataBaseRepair::RunTask(const TDBTask& ATask, int& ALine) {
    // Without Batch each statement runs on its own with ExecuteImmediate; with Batch they share a
    // transaction that a COMMIT statement commits and replaces, and that is committed at the end.
    std::unique_ptr<db::TFbTransaction> batch;
    if (ATask.Batch) batch = std::make_unique<db::TFbTransaction>(*fConnection);
    for (const auto& s : ATask.Statements) {
        ++ALine;
        try {
            if (!batch) {
                fConnection->ExecuteImmediate(s);
            } else if (UpperCase(s) == "COMMIT" || UpperCase(s) == "COMMIT WORK") {
                batch->Commit();
                batch = std::make_unique<db::TFbTransaction>(*fConnection);
            } else {
                fConnection->ExecuteImmediate(*batch, s);
            }
            // A COMMIT counts as an applied statement like any other.
            ++fApplied;
        } catch (const db::EFbError& e) {
            // For seed tasks a unique-key violation means the row is already there: it is skipped
            // without logging, counting or a progress step.
            if (ATask.SkipExistingRows && e.HasCode(kUniqueKeyViolation)) continue;
            LogError("Linha " + std::to_string(ALine) + " - " + s + "\r\n    " + e.what());
            // Fail gets no text because the error is already logged with its line and statement.
            Fail(ATask, {});
            if (!batch) {
                // The attachment may keep a wrong picture of the table after a failed DDL.
                Disconnect();
                Connect();
            }
        }
        // Progress detail shows at most the first 80 characters of the statement.
        if (StepProgress()) ReportDetail("Linha " + std::to_string(ALine) + " - " + Utf8Left(s, 80) + "...");
    }
    if (batch) batch->Commit();
}

void TDataBaseRepair::Fail(const TDBTask& ATask, const std::string& AText) {
    // Counts the failure and marks its module and, for table tasks, every module declaring the
    // table, so RecordVersions leaves their versions unrecorded.
    ++fFailed;
    if (!AText.empty()) LogText(AText);
    if (!ATask.ModuleName.empty()) fFailedModules.insert(ATask.ModuleName);
    if (const auto* t = dynamic_cast<const TTableTask*>(&ATask))
        for (const auto& m : ModulesOfTable(t->TableName)) fFailedModules.insert(m);
}

// A sequence continues after its table's largest key, never below where it stands: after
// seed data with explicit keys, and for every table when asked.
void TDataBaseRepair::RestartSequences() {
    // Only seeded tables are checked unless roRepairSequences asks for every keyed, non-extended
    // table.
    bool all = Options.count(roRepairSequences) > 0;
    if (all) ReportHeadline("Ajustando sequencialidade das chaves primárias");
    for (const auto* T : ModuleStructMetaData->Tables()) {
        if (T->IsExtendedTable || T->GetKeyColumnName().empty()) continue;
        if (!all && !fSeededTables.count(T->GetName())) continue;
        try {
            int64_t max = 0, current = 0;
            {
                db::TFbTransaction tra(*fConnection);
                if (!TableExists(tra, T->GetName()) || !GeneratorExists(tra, T->GetGeneratorName())) continue;
                // gen_id(g, 0) reads the sequence without moving it.
                auto rs = GetReader(tra, "select coalesce(max(" + T->GetKeyColumnName() + "), 0), gen_id(" +
                                             T->GetGeneratorName() + ", 0) from " + T->GetName());
                if (rs->Next()) {
                    max = rs->AsInt64(0);
                    current = rs->AsInt64(1);
                }
            }
            // The sequence only moves forward: largest key 57 with the sequence at 12 gives
            // RESTART WITH 57, while a sequence at 60 stays. The statement is also appended to the
            // script.
            if (max <= current) continue;
            std::string s = "ALTER SEQUENCE " + T->GetGeneratorName() + " RESTART WITH " + std::to_string(max);
            AddScriptLine(s + "^", false);
            fConnection->ExecuteImmediate(s);
        } catch (const db::EFbError& e) {
            // A failure here counts like a failed statement and keeps the table's modules from
            // having their version recorded.
            ++fFailed;
            LogError(T->GetGeneratorName() + ": " + e.what());
            for (const auto& m : ModulesOfTable(T->GetName())) fFailedModules.insert(m);
        }
    }
}

// Each module's version, only when everything of it succeeded.
void TDataBaseRepair::RecordVersions() {
    {
        // The existence check commits before the CREATE TABLE runs on the connection.
        db::TFbTransaction tra(*fConnection);
        bool exists = TableExists(tra, "STRUCT_INFO");
        tra.Commit();
        if (!exists)
            fConnection->ExecuteImmediate("CREATE TABLE STRUCT_INFO (\"MODULE_NAME\"  VARCHAR(64) CHARACTER SET "
                                          "ISO8859_1, \"VERSION\" INTEGER, INSTALL_DATE   DATE)");
    }
    for (const auto& m : ModuleStructMetaData->Structs()) {
        // A module with any failed task keeps its old version, so the next run sees it as changed.
        if (fFailedModules.count(m->name)) {
            LogText("Versão do módulo " + m->name + " não registrada: houve falhas");
            continue;
        }
        db::TFbTransaction tra(*fConnection);
        // update or insert matching MODULE_NAME keeps one row per module and stamps today's date;
        // each module commits separately, so earlier records stay if a later one throws.
        auto& st = fConnection->Prepare("update or insert into STRUCT_INFO (MODULE_NAME, VERSION, INSTALL_DATE) "
                                        "values (?, ?, 'TODAY') matching (MODULE_NAME)");
        st.SetString(0, m->name);
        st.SetInt(1, m->Version);
        st.Execute(tra);
        tra.Commit();
        fRecorded.push_back(m->name);
    }
    // Rows for VENDASCF are removed in any letter case, after the versions were written.
    fConnection->ExecuteImmediate("delete from STRUCT_INFO where upper(MODULE_NAME) = 'VENDASCF'");
}

} // namespace kv
