// Writing objects: insert with merged objects, text blobs and child lists in
// one row statement; updates of the changed columns; deletes with the rows of
// direct child lists.
#include <cmath>
#include <map>

#include "db/FbInsertBatch.hpp"
#include "persistence/KvServerUtils.hpp"
#include "persistence/detail/PersistenceDetail.hpp"
#include "services/KvDateUtils.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {

// 24 × 60 × 60 × 1000 milliseconds; WholeMs rounds through it, so 0.5 days becomes 43200000 ms and
// comes back exactly 0.5.
constexpr double kMsPerDay = 86400000.0;

// Dates and times are stored to the millisecond, as their literals.
double WholeMs(double days) { return double(std::llround(days * kMsPerDay)) / kMsPerDay; }

// Money and plain numbers go to DOUBLE columns with four decimals; a value
// that does not come back from the column as it was is refused.
double FourDecimals(const TValue& v, std::string_view typeName) {
    // The value passes through Currency, so every number is bound at Currency's precision.
    Currency c = v.AsCurrency();
    double d = c.ToDouble();
    // Only the Currency type checks that the double converts back to the same Currency; a mismatch
    // raises a conversion error, while other float types are bound without the check.
    if (typeName == "Currency" && Currency::TryFromDouble(d) != c)
        RaiseConversionError(TDataObjectInfo::ValueToStr(v), typeName);
    return d;
}

std::string ObjectDescription(const TBaseDataObject* o) {
    return "\r\nTipo = " + o->ClassName() + "\r\nCódigo: " + std::to_string(o->GetCodigo().Value);
}

// One message shared by the insert's wrapper and the queued-row context, so both kinds of failure
// read alike.
constexpr const char* kInsertFailed = "Falha na inclusão do objeto";

// The objects being inserted, outermost first: a row queued by an insert batch fails later,
// and its error names them as the insert itself would have.
std::vector<const TBaseDataObject*>& InsertChain() {
    thread_local std::vector<const TBaseDataObject*> chain;
    return chain;
}

// Returns whatever f returns and only reshapes the errors it throws.
template <class F>
auto Wrapped(const char* what, const TBaseDataObject* obj, F&& f) {
    try {
        return f();
    } catch (const EAbort&) {
        throw;
    } catch (const db::EFbQueuedRowError&) {
        throw; // told already, as at the insert of its own row
    } catch (const std::exception& e) {
        // Nested inserts wrap in turn, so an error deep in a list gets one layer per object, the
        // innermost description first.
        if (!obj) throw Exception("Objeto nulo");
        throw Exception(std::string(what) + "\r\n" + e.what() + ObjectDescription(obj));
    }
}

// Parameters are bound in column order after the key, which the insert statement's placeholders
// must follow; raw-byte blobs take none.
void BindInsertColumns(db::TFbStatement& st, unsigned& idx, const TCachedClassInfo& info, const TBaseDataObject* obj,
                       bool mergedRow) {
    for (const auto& c : info.Columns()) {
        if (c.Skill == PsBinBlob) continue;
        if (c.Merged) {
            auto* merged = obj ? static_cast<const TBaseDataObject*>(c.Prop->GetObject(obj)) : nullptr;
            // A merged object binds its own columns in place, recursively; an absent one gets
            // nulls, because BindProperty writes null for a null object, and the flag marks the
            // row as merged.
            BindInsertColumns(st, idx, *c.Merged, merged, true);
        } else if (c.Prop->IsReadable()) {
            detail::BindProperty(st, idx++, c.Prop, obj, mergedRow);
        }
    }
}

TBaseDataObject* MergedObject(const TRttiProperty* p, TBaseDataObject* owner) {
    return static_cast<TBaseDataObject*>(p->GetObject(owner));
}

// The owner's key is written as an integer ordinal of the link property's type.
void SetLink(const TRttiProperty* link, TBaseDataObject* item, int32_t ownerId) {
    link->SetValue(item, TValue::FromOrdinal(TTypeKind::tkInteger, link->fType.Name, ownerId));
}

// Raises when the list's class or its item class is missing.
TDataObjectClass ItemClassOf(const TRttiProperty* lp) {
    TDataObjectClass c = lp->PropertyClass() ? lp->PropertyClass()->ItemClass() : nullptr;
    if (!c) throw Exception("Classe não encontrada na lista : " + lp->Name());
    return c;
}

