// Tables and columns: finders, DDL and field lists.
#include <algorithm>
#include <set>

#include "dbstruct/DBStructClasses.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {
// Copies the list's elements, whatever its index operator returns, into a vector in index order; a
// null list gives an empty vector.
template <class L>
auto Items(const std::unique_ptr<L>& list) {
    std::vector<decltype((*list)[0])> v;
    if (list)
        for (size_t i = 0; i < list->Count(); ++i) v.push_back((*list)[i]);
    return v;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string r;
    // Every line, the last included, ends with CRLF: {"a","b"} gives "a\r\nb\r\n" and an empty
    // vector gives an empty string.
    for (const auto& l : lines) r += l + "\r\n";
    return r;
}
} // namespace

// ---- TColumnStruct

std::string TColumnStruct::GetTypeString() const {
    switch (TypeData) {
    case dbsChar: return "CHAR";
    // Only the string type uses Size: Size 40 gives "VARCHAR(40)  CHARACTER SET ISO8859_1".
    case dbsString: return "VARCHAR(" + std::to_string(Size) + ")  CHARACTER SET ISO8859_1";
    case dbsFloat: return "DOUBLE PRECISION";
    case dbsInteger: return "INTEGER";
    case dbsEnum: return "SMALLINT";
    case dbsDate: return "DATE";
    case dbsDateTime: return "TIMESTAMP";
    case dbsTime: return "TIME";
    case dbsTextBlob: return "BLOB SUB_TYPE 1 SEGMENT SIZE 4096 CHARACTER SET ISO8859_1";
    case dbsBinBlob: return "BLOB SUB_TYPE 0 SEGMENT SIZE 16384";
    case dbsBigInt: return "BIGINT";
    }
    // A TypeData outside these cases gives empty text, so getDDL then yields the name and a
    // trailing space.
    return {};
}

std::string TColumnStruct::getDDL() const {
    return GetName() + " " + GetTypeString() + (Required ? " NOT NULL" : "");
}

// A column counts as indexed when flagged, when it is the table's key column (case-insensitive),
// or when a unique's key name equals it exactly; a column with no owner table throws before any of
// these checks.
bool TColumnStruct::GetIndexed() const {
    const TTableStruct* t = OwnerTable();
    if (!t) throw Exception("Coluna " + GetName() + " da tabela (nenhuma) não parentada: ");
    if (fIndexed) return true;
    if (SameText(GetName(), t->GetKeyColumnName())) return true;
    for (auto* u : Items(t->Uniques))
        if (u->GetKeyName() == GetName()) return true;
    return false;
}

// Collected in the order foreign keys, uniques, primary key, each matched by exact key name; empty
// when there is no owner table.
std::vector<TConstraintStruct*> TColumnStruct::GetConstraints() const {
    std::vector<TConstraintStruct*> r;
    const TTableStruct* t = OwnerTable();
    if (!t) return r;
    for (auto* fk : Items(t->ForeignKeys))
        if (fk->GetKeyName() == GetName()) r.push_back(fk);
    for (auto* u : Items(t->Uniques))
        if (u->GetKeyName() == GetName()) r.push_back(u);
    if (t->PrimaryKey && t->PrimaryKey->GetKeyName() == GetName()) r.push_back(t->PrimaryKey.get());
    return r;
}

TConstraintStruct* TColumnStruct::FindConstraint(std::string_view AConstraintName) const {
    for (auto* c : GetConstraints())
        if (SameText(c->GetName(), AConstraintName)) return c;
    return nullptr;
}

// Unlike GetConstraints, key names here are compared case-insensitively.
std::vector<TForeignKeyStruct*> TColumnStruct::GetForeignKeys() const {
    std::vector<TForeignKeyStruct*> r;
    if (const TTableStruct* t = OwnerTable())
        for (auto* fk : Items(t->ForeignKeys))
            if (SameText(fk->GetKeyName(), GetName())) r.push_back(fk);
    return r;
}

