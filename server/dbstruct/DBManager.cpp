/*
 * Builds the upgrade script. MakeScript seeds a TPlan with the columns and foreign keys the
 * current structure has and the columns the new one declares. CompareNormalTables then pairs
 * declared normal tables with current ones, and CompareExtTables compares the extension tables;
 * both append statements to the plan's sections. New tables are ordered with referenced tables
 * first. The statements are assembled as: creates, their primary keys, keys of kept tables,
 * foreign keys of new tables, generators, column changes, drops and refusals. Every statement
 * stays in fStatements, but only safe ones, and destructive ones under AllowDestructive, reach the
 * text.
 */
#include "dbstruct/DBManager.hpp"

#include <functional>
#include <map>
#include <set>

#include "services/KvStrings.hpp"

namespace kv {

namespace {

// None leaves the column alone, Widen alters its type in place, and Refuse records a refusal
// instead of a statement.
enum class TChange { None, Widen, Refuse };

// Integer kinds in widening order; 0 for other types.
int IntegerRank(TDBRType T) {
    switch (T) {
    case dbsEnum: return 1;
    case dbsInteger: return 2;
    case dbsBigInt: return 3;
    default: return 0;
    }
}

// Firebird 3 only widens in place: a longer VARCHAR, a larger integer, an integer to a
// float, a date to a timestamp. Anything else is refused by the engine ("Conversion …
// is not supported", "New size … must be at least") or loses data.
TChange TypeChange(const TColumnStruct& ACurrent, const TColumnStruct& ANew) {
    // A column of an unmanaged type is refused even when the declared column looks the same.
    if (ACurrent.UnmanagedType) return TChange::Refuse;
    if (ACurrent.TypeData == ANew.TypeData) {
        // Within one type only strings compare sizes: VARCHAR 40 to 60 widens, and 60 to 40 is
        // refused.
        if (ANew.TypeData != dbsString || ANew.Size == ACurrent.Size) return TChange::None;
        return ANew.Size > ACurrent.Size ? TChange::Widen : TChange::Refuse;
    }
    int from = IntegerRank(ACurrent.TypeData), to = IntegerRank(ANew.TypeData);
    // INTEGER (rank 2) to BIGINT (rank 3) widens; BIGINT to an enum (rank 1) is refused.
    if (from && to) return to > from ? TChange::Widen : TChange::Refuse;
    if (from && ANew.TypeData == dbsFloat) return TChange::Widen;
    if (ACurrent.TypeData == dbsDate && ANew.TypeData == dbsDateTime) return TChange::Widen;
    return TChange::Refuse;
}

std::string TypeLabel(const TColumnStruct& C) {
    if (C.UnmanagedType) return "tipo não gerenciado " + std::to_string(C.UnmanagedType);
    std::string t = C.GetTypeString();
    // The type is cut at "  CHARACTER SET" for the message. When that text is absent, find gives
    // npos and the whole string is kept.
    return t.substr(0, t.find("  CHARACTER SET"));
}

} // namespace

// Numbers get 0, dates and timestamps 1899-12-30, times midnight, and any other type an empty
// string literal.
std::string NullFillValue(TDBRType T) {
    switch (T) {
    case dbsEnum:
    case dbsInteger:
    case dbsBigInt:
    case dbsFloat: return "0";
    case dbsDate: return "DATE '1899-12-30'";
    case dbsDateTime: return "TIMESTAMP '1899-12-30 00:00:00'";
    case dbsTime: return "TIME '00:00:00'";
    default: return "''";
    }
}

// What the script will have done so far: the columns and foreign keys every table name
// will carry, so nothing is added twice, and the statements in their sections.
struct TDataBaseManager::TPlan {
    // Columns and ForeignKeys hold per table what exists or is already planned. Declared holds
    // what the new structure lists, and decides which columns are dropped. The four vectors are
    // spliced into the script in separate places.
    std::map<std::string, std::set<std::string>> Columns, ForeignKeys, Declared;
    std::vector<TPlannedStatement> Keys, Lines, Drops, Refusals;