const TRttiProperty* LinkOrRaise(const TRttiProperty* lp, TDataObjectClass owner, TDataObjectClass item) {
    const TRttiProperty* link = FindLinkProperty(lp, owner, item);
    if (!link)
        throw Exception("Não há referência para a classe mestre \"" + owner->ClassName() + "\" na classe agregada \"" +
                        item->ClassName() + "\"");
    return link;
}

} // namespace

namespace detail {

void BindProperty(db::TFbStatement& st, unsigned index, const TRttiProperty* p, const TObject* obj, bool NewMergedRow) {
    // A null object, such as a merged object that is absent, binds null.
    if (!obj) {
        st.SetNull(index);
        return;
    }
    std::string_view tn = p->TypeName();
    switch (p->Kind()) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64: {
        int64_t v = p->GetOrdinal(obj);
        // Negative foreign keys are stored as null; in a new merged row a zero also becomes null.
        if ((tn == "TForeignKey" && v < 0) || (NewMergedRow && v == 0)) st.SetNull(index);
        else st.SetInt(index, v);
        return;
    }
    case TTypeKind::tkEnumeration: {
        int64_t v = p->GetOrdinal(obj);
        if (NewMergedRow && v == 0) st.SetNull(index);
        else st.SetInt(index, tn == "Boolean" ? (v ? -1 : 0) : v);
        return;
    }
    case TTypeKind::tkChar: {
        int64_t v = p->GetOrdinal(obj);
        // Char 0 is stored as null.
        if (v == 0) st.SetNull(index);
        else st.SetString(index, std::string(1, char(v)));
        return;
    }
    case TTypeKind::tkFloat: {
        double v = p->GetFloat(obj);
        bool isDate = tn == "TDate" || tn == "TDateTime" || tn == "TTime" || tn == "TDateTimeUTC";
        // Out-of-range dates raise; TDate keeps only the whole day, TDateTime is rounded to the
        // millisecond, and TTime keeps only the fraction of the day, so 45000.75 binds as 0.75,
        // six in the evening.
        if (NewMergedRow && v == 0) st.SetNull(index);
        else if (isDate && !DateTimeInRange(v)) RaiseConversionError(p->GetValue(obj).ToString(), tn);
        else if (tn == "TDate") st.SetDate(index, std::trunc(v));
        else if (tn == "TDateTime") st.SetTimestamp(index, WholeMs(v));
        else if (tn == "TTime") st.SetTime(index, WholeMs(v - std::trunc(v)));
        else if (tn == "TDateTimeUTC") st.SetDouble(index, v); // a day number in a DOUBLE column, kept whole
        else st.SetDouble(index, FourDecimals(p->GetValue(obj), tn));
        return;
    }
    case TTypeKind::tkString: {
        std::string s = p->GetValue(obj).TakeString();
        // A text blob is written even when empty, except in a new merged row, where empty means
        // null.
        if (GetAttribSkill(p) == PsTextBlob) {
            if (NewMergedRow && s.empty()) st.SetNull(index);
            else st.SetBlob(index, s);
            return;
        }
        // Empty plain strings are stored as null.
        if (s.empty()) {
            st.SetNull(index);
            return;
        }
        int size = GetAttribSize(p);
        if (size > 0 && Utf8Length(s) > size_t(size)) s = Utf8Left(s, size_t(size)); // cut to the column
        st.SetString(index, s);
        return;
    }
    case TTypeKind::tkClass: {
        TObject* o = p->GetObject(obj);
        // A data-object reference is stored as its key; anything else of class kind is stored as
        // null.
        if (o && o->ClassType()->IsDataObject()) st.SetInt(index, static_cast<TBaseDataObject*>(o)->GetCodigo());
        else st.SetNull(index);
        return;
    }
    default: st.SetNull(index);
    }
}

} // namespace detail

namespace {

// While an insert batch is open, the error context of the rows queued next: the insert's
// own wrapping around the engine's message, for every object of the chain, innermost first.
void SetQueuedRowContext(db::TFbInsertBatch& batch) {
    // The descriptions are gathered innermost first and copied into the closure, since the chain
    // shrinks before a queued row can fail.
    std::vector<std::string> descriptions;
    const auto& chain = InsertChain();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) descriptions.push_back(ObjectDescription(*it));
    batch.SetErrorContext([descriptions = std::move(descriptions)](const std::string& engine) {
        std::string m = engine;
        // Each pass wraps the message as a nested insert would: for chain [A, B] with B inner it
        // gives the failure text, the failure text, the engine message, B's description, then A's.
        for (const auto& d : descriptions) {
            std::string wrapped(kInsertFailed);
            wrapped.append("\r\n").append(m).append(d);
            m = std::move(wrapped);
        }
        return m;
    });
}

} // namespace