TUniqueStruct* TColumnStruct::GetUniqueStruct() const {
    if (const TTableStruct* t = OwnerTable())
        for (auto* u : Items(t->Uniques))
            if (u->GetKeyName() == GetName()) return u;
    return nullptr;
}

bool TColumnStruct::IsPrimaryKey() const {
    const TTableStruct* t = OwnerTable();
    return t && t->PrimaryKey && t->PrimaryKey->GetKeyName() == GetName();
}

// ---- TTableStruct

TTableStruct::TTableStruct()
    : Uniques(std::make_unique<TList<TUniqueStruct>>()), ThisDepends(std::make_unique<TRefList<TTableStruct>>()),
      DependsThis(std::make_unique<TRefList<TTableStruct>>()), Indices(std::make_unique<TList<TIndiceStruct>>()),
      PrimaryKey(std::make_unique<TDBSPrimaryKey>()), Columns(std::make_unique<TList<TColumnStruct>>()),
      ForeignKeys(std::make_unique<TList<TForeignKeyStruct>>()),
      ExtendedTables(std::make_unique<TRefList<TTableStruct>>()) {
    PrimaryKey->SetParent(this);
}

TTableStruct::~TTableStruct() = default;

// The argument is upper-cased and then compared exactly, so "nome" finds a column stored as "NOME"
// but never one stored in mixed case.
TColumnStruct* TTableStruct::FindColumn(std::string_view AColumnName) const {
    std::string upper = UpperCase(AColumnName);
    for (auto* c : Items(Columns))
        if (c->GetName() == upper) return c;
    return nullptr;
}

TForeignKeyStruct* TTableStruct::FindForeignKey(std::string_view AForeignKeyName) const {
    std::string upper = UpperCase(AForeignKeyName);
    for (auto* fk : Items(ForeignKeys))
        if (fk->GetName() == upper) return fk;
    return nullptr;
}

TUniqueStruct* TTableStruct::FindUnique(std::string_view AUniqueName) const {
    std::string upper = UpperCase(AUniqueName);
    for (auto* u : Items(Uniques))
        if (u->GetName() == upper) return u;
    return nullptr;
}

// Only the index column is upper-cased, so callers must pass an upper-case name.
TIndiceStruct* TTableStruct::FindIndexForColumn(std::string_view AColumnName) const {
    for (auto* i : Items(Indices))
        if (UpperCase(i->Column) == AColumnName) return i;
    return nullptr;
}

std::vector<TForeignKeyStruct*> TTableStruct::FindFKForTable(std::string_view TableName) const {
    std::vector<TForeignKeyStruct*> r;
    for (auto* fk : Items(ForeignKeys))
        if (fk->GetRefTableName() == TableName) r.push_back(fk);
    return r;
}

// Looks only at direct entries of ThisDepends, not at their own dependencies.
bool TTableStruct::HasDependencieFrom(std::string_view Tablename) const {
    for (auto* t : Items(ThisDepends))
        if (t->GetName() == Tablename) return true;
    return false;
}

bool TTableStruct::HasBlobField() const {
    for (auto* c : Items(Columns))
        if (c->IsBlobType()) return true;
    return false;
}

// Own columns come first, then extended tables' columns whose names the table lacks, then a name
// sort: own {ID, NOME} with extended {ID, COR} gives ID, COR, NOME.
std::vector<TColumnStruct*> TTableStruct::GetAllColumns() const {
    std::vector<TColumnStruct*> r = Items(Columns);
    std::set<std::string> own;
    for (auto* c : r) own.insert(c->GetName());
    for (auto* ext : Items(ExtendedTables))
        for (auto* c : Items(ext->Columns))
            if (!own.count(c->GetName())) r.push_back(c);
    std::stable_sort(r.begin(), r.end(), [](auto* a, auto* b) { return a->GetName() < b->GetName(); });
    return r;
}

// Same merge as GetAllColumns, but kept unsorted with own keys first.
std::vector<TForeignKeyStruct*> TTableStruct::GetAllForeignKeys() const {
    std::vector<TForeignKeyStruct*> r = Items(ForeignKeys);
    std::set<std::string> own;
    for (auto* fk : r) own.insert(fk->GetName());
    for (auto* ext : Items(ExtendedTables))
        for (auto* fk : Items(ext->ForeignKeys))
            if (!own.count(fk->GetName())) r.push_back(fk);
    return r;
}

