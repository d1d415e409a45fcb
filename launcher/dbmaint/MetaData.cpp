/*
 * Builds and indexes two pictures of a database structure. The live picture grows one table at a
 * time through AddTable. The module picture is rebuilt by BuildMaps from the loaded module
 * structures into a merged copy. Both keep fTableMap, a map from name to a raw table pointer,
 * while a TModuleStruct (fStruct or fMerged) owns the tables. fTables is a flat copy of the map's
 * values in name order. LoadTableDependencies runs once the map is complete and links tables both
 * ways through their foreign keys. Clear and BuildMaps replace the owning structure, so pointers
 * taken from the maps before either call point into a destroyed structure.
 */
#include "dbmaint/MetaData.hpp"

#include <algorithm>

#include "services/KvStrings.hpp"

namespace kv {

namespace {

// Casts the generic clone back to T, so the static_cast relies on CloneObject returning an object
// of the same dynamic type as ASource.
template <class T>
std::unique_ptr<T> Clone(const T& ASource) {
    return std::unique_ptr<T>(static_cast<T*>(TDataObjectInfo::CloneObject(&ASource, false).release()));
}

// Appends a clone of each item of AFrom to ATo and reparents it to AParent, so the copied items
// point at the new table and not at the source table. A null AFrom copies nothing, while ATo must
// already exist.
template <class T>
void CopyItems(const std::unique_ptr<TList<T>>& AFrom, std::unique_ptr<TList<T>>& ATo, TTableStruct* AParent) {
    if (!AFrom) return;
    for (const auto& item : *AFrom) {
        auto copy = Clone(*item);
        copy->SetParent(AParent);
        ATo->Add(std::move(copy));
    }
}

// A table with its own items but no links to other tables (a deep clone would follow
// the dependency links through the whole structure).
std::unique_ptr<TTableStruct> CopyTable(const TTableStruct& T) {
    auto r = std::make_unique<TTableStruct>();
    r->SetName(T.GetName());
    r->SourceClass = T.SourceClass;
    r->IsExtendedTable = T.IsExtendedTable;
    r->HasGenerator = T.HasGenerator;
    r->DataScript = T.DataScript;
    // Only the key's name and key columns are copied, into the key object the new table already
    // holds. A source without a PrimaryKey object leaves that key empty.
    if (T.PrimaryKey) {
        r->PrimaryKey->SetName(T.PrimaryKey->GetName());
        r->PrimaryKey->SetKeyName(T.PrimaryKey->GetKeyName());
    }
    CopyItems(T.Columns, r->Columns, r.get());
    CopyItems(T.ForeignKeys, r->ForeignKeys, r.get());
    CopyItems(T.Uniques, r->Uniques, r.get());
    CopyItems(T.Indices, r->Indices, r.get());
    return r;
}

} // namespace

// ---- TMetaData

TMetaData::~TMetaData() = default;

// Works in three passes. First each foreign key's referenced table name collects the tables that
// refer to it. Then each referenced table gets its DependsThis list. Last, each table gets
// ThisDepends. Example: if B has two foreign keys to A, then B is listed once under "A" and
// appears once in A's DependsThis.
void TMetaData::LoadTableDependencies() {
    std::map<std::string, std::vector<TTableStruct*>> referrers;
    for (auto& [name, t] : fTableMap) {
        try {
            // Both lists are cleared first, so calling this again rebuilds them instead of
            // appending.
            t->DependsThis->Clear();
            t->ThisDepends->Clear();
            for (auto* fk : t->GetAllForeignKeys()) {
                auto& list = referrers[fk->GetRefTableName()];
                // A table is added only once per referenced name, however many keys it has to that
                // table, because the match is on table name.
                if (std::none_of(list.begin(), list.end(), [&](auto* x) { return x->GetName() == t->GetName(); }))
                    list.push_back(t);
            }
        } catch (const std::exception&) {
            // Any standard exception while reading a table's keys is replaced by one naming that
            // table, and the original message is not kept.
            throw Exception("Erro: Método: LoadTableDependencies. Tabela: " + name);
        }
    }
    // A referenced name that is not a table of this map, such as a skipped STRUCT_INFO, fills no
    // list.
    for (auto& [name, list] : referrers) {
        auto it = fTableMap.find(name);
        if (it != fTableMap.end())
            for (auto* t : list) it->second->DependsThis->Add(t);
    }
    for (auto& [name, t] : fTableMap) {
        try {
            for (auto* fk : t->GetAllForeignKeys()) {
                auto it = fTableMap.find(fk->GetRefTableName());
                // A reference is added only when the target is in the map and HasDependencieFrom
                // does not already report it.
                if (it != fTableMap.end() && !t->HasDependencieFrom(it->first)) t->ThisDepends->Add(it->second);
            }
        } catch (const std::exception&) {
            throw Exception("Erro: Método: LoadTableDependencies. Tabela: " + name);
        }
    }
}

// ---- TDataBaseMetaData

TDataBaseMetaData::TDataBaseMetaData() : fStruct(std::make_unique<TModuleStruct>()) {}
TDataBaseMetaData::~TDataBaseMetaData() = default;

// A repeated name returns the existing table, so ReadColumns can call this once per column row.
// New tables are owned by fStruct's NormalTables, and the map keeps only a raw pointer.
TTableStruct& TDataBaseMetaData::AddTable(const std::string& AName) {
    auto it = fTableMap.find(AName);
    if (it != fTableMap.end()) return *it->second;
    auto t = std::make_unique<TTableStruct>();
    t->SetName(AName);
    t->SetParent(fStruct.get());
    TTableStruct* raw = t.get();
    fStruct->NormalTables->Add(std::move(t));
    fTableMap.emplace(AName, raw);
    return *raw;
}

// fTables is a snapshot of the map in name order and does not follow later AddTable calls, so this
// must run after the last one.
void TDataBaseMetaData::SetTables() {
    fTables.clear();
    for (auto& [name, t] : fTableMap) fTables.push_back(t);
}

// Linear search in procedure order, returning the first match.
TStoredProcedure* TDataBaseMetaData::FindStoredProcedure(std::string_view AName) const {
    for (auto& sp : *fStruct->Procedures)
        if (SameText(sp->GetName(), AName)) return sp.get();
    return nullptr;
}

TTrigger* TDataBaseMetaData::FindTrigger(std::string_view AName) const {
    for (auto& t : *fStruct->Triggers)
        if (SameText(t->GetName(), AName)) return t.get();
    return nullptr;
}

void TDataBaseMetaData::Clear() {
    fNoPrimaryTables.clear();
    fTableMap.clear();
    fTables.clear();
    fStruct = std::make_unique<TModuleStruct>();
}

// ---- TModuleStructMetaData

TModuleStructMetaData::TModuleStructMetaData() : fMerged(std::make_unique<TModuleStruct>()) {}
TModuleStructMetaData::~TModuleStructMetaData() = default;

// Tables are merged by exact name in module load order. The first module to declare a table
// supplies a copy of it with its keys, indices and settings. Later modules only add columns that
// FindColumn does not already find. Example: if module A declares T(ID, NAME) and module B
// declares T(ID, PRICE), the merged T has ID, NAME, PRICE and only A's keys.
void TModuleStructMetaData::BuildMaps() {
    fTableMap.clear();
    fClassMap.clear();
    fMerged = std::make_unique<TModuleStruct>();
    for (const auto& s : fStructs)
        for (const auto& t : *s->NormalTables) {
            // ClassMap points at each module's own table, not at the merged copy. Because emplace
            // does not overwrite, a repeated module and class pair keeps its first table.
            fClassMap.emplace(s->name + "." + t->SourceClass, t.get());
            auto it = fTableMap.find(t->GetName());
            if (it == fTableMap.end()) {
                auto copy = CopyTable(*t);
                copy->SetParent(fMerged.get());
                fTableMap.emplace(t->GetName(), copy.get());
                fMerged->NormalTables->Add(std::move(copy));
                continue;
            }
            for (const auto& c : *t->Columns)
                if (!it->second->FindColumn(c->GetName())) {
                    auto copy = Clone(*c);
                    copy->SetParent(it->second);
                    it->second->Columns->Add(std::move(copy));
                }
        }
    // Extensions are handled after every normal table has been merged, so an extension can come
    // from a module loaded before the one that declares its base table.
    for (const auto& s : fStructs)
        for (const auto& e : *s->ExtendedTables) {
            auto it = fTableMap.find(e->GetName());
            if (it == fTableMap.end()) throw Exception("Tabela estendida sem tabela base: " + e->GetName());
            auto copy = CopyTable(*e);
            copy->SetParent(fMerged.get());
            // The base table lists the merged extension without owning it, and
            // fMerged->ExtendedTables holds the owning pointer.
            it->second->ExtendedTables->Add(copy.get());
            fClassMap.emplace(s->name + "." + e->SourceClass, e.get());
            fMerged->ExtendedTables->Add(std::move(copy));
        }
    fTables.clear();
    for (auto& [name, t] : fTableMap) fTables.push_back(t);
}

// Returns the first match in load order.
TModuleStruct* TModuleStructMetaData::FindStruct(std::string_view AName) const {
    for (const auto& s : fStructs)
        if (SameText(s->name, AName)) return s.get();
    return nullptr;
}

} // namespace kv