TPrimaryKey InsertDataObject(TKvTransaction& AConnection, TBaseDataObject* AObject, bool WithAgregations) {
    // The pop in the destructor keeps the chain right when the insert throws.
    InsertChain().push_back(AObject);
    struct TPop {
        ~TPop() { InsertChain().pop_back(); }
    } pop;
    return Wrapped(kInsertFailed, AObject, [&] {
        PrimaryValidate(AObject);
        const TCachedClassInfo& info = GetObjectInfoDB(AObject->ClassType());
        // A negative key means a new key is drawn from the table's generator; a key of zero or
        // more is used as given.
        bool givenKey = AObject->GetCodigo() >= 0;
        if (!givenKey) AObject->SetCodigo(Novocodigo(AConnection, info.GetTableName()));
        // Validation runs after the key is assigned.
        info.Info().Validate(AObject);
        auto& st = AConnection.Connection().Prepare(info.InsertSql());
        unsigned idx = 0;
        // The key is parameter 0; the columns follow it.
        st.SetInt(idx++, AObject->GetCodigo());
        BindInsertColumns(st, idx, info, AObject, false);
        // The context must be set before Execute, because in a batch the row may be queued and
        // fail only at a later flush.
        if (auto* batch = AConnection.Connection().InsertBatch()) SetQueuedRowContext(*batch);
        st.Execute(AConnection);
        // A given key pushes the generator past it so later drawn keys do not collide with it.
        if (givenKey) detail::KeepGeneratorPast(AConnection, info.GetTableName(), AObject->GetCodigo());
        // Lists of a new object are only written, never pruned.
        if (WithAgregations)
            for (const auto* lp : info.Lists()) ProcessAgregations(AConnection, AObject, lp, false);
        // Merged objects were written with the row; they share the owner's key.
        for (const auto& c : info.Columns()) {
            // Merged objects were written with the row; here they take the owner's key and their
            // lists are written and pruned.
            if (!c.Merged || !c.Prop->IsWritable()) continue;
            TBaseDataObject* m = MergedObject(c.Prop, AObject);
            if (!m) continue;
            m->SetCodigo(AObject->GetCodigo());
            for (const auto* lp : c.Merged->Lists()) ProcessAgregations(AConnection, m, lp, true);
        }
        return AObject->GetCodigo();
    });
}

namespace {

// The keys InsertDataObject will draw for the object's graph, by table.
void CountNewKeys(const TBaseDataObject* AObject, bool WithAgregations, std::map<std::string, int64_t>& AKeys) {
    const TCachedClassInfo& info = GetObjectInfoDB(AObject->ClassType());
    // Only a negative key draws a key; list items are counted recursively with their own lists,
    // matching ProcessAgregations, which inserts items with lists, while items with keys are
    // updated and draw none.
    if (AObject->GetCodigo() < 0) ++AKeys[info.GetTableName()];
    auto countItems = [&](const TBaseDataObject* owner, const TRttiProperty* lp) {
        auto* list = static_cast<TObjectListBase*>(lp->GetObject(owner));
        for (size_t i = 0; list && i < list->Count(); ++i)
            if (const TBaseDataObject* item = list->GetItem(i); item && item->GetCodigo() < 0)
                CountNewKeys(item, true, AKeys);
    };
    if (WithAgregations)
        for (const auto* lp : info.Lists()) countItems(AObject, lp);
    // Lists of merged objects are counted too, as InsertDataObject processes them.
    for (const auto& c : info.Columns()) {
        if (!c.Merged || !c.Prop->IsWritable()) continue;
        if (const TBaseDataObject* m = static_cast<const TBaseDataObject*>(c.Prop->GetObject(AObject)))
            for (const auto* lp : c.Merged->Lists()) countItems(m, lp);
    }
}

} // namespace