// Depth-first walk over DependsThis; the collected list stops cycles and is dropped of its first
// entry, which is always this table. A→B→C→A gives [B, C].
std::vector<TTableStruct*> TTableStruct::GetAllDependsThis() {
    std::vector<TTableStruct*> collected, stack{this};
    while (!stack.empty()) {
        TTableStruct* t = stack.back();
        stack.pop_back();
        if (std::find(collected.begin(), collected.end(), t) != collected.end()) continue;
        collected.push_back(t);
        for (auto* d : Items(t->DependsThis))
            if (d->GetName() != t->GetName()) stack.push_back(d);
    }
    collected.erase(collected.begin());
    return collected;
}

std::string TTableStruct::GetDDL(bool ExternalMode) const {
    std::vector<std::string> lines;
    // An extended table adds its columns to an existing table, leaving out the key column that
    // table already has.
    if (IsExtendedTable) {
        for (auto* c : Items(Columns))
            if (c->GetName() != GetKeyColumnName()) lines.push_back("ALTER TABLE " + GetName() + " ADD " + c->getDDL() + ";");
        return JoinLines(lines);
    }
    lines.push_back(ExternalMode ? "CREATE TABLE " + GetName() + "$ EXTERNAL 'EXTERNAL_FILENAME' ("
                                 : "CREATE TABLE " + GetName() + " (");
    std::vector<TColumnStruct*> cols = GetAllColumns();
    // External mode appends "$" to the name and drops blob columns.
    if (ExternalMode) std::erase_if(cols, [](auto* c) { return c->IsBlobType(); });
    // The comma test uses the filtered size, so the last kept column never ends with a comma.
    for (size_t i = 0; i < cols.size(); ++i) lines.push_back("   " + cols[i]->getDDL() + (i + 1 < cols.size() ? "," : ""));
    lines.push_back(");");
    return JoinLines(lines);
}

std::string TTableStruct::GetGeneratorName() const { return "GEN_" + GetName(); }

std::string TTableStruct::GetGeneratorDDL() const {
    // The sequence is named GEN_ plus the table name and restarts at 0.
    return "CREATE SEQUENCE " + GetGeneratorName() + "; ALTER SEQUENCE " + GetGeneratorName() + " RESTART WITH 0;";
}

// The key comes first and is prefixed only inside Distinct: alias "tb" with distinct gives
// "Distinct(tb.ID), tb.NOME", while no alias and no distinct gives "ID, NOME".
std::string TTableStruct::GetFieldList(std::string_view Alias, bool UseDistinctID, bool IncludeBlobs) const {
    std::string prefix = Alias.empty() ? std::string() : std::string(Alias) + ".";
    std::string key = GetKeyColumnName();
    std::string r = UseDistinctID ? "Distinct(" + prefix + key + ")" : key;
    for (auto* c : GetAllColumns()) {
        if (c->GetName() == key || (!IncludeBlobs && c->IsBlobType())) continue;
        r += ", " + prefix + c->GetName();
    }
    return r;
}

std::string TTableStruct::GetInsertSQL(bool IncludeBlobs) const {
    // Built once and kept, so the first call's IncludeBlobs decides the text of all later calls;
    // the text stops at "VALUES".
    if (fInsertSQL.empty())
        fInsertSQL = "INSERT INTO " + GetName() + " (" + GetFieldList("", false, IncludeBlobs) + ") VALUES";
    return fInsertSQL;
}

std::string TTableStruct::GetSelectSQL(std::string_view Alias, bool IncludeBlobs) const {
    // Cached like the insert text; the FROM clause always names the table "tb", whatever Alias is.
    if (fSelectSQL.empty()) fSelectSQL = "SELECT " + GetFieldList(Alias, true, IncludeBlobs) + " FROM " + GetName() + " tb";
    return fSelectSQL;
}

} // namespace kv
