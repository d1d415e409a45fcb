/*
 * Builds and caches the column layout and SQL text used to store and read one data-object class,
 * keyed by class, host class and prefix. The constructor makes one column per non-key property and
 * fetches merged object properties through the same cache, so their columns are flattened into the
 * parent's insert and select lists. The select-by-key and insert statements are prepared once;
 * child-list plans are built lazily, once per entry. The process-wide map sits behind a shared
 * mutex and entries are never removed, so returned references stay valid.
 */
#include "persistence/ObjectInfoCache.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <tuple>

#include "persistence/KvServerUtils.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {

std::string Join(const std::vector<std::string>& v) {
    std::string r;
    for (const auto& s : v) {
        if (!r.empty()) r += ",";
        r += s;
    }
    return r;
}

} // namespace

TCachedClassInfo::TCachedClassInfo(TDataObjectClass AClass, TDataObjectClass AHostClass, std::string APrefix)
    : fHostClass(AHostClass), fPrefix(std::move(APrefix)) {
    fInfo.SetHostClass(fHostClass);
    fInfo.SetFieldPrefix(fPrefix);
    fInfo.SetClass(AClass);
    fTableName = fInfo.GetTableName();
    // With a host class, the key name is the host class's id name rather than this class's own.
    fKeyName = fHostClass ? TBaseDataObject::GetIdName(fHostClass) : fInfo.GetKeyName();
    fUpperKeyName = UpperCase(fKeyName);
    for (const auto* p : fInfo.Properties()) {
        if (p == fInfo.KeyProperty()) continue;
        TColumn c{p, GetAttribName(p), GetAttribSkill(p), nullptr};
        // A prefix is joined with an underscore: prefix END and column CIDADE give END_CIDADE.
        if (!fPrefix.empty()) c.Name = fPrefix + "_" + c.Name;
        if (c.Skill == PsMerged && p->Kind() == TTypeKind::tkClass) {
            // A merged object nested in a merged one is prefixed by its own property only.
            c.Merged = &GetObjectInfoDB(p->PropertyClass(), fHostClass ? fHostClass : p->Parent(), GetAttribName(p));
        }
        fColumns.push_back(std::move(c));
    }
    for (const auto* p : fInfo.Properties()) {
        // Only writable properties get read steps; the key comes first under its uppercased name.
        if (!p->IsWritable()) continue;
        if (p == fInfo.KeyProperty()) {
            fReadSteps.push_back({p, nullptr, fUpperKeyName});
            continue;
        }
        const TColumn* c = ColumnOf(p);
        // ColumnOf cannot return null here, because the first loop made a column for every non-key
        // property.
        if (c->Skill != PsBinBlob) fReadSteps.push_back({p, c, UpperCase(c->Name)});
    }
    // Both lists start with the key, and merged objects add their columns in place through the
    // recursion.
    std::vector<std::string> ins{fKeyName}, sel{fKeyName};
    CollectInsert(*this, ins);
    CollectSelect(*this, sel);
    fSelectList = Join(sel);
    fSelectSql = "select " + fSelectList + " from " + fTableName + " where " + fKeyName + " = ?";
    std::string marks = "?";
    // One marker per column: the key plus two columns gives "?,?,?".
    for (size_t i = 1; i < ins.size(); ++i) marks += ",?";
    fInsertSql = "insert into " + fTableName + "(" + Join(ins) + ") values(" + marks + ")";
}

void TCachedClassInfo::CollectInsert(const TCachedClassInfo& info, std::vector<std::string>& cols) const {
    for (const auto& c : info.fColumns) {
        // Insert skips blobs and unreadable properties, while select skips blobs and TBitmap
        // properties but keeps unreadable ones, so the two lists can differ.
        if (c.Skill == PsBinBlob) continue;
        if (c.Merged) CollectInsert(*c.Merged, cols);
        else if (c.Prop->IsReadable()) cols.push_back(c.Name);
    }
}