void InsertDataObjects(TKvTransaction& AConnection, const std::vector<TBaseDataObject*>& AObjects, bool WithAgregations) {
    db::TFbInsertBatch batch(AConnection);
    // Keys taken ahead in one step per table; whatever stands in the way (a class without a
    // table, a table without a sequence) is left for the inserts to report as they would alone.
    if (batch.Active()) {
        std::map<std::string, int64_t> keys;
        try {
            // Any failure while counting drops all the reservations rather than reserving partial
            // counts.
            for (const auto* o : AObjects) CountNewKeys(o, WithAgregations, keys);
        } catch (const std::exception&) {
            keys.clear();
        }
        for (const auto& [table, count] : keys) {
            try {
                // A failed reservation is ignored; the insert that needs the key reports the
                // problem itself.
                batch.Reserve("GEN_" + table, count);
            } catch (const db::EFbError&) {
            }
        }
    }
    try {
        for (auto* o : AObjects) InsertDataObject(AConnection, o, WithAgregations);
    } catch (...) {
        // If Flush itself throws, its error propagates in place of the insert's.
        batch.Flush(); // the rows before the failing object: an error of theirs came first
        throw;
    }
    batch.Flush();
}

namespace {

void WriteChanged(TKvTransaction& tra, const TCachedClassInfo& info, TBaseDataObject* obj, const TPropertyList& changed) {
    // The key is the last parameter of every update here.
    const std::string where = " where " + info.GetKeyName() + " = ?";
    std::string set;
    TPropertyList plain;
    for (const auto* p : changed) {
        // Text blobs are left out of the combined update and written one statement each below.
        if (GetAttribSkill(p) == PsTextBlob) continue;
        if (!set.empty()) set += ", ";
        // Column names come from the cached info, so they carry the field prefix.
        set += info.ColumnOf(p)->Name + " = ?";
        plain.push_back(p);
    }
    if (!plain.empty()) {
        auto& st = tra.Connection().Prepare("update " + info.GetTableName() + " set " + set + where);
        unsigned idx = 0;
        for (const auto* p : plain) detail::BindProperty(st, idx++, p, obj, false);
        // The key is bound after all the set values.
        st.SetInt(idx, obj->GetCodigo());
        st.Execute(tra);
    }
    for (const auto* p : changed) {
        if (GetAttribSkill(p) != PsTextBlob) continue;
        auto& st = tra.Connection().Prepare("update " + info.GetTableName() + " set " + info.ColumnOf(p)->Name +
                                            " = ?" + where);
        st.SetBlob(0, p->GetValue(obj).AsString());
        st.SetInt(1, obj->GetCodigo());
        st.Execute(tra);
    }
}

} // namespace

void UpdateDataObject(TKvTransaction& AConnection, TBaseDataObject* AObject, TDataObjectClass AHostClass,
                      bool WithSelfLists, std::string_view APrefix) {
    // A null object is a no-op.
    if (!AObject) return;
    Wrapped("Falha na atualização do objeto", AObject, [&] {
        TDataObjectClass cls = AObject->ClassType();
        const TCachedClassInfo& info = GetObjectInfoDB(cls, AHostClass, APrefix);
        // With key -1 there is no stored row to compare, but merged objects and lists are still
        // processed.
        if (AObject->GetCodigo() != -1) {
            // The stored object is read with the same host class and prefix; the key property is
            // never written, and the stored copy is released before writing.
            auto stored = GetDataObject(AConnection, AObject->GetCodigo(), cls, APrefix, AHostClass);
            TPropertyList changed = info.Info().GetChangedProperties(stored.get(), AObject);
            std::erase(changed, info.KeyProperty());
            stored.reset();
            if (!changed.empty()) WriteChanged(AConnection, info, AObject, changed);
        }
        for (const auto& c : info.Columns()) {
            if (!c.Merged || !c.Prop->IsWritable()) continue;
            TBaseDataObject* m = MergedObject(c.Prop, AObject);
            if (!m) continue;
            m->SetCodigo(AObject->GetCodigo());
            // The outermost host class is kept through nesting, and the merged property's
            // attribute name is the prefix.
            UpdateDataObject(AConnection, m, AHostClass ? AHostClass : cls, true, GetAttribName(c.Prop));
        }
        for (const auto* lp : info.Lists()) {
            if (ItemClassOf(lp) == cls && !WithSelfLists) continue;
            ProcessAgregations(AConnection, AObject, lp, true);
        }
    });
}