    bool HasColumn(const std::string& ATable, const std::string& AColumn) const {
        auto it = Columns.find(ATable);
        // The column is looked up upper-cased; a table with nothing recorded has no columns.
        return it != Columns.end() && it->second.count(UpperCase(AColumn));
    }
    bool HasFK(const std::string& ATable, const std::string& AName) const {
        auto it = ForeignKeys.find(ATable);
        return it != ForeignKeys.end() && it->second.count(AName);
    }
    void AddTable(const TTableStruct& T) {
        for (const auto* c : T.GetAllColumns()) Columns[T.GetName()].insert(c->GetName());
        for (const auto* fk : StructItems(T.ForeignKeys)) ForeignKeys[T.GetName()].insert(fk->GetName());
    }
    void Refuse(const std::string& ATable, std::string AReason) {
        Refusals.push_back({TStatementKind::skRefused, std::move(AReason), ATable});
    }
    void Drop(const std::string& ATable, std::string AStatement) {
        Drops.push_back({TStatementKind::skDestructive, std::move(AStatement), ATable});
    }
    void Line(const std::string& ATable, std::string AStatement) {
        Lines.push_back({TStatementKind::skSafe, std::move(AStatement), ATable});
    }

    // Adds C to ATable or widens it; ACurrent is the table the column may already be in.
    void CompareColumn(const std::string& ATable, const TTableStruct* ACurrent, const TColumnStruct& C) {
        if (!HasColumn(ATable, C.GetName())) {
            // Recorded first, so another declaration of the same column on this table does not add
            // it again.
            Columns[ATable].insert(C.GetName());
            if (!C.Required) {
                Line(ATable, "ALTER TABLE " + ATable + " ADD " + C.getDDL() + ";");
            } else {
                // A plain NOT NULL column cannot be added to a table with rows (and leaves the
                // attachment unable to write it): fill the rows, then forget the default.
                Line(ATable, "ALTER TABLE " + ATable + " ADD " + C.GetName() + " " + C.GetTypeString() + " DEFAULT " +
                                 NullFillValue(C.TypeData) + " NOT NULL;");
                Line(ATable, "ALTER TABLE " + ATable + " ALTER " + C.GetName() + " DROP DEFAULT;");
            }
            // A column just added has no current definition to compare with.
            return;
        }
        const TColumnStruct* X = findColumn(C.GetName(), ACurrent);
        // The column is known to the plan but not to ACurrent (or ACurrent is null), so there is
        // nothing to compare.
        if (!X) return;
        switch (TypeChange(*X, C)) {
        case TChange::None: break;
        case TChange::Widen:
            // INTEGER to BIGINT, for example, gives "ALTER TABLE T ALTER C TYPE BIGINT;".
            Line(ATable, "ALTER TABLE " + ATable + " ALTER " + C.GetName() + " TYPE " + C.GetTypeString() + ";");
            break;
        case TChange::Refuse:
            Refuse(ATable, "A coluna " + ATable + "." + C.GetName() + " não pode passar de " + TypeLabel(*X) +
                               " para " + TypeLabel(C) + ": precisa de uma migração manual");
            // After a refusal no nullability change is planned for the column.
            return;
        }
        // Firebird 3 refuses updates of its catalogue: the flag changes by DDL, rows
        // without a value first getting the fill of a new required column.
        // A key column becomes required with its key (CompareNormalTables).
        if (C.IsPrimaryKey() && ACurrent->PrimaryKey->GetName().empty()) return;
        if (C.Required && !X->Required) {
            // An integer column becoming required gives "UPDATE T SET C = 0 WHERE C IS NULL;" and
            // then SET NOT NULL.
            Line(ATable, "UPDATE " + ATable + " SET " + C.GetName() + " = " + NullFillValue(C.TypeData) + " WHERE " +
                             C.GetName() + " IS NULL;");
            Line(ATable, "ALTER TABLE " + ATable + " ALTER " + C.GetName() + " SET NOT NULL;");
        } else if (!C.Required && X->Required && !X->IsPrimaryKey()) {
            Line(ATable, "ALTER TABLE " + ATable + " ALTER " + C.GetName() + " DROP NOT NULL;");
        }
    }
};

// ---- finders

const TTableStruct* TDataBaseManager::findTableStructByClassname(std::string_view ClassName,
                                                                 const TModuleStruct* Struct) {
    // A live table has no class: an empty name pairs nothing.
    if (!Struct || ClassName.empty()) return nullptr;
    // The first case-insensitive match wins, normal tables before extended ones.
    for (const auto* list : {&Struct->NormalTables, &Struct->ExtendedTables})
        for (const auto* t : StructItems(*list))
            if (SameText(t->SourceClass, ClassName)) return t;
    return nullptr;
}

std::vector<const TTableStruct*> TDataBaseManager::findTableStructByTablename(std::string_view TableName,
                                                                              const TModuleStruct* Struct) {
    // Every match across both lists is returned, since one name may appear as a normal and as an
    // extension table.
    std::vector<const TTableStruct*> r;
    if (!Struct) return r;
    for (const auto* list : {&Struct->NormalTables, &Struct->ExtendedTables})
        for (const auto* t : StructItems(*list))
            if (SameText(t->GetName(), TableName)) r.push_back(t);
    return r;
}

const TColumnStruct* TDataBaseManager::findColumn(std::string_view ColumnName, const TTableStruct* Table) {
    return Table ? Table->FindColumn(ColumnName) : nullptr;
}

// FK names are compared exactly here, though findDuplicateFK compares them ignoring case.
const TForeignKeyStruct* TDataBaseManager::findFK(std::string_view FKName, const TTableStruct* Table) {
    if (Table)
        for (const auto* fk : StructItems(Table->ForeignKeys))
            if (fk->GetName() == FKName) return fk;
    return nullptr;
}

// A duplicate has a different name, ignoring case, and the same key column, referenced table and
// referenced key, compared exactly.
const TForeignKeyStruct* TDataBaseManager::findDuplicateFK(const TForeignKeyStruct& FK, const TTableStruct* Table) {
    if (Table)
        for (const auto* fk : StructItems(Table->ForeignKeys))
            if (!SameText(fk->GetName(), FK.GetName()) && fk->GetKeyName() == FK.GetKeyName() &&
                fk->GetRefTableName() == FK.GetRefTableName() && fk->GetRefKeyName() == FK.GetRefKeyName())
                return fk;
    return nullptr;
}

// ---- comparison

void TDataBaseManager::CompareNormalTables(TPlan& P, std::vector<const TTableStruct*>& NewTables) {
    // A missing current structure counts as having no tables.
    if (!NewStruct || !NewStruct->NormalTables) return;
    const auto current = CurrentStruct ? StructItems(CurrentStruct->NormalTables) : std::vector<const TTableStruct*>{};
    const auto declared = StructItems(NewStruct->NormalTables);

    // Pairs by class first and only then by table name, each current table once: a class
    // renamed over the same table keeps its table (and its rows).
    std::map<const TTableStruct*, const TTableStruct*> pairOf;
    std::set<const TTableStruct*> taken;
    for (const auto* V : declared) {
        const TTableStruct* T = findTableStructByClassname(V->SourceClass, CurrentStruct);
        // taken.insert fails for a table already claimed, so two classes never share one current
        // table.
        if (T && !T->IsExtendedTable && taken.insert(T).second) pairOf[V] = T;
    }
    // The second pass covers only declared tables left unpaired, each getting the first unclaimed
    // normal table of its name.
    for (const auto* V : declared) {
        if (pairOf.count(V)) continue;
        for (const auto* T : findTableStructByTablename(V->GetName(), CurrentStruct))
            if (!T->IsExtendedTable && taken.insert(T).second) {
                pairOf[V] = T;
                break;
            }
    }

    std::vector<std::pair<const TTableStruct*, const TTableStruct*>> kept; // (current, declared)
    for (const auto* V : declared) {
        auto it = pairOf.find(V);
        if (it == pairOf.end()) {
            if (!V->IsExtendedTable) {
                NewTables.push_back(V);
                // The new table's columns and keys are recorded so later comparisons add none of
                // them again.
                P.AddTable(*V);
            }
            continue;
        }
        const TTableStruct* T = it->second;
        if (!SameText(T->GetName(), V->GetName())) {
            // A refused rename skips the column comparison and the column drops. Its current table
            // stays taken, so it is not dropped either.
            P.Refuse(T->GetName(), "A tabela " + T->GetName() + " da classe " + V->SourceClass + " passou a se chamar " +
                     V->GetName() + ", e o Firebird não renomeia tabelas: precisa de uma migração manual");
            continue;
        }
        kept.emplace_back(T, V);
        // New tables may refer to it: its key comes before their references.
        if (T->PrimaryKey->GetName().empty() && !V->PrimaryKey->GetName().empty()) {
            // A primary key needs a NOT NULL column, so a nullable key column gets SET NOT NULL
            // first. Keys run before the foreign keys of new tables.
            const TColumnStruct* key = findColumn(V->GetKeyColumnName(), T);
            if (key && !key->Required)
                P.Keys.push_back({TStatementKind::skSafe,
                                  "ALTER TABLE " + V->GetName() + " ALTER " + key->GetName() + " SET NOT NULL;",
                                  V->GetName()});
            P.Keys.push_back({TStatementKind::skSafe, V->PrimaryKey->getDDL(), V->GetName()});
        }
        for (const auto* C : StructItems(V->Columns)) P.CompareColumn(V->GetName(), T, *C);
        // When either side lists no foreign keys, none are dropped or added for this table.
        if (!T->ForeignKeys || !V->ForeignKeys) continue;
        // A key already there under another name, on the same column and reference, is
        // replaced by the declared one.
        for (const auto* F : StructItems(V->ForeignKeys)) {
            const TForeignKeyStruct* dup = findDuplicateFK(*F, T);
            if (dup) P.Line(T->GetName(), "ALTER TABLE " + T->GetName() + " DROP CONSTRAINT " + dup->GetName() + ";");
            // The declared key is added only if it is neither in the current table nor already
            // planned.
            if (!findFK(F->GetName(), T) && !P.HasFK(V->GetName(), F->GetName())) {
                P.Line(V->GetName(), F->getDDL());
                P.ForeignKeys[V->GetName()].insert(F->GetName());
            }
        }
    }

    // Every column of a kept table that the new structure does not declare gets a destructive
    // drop.
    for (const auto& [T, V] : kept)
        for (const auto* X : StructItems(T->Columns))
            if (!P.Declared[V->GetName()].count(X->GetName()))
                P.Drop(V->GetName(), "ALTER TABLE " + V->GetName() + " DROP " + X->GetName() + ";");
    // Current normal tables that no declared table claimed are dropped.
    std::vector<const TTableStruct*> gone;
    for (const auto* T : current)
        if (!taken.count(T)) gone.push_back(T);
    // Their references first: a table still referenced cannot be dropped.
    for (const auto* T : gone)
        for (const auto* fk : StructItems(T->ForeignKeys))
            P.Drop(T->GetName(), "ALTER TABLE " + T->GetName() + " DROP CONSTRAINT " + fk->GetName() + ";");
    for (const auto* T : gone) P.Drop(T->GetName(), "DROP TABLE " + T->GetName() + ";");
}

// Each extension is matched by class, failing that by the first normal current table of its name.
// T may stay null, in which case its columns are added when the plan does not know them.
void TDataBaseManager::CompareExtTables(TPlan& P) {
    if (!NewStruct || !NewStruct->ExtendedTables) return;
    for (const auto* E : StructItems(NewStruct->ExtendedTables)) {
        const TTableStruct* T = findTableStructByClassname(E->SourceClass, CurrentStruct);
        if (!T)
            for (const auto* t : findTableStructByTablename(E->GetName(), CurrentStruct))
                if (!t->IsExtendedTable) {
                    T = t;
                    break;
                }
        // The extension's key column is not compared.
        for (const auto* C : StructItems(E->Columns))
            if (C->GetName() != E->GetKeyColumnName()) P.CompareColumn(E->GetName(), T, *C);
        for (const auto* F : StructItems(E->ForeignKeys))
            if (!P.HasFK(E->GetName(), F->GetName())) {
                P.Line(E->GetName(), F->getDDL());
                P.ForeignKeys[E->GetName()].insert(F->GetName());
            }
    }
    // Drops need a current structure; extensions whose class is gone keep their columns.
    if (!CurrentStruct) return;
    for (const auto* X : StructItems(CurrentStruct->ExtendedTables)) {
        const TTableStruct* N = findTableStructByClassname(X->SourceClass, NewStruct);
        if (!N) continue;   // an extension without counterpart keeps its columns
        for (const auto* C : StructItems(X->Columns))
            if (!P.Declared[N->GetName()].count(C->GetName()))
                P.Drop(N->GetName(), "ALTER TABLE " + N->GetName() + " DROP " + C->GetName() + ";");
    }
}

std::string TDataBaseManager::MakeScript() {
    TPlan P;
    // Seeded from both lists, so a column or key the database has is never planned again.
    if (CurrentStruct)
        for (const auto* list : {&CurrentStruct->NormalTables, &CurrentStruct->ExtendedTables})
            for (const auto* t : StructItems(*list)) {
                for (const auto* c : StructItems(t->Columns)) P.Columns[t->GetName()].insert(c->GetName());
                for (const auto* fk : StructItems(t->ForeignKeys)) P.ForeignKeys[t->GetName()].insert(fk->GetName());
            }
    if (NewStruct) {
        for (const auto* t : StructItems(NewStruct->NormalTables))
            for (const auto* c : t->GetAllColumns()) P.Declared[t->GetName()].insert(c->GetName());
        for (const auto* t : StructItems(NewStruct->ExtendedTables))
            for (const auto* c : StructItems(t->Columns)) P.Declared[t->GetName()].insert(c->GetName());
    }

    std::vector<const TTableStruct*> newTables;
    CompareNormalTables(P, newTables);
    CompareExtTables(P);

    // New tables in the order of their references (a referenced table first), for
    // readers of the script; their keys come after all of them anyway.
    std::vector<const TTableStruct*> ordered;
    std::set<const TTableStruct*> done;
    // Depth-first, a referenced new table before its referrer: if A refers to B, visit(A) pushes B
    // and then A. Marking before recursing stops cycles.
    std::function<void(const TTableStruct*)> visit = [&](const TTableStruct* t) {
        if (!done.insert(t).second) return;
        for (const auto* fk : StructItems(t->ForeignKeys))
            for (const auto* r : newTables)
                if (r->GetName() == fk->GetRefTableName()) visit(r);
        ordered.push_back(t);
    };
    for (const auto* t : newTables) visit(t);

    fStatements.clear();
    auto safe = [&](const TTableStruct* t, std::string s) {
        fStatements.push_back({TStatementKind::skSafe, std::move(s), t->GetName()});
    };
    // Every new table is created before any key or reference, so order among them matters only for
    // reading.
    for (const auto* t : ordered) safe(t, t->GetDDL(false));
    for (const auto* t : ordered)
        if (t->PrimaryKey && !t->PrimaryKey->GetName().empty()) safe(t, t->PrimaryKey->getDDL());
    // Keys of kept tables come after new tables' primary keys and before any foreign key that may
    // refer to them.
    fStatements.insert(fStatements.end(), P.Keys.begin(), P.Keys.end());
    for (const auto* t : ordered)
        for (const auto* fk : StructItems(t->ForeignKeys)) safe(t, fk->getDDL());
    for (const auto* t : ordered) safe(t, t->GetGeneratorDDL());
    fStatements.insert(fStatements.end(), P.Lines.begin(), P.Lines.end());
    fStatements.insert(fStatements.end(), P.Drops.begin(), P.Drops.end());
    fStatements.insert(fStatements.end(), P.Refusals.begin(), P.Refusals.end());

    std::string r;
    for (const auto& s : fStatements)
        if (s.Kind == TStatementKind::skSafe || (s.Kind == TStatementKind::skDestructive && AllowDestructive))
            r += s.Text + "\r\n";
    return r;
}

// Reports on the last MakeScript only; before any run it is false.
bool TDataBaseManager::HasRefusals() const {
    for (const auto& s : fStatements)
        if (s.Kind == TStatementKind::skRefused) return true;
    return false;
}

} // namespace kv