void TCachedClassInfo::CollectSelect(const TCachedClassInfo& info, std::vector<std::string>& cols) const {
    for (const auto& c : info.fColumns) {
        if (c.Skill == PsBinBlob || c.Prop->TypeName() == "TBitmap") continue;
        if (c.Merged) CollectSelect(*c.Merged, cols);
        else cols.push_back(c.Name);
    }
}

const std::vector<TCachedClassInfo::TListPlan>& TCachedClassInfo::ListPlans() const {
    // call_once builds the plans on the first call even with concurrent callers. A failure for one
    // list is kept in its plan's Error instead of raised, so the remaining lists still get plans.
    std::call_once(fListsOnce, [this] {
        TDataObjectClass owner = DataClass();
        for (const auto* lp : Lists()) {
            TListPlan plan{lp, lp->PropertyClass() ? lp->PropertyClass()->ItemClass() : nullptr, nullptr, {}, {}};
            try {
                if (!plan.ItemClass) throw Exception("Classe não encontrada na lista : " + lp->Name());
                if (!lp->FirstAnnotation())
                    throw Exception("Falta referência para a classe Host no atributo da propriedade \"" + lp->Name() +
                                    "\" da classe \"" + owner->ClassName() + "\"");
                const TRttiProperty* link = FindLinkProperty(lp, owner, plan.ItemClass);
                if (!link)
                    throw Exception("Não há referência para a classe mestre \"" + owner->ClassName() +
                                    "\" na classe agregada \"" + plan.ItemClass->ClassName() + "\"");
                plan.ItemInfo = &GetObjectInfoDB(plan.ItemClass);
                // Item rows are selected by the link column equal to the owner's key, passed as
                // the parameter.
                plan.SelectSql = "select " + plan.ItemInfo->SelectList() + " from " + plan.ItemInfo->GetTableName() +
                                 " where " + GetAttribName(link) + " = ?";
            } catch (const std::exception& e) {
                plan.Error = e.what();
            }
            fListPlans.push_back(std::move(plan));
        }
    });
    return fListPlans;
}

const TCachedClassInfo::TColumn* TCachedClassInfo::ColumnOf(const TRttiProperty* p) const {
    for (const auto& c : fColumns)
        if (c.Prop == p) return &c;
    return nullptr;
}

namespace {

struct TCache {
    std::shared_mutex Lock;
    std::map<std::tuple<TDataObjectClass, TDataObjectClass, std::string>, std::unique_ptr<TCachedClassInfo>, std::less<>>
        Infos;
};

TCache& Cache() {
    static TCache cache;
    return cache;
}

} // namespace

const TCachedClassInfo& GetObjectInfoDB(TDataObjectClass AClass, TDataObjectClass AHostClass, std::string_view APrefix) {
    if (!AClass) throw Exception("Método: getObjectInfoDB, erro: DataObjecClass nulo");
    TCache& cache = Cache();
    // The prefix is part of the key only with a host class; without one, any prefix is dropped and
    // the entry is built with an empty prefix.
    auto key = std::make_tuple(AClass, AHostClass, std::string(AHostClass ? APrefix : std::string_view()));
    {
        // Lookups take a shared lock, so many threads can find existing entries at once.
        std::shared_lock lock(cache.Lock);
        auto it = cache.Infos.find(key);
        if (it != cache.Infos.end()) return *it->second;
    }
    // Built outside the lock (it asks the cache for merged classes); the first
    // one stored wins.
    auto info = std::make_unique<TCachedClassInfo>(AClass, AHostClass, std::get<2>(key));
    std::unique_lock lock(cache.Lock);
    // If another thread stored the same key meanwhile, try_emplace keeps that entry and this one
    // is discarded; both callers get the stored one.
    auto [it, inserted] = cache.Infos.try_emplace(std::move(key), std::move(info));
    return *it->second;
}

} // namespace kv