void ProcessAgregations(TKvTransaction& AConnection, TBaseDataObject* AOwner, const TRttiProperty* AListProperty,
                        bool DeleteMissing) {
    TDataObjectClass itemClass = ItemClassOf(AListProperty);
    // The link is looked up before any item is written, so a missing link raises with no item
    // touched.
    const TRttiProperty* link = LinkOrRaise(AListProperty, AOwner->ClassType(), itemClass);
    if (auto* list = static_cast<TObjectListBase*>(AListProperty->GetObject(AOwner))) {
        for (size_t i = 0; i < list->Count(); ++i) {
            TBaseDataObject* item = list->GetItem(i);
            if (!item) continue;
            // Every item is pointed at the owner's key before being written.
            SetLink(link, item, AOwner->GetCodigo());
            if (item->GetCodigo() < 0) {
                // Any negative key is reset to -1 before the insert draws a real one.
                item->SetCodigo(-1);
                item->SetCodigo(InsertDataObject(AConnection, item, true));
            } else {
                UpdateDataObject(AConnection, item, nullptr, true, {});
            }
        }
    }
    // Pruning runs after all items are written, so newly inserted items already hold keys.
    if (DeleteMissing) DeleteAgregations(AConnection, AOwner, AListProperty);
}

void DeleteAgregations(TKvTransaction& AConnection, TBaseDataObject* AOwner, const TRttiProperty* AListProperty) {
    std::vector<int32_t> kept;
    // Items still at key -1 are not kept.
    if (auto* list = static_cast<TObjectListBase*>(AListProperty->GetObject(AOwner)))
        for (size_t i = 0; i < list->Count(); ++i)
            if (list->GetItem(i) && list->GetItem(i)->GetCodigo() != -1) kept.push_back(list->GetItem(i)->GetCodigo());
    TDataObjectClass itemClass = ItemClassOf(AListProperty);
    const TCachedClassInfo& itemInfo = GetObjectInfoDB(itemClass);
    const std::string linkColumn = GetAttribName(LinkOrRaise(AListProperty, AOwner->ClassType(), itemClass));
    const std::string& table = itemInfo.GetTableName();
    const std::string& key = itemInfo.GetKeyName();
    std::vector<int32_t> gone;
    {
        // Every row linked to the owner whose key is not in the list is collected.
        auto& st = AConnection.Connection().Prepare("select " + key + " from " + table + " where " + linkColumn + " = ?");
        st.SetInt(0, AOwner->GetCodigo());
        auto rs = st.Open(AConnection);
        while (rs->Next()) {
            auto id = int32_t(rs->AsInt64(0));
            if (std::find(kept.begin(), kept.end(), id) == kept.end()) gone.push_back(id);
        }
    }
    // A tree of one class keeps its rows and only loses the link.
    auto& st = AConnection.Connection().Prepare(
        itemClass == AOwner->ClassType() ? "update " + table + " set " + linkColumn + " = null where " + key + " = ?"
                                         : "delete from " + table + " where " + key + " = ?");
    // One prepared statement runs once per collected key.
    for (int32_t id : gone) {
        st.SetInt(0, id);
        st.Execute(AConnection);
    }
}

void DeleteDataObject(TKvTransaction& AConnection, TPrimaryKey AId, TDataObjectClass AClass) {
    std::string table = TBaseDataObject::GetTableName(AClass);
    // The table's existence is checked before anything is deleted.
    CheckTableExist(AConnection, table);
    std::string key = TBaseDataObject::GetIdName(AClass);
    const TCachedClassInfo& info = GetObjectInfoDB(AClass);
    if (!info.Lists().empty()) {
        // Only classes with lists read the object first, so only they report a missing key;
        // without lists a missing key deletes nothing silently.
        GetDataObject(AConnection, AId, AClass); // a missing record is reported here
        for (const auto* lp : info.Lists()) {
            TDataObjectClass itemClass = ItemClassOf(lp);
            const TRttiProperty* link = LinkOrRaise(lp, AClass, itemClass);
            // All item rows linked to the key are deleted for each direct list; the items' own
            // lists are not followed.
            auto& st = AConnection.Connection().Prepare("delete from " + TBaseDataObject::GetTableName(itemClass) +
                                                        " where " + GetAttribName(link) + " = ?");
            st.SetInt(0, AId);
            st.Execute(AConnection);
        }
    }
    // The owner's row goes last, after its item rows.
    auto& st = AConnection.Connection().Prepare("delete from " + table + " where " + key + " = ?");
    st.SetInt(0, AId);
    st.Execute(AConnection);
}

} // namespace kv
