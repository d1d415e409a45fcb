// Reading objects: rows to objects, merged objects from the owner's row,
// compositions, child lists; each object of a reference chain is read once.
#include <algorithm>

#include "persistence/KvServerUtils.hpp"
#include "persistence/detail/PersistenceDetail.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {

// The objects being read on this thread, outermost first: a reference back to
// one of them gets a key-only object instead of an endless read.
thread_local std::vector<std::pair<TDataObjectClass, int32_t>> tReadChain;

// Pushes the class and key on construction and pops them in the destructor, so the entry leaves
// the chain even when the read throws; it must live on the stack for exactly the span of one
// object's read.
struct TChainEntry {
    TChainEntry(TDataObjectClass c, int32_t id) { tReadChain.emplace_back(c, id); }
    ~TChainEntry() { tReadChain.pop_back(); }
};

// A linear search for the exact class and key pair; the chain is only as deep as the current
// nesting of reads.
bool InChain(TDataObjectClass c, int32_t id) {
    return std::find(tReadChain.begin(), tReadChain.end(), std::make_pair(c, id)) != tReadChain.end();
}

// Adds double quotes around the text for error messages, without escaping anything inside it.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Whether the reader's row carries a merged object's columns (an owner's
// select does; a narrower query may not).
bool RowHolds(TKvReader& rs, const TCachedClassInfo& merged) {
    // Judges by the first read step that has a plain column, skipping the key step and nested
    // merged steps: if the reader has that one column, the whole set is taken as present. With no
    // such step it answers true.
    for (const auto& step : merged.ReadSteps())
        if (step.Column && !step.Column->Merged) return rs.FieldIndex(step.UpperName) >= 0;
    return true;
}

// Converts the column by the property's kind; null handling differs per kind, and kinds not listed
// are left untouched.
void SetFromColumn(TKvTransaction& tra, TKvReader& rs, unsigned col, const TRttiProperty* p, TBaseDataObject* obj) {
    std::string_view tn = p->TypeName();
    switch (p->Kind()) {
    case TTypeKind::tkClass: {
        // A null reference column clears the property.
        if (rs.IsNull(col)) {
            p->SetObject(obj, nullptr);
            return;
        }
        TDataObjectClass cls = p->PropertyClass();
        // A data-object reference is loaded by its key through GetDataObject, which recurses; the
        // read chain stops cycles, and the loaded object is parented to the owner.
        if (cls->IsDataObject()) {
            auto ref = GetDataObject(tra, int32_t(rs.AsInt64(col)), cls);
            ref->SetParent(obj);
            p->SetObject(obj, std::move(ref));
        } else if (cls == &TMemoryStream::StaticClass() &&
                   (rs.ColumnType(col) == db::TFbFieldType::ftBlob || rs.ColumnType(col) == db::TFbFieldType::ftTextBlob)) {
            p->SetObject(obj, std::make_unique<TMemoryStream>(rs.AsBlob(col)));
        }
        return;
    }
    case TTypeKind::tkInteger:
        // A null TForeignKey becomes -1, the value BindProperty writes back as null.
        if (tn == "TForeignKey" && rs.IsNull(col)) p->SetValue(obj, TValue::FromOrdinal(TTypeKind::tkInteger, "TForeignKey", -1));
        else p->SetValue(obj, TValue::FromOrdinal(TTypeKind::tkInteger, p->fType.Name, rs.AsInt64(col)));
        return;
    case TTypeKind::tkInt64: p->SetValue(obj, TValue::FromOrdinal(TTypeKind::tkInt64, p->fType.Name, rs.AsInt64(col))); return;
    case TTypeKind::tkChar: {
        std::string s = rs.AsString(col);
        // Only the first byte of the string is kept; an empty string gives 0, which BindProperty
        // stores as null.
        p->SetValue(obj, TValue::FromOrdinal(TTypeKind::tkChar, "Char", s.empty() ? 0 : static_cast<unsigned char>(s[0])));
        return;
    }
    case TTypeKind::tkEnumeration:
        p->SetValue(obj, TValue::FromOrdinal(TTypeKind::tkEnumeration, p->fType.Name,
                                             tn == "Boolean" ? (rs.AsBoolean(col) ? 1 : 0) : rs.AsInt64(col)));
        return;
    case TTypeKind::tkFloat: {
        double v = 0;
        // A null float gives 0; TDate, TDateTime and TTime come through AsDateTime, and every
        // other float type, TDateTimeUTC included, through AsDouble.
        if (!rs.IsNull(col)) v = (tn == "TDate" || tn == "TDateTime" || tn == "TTime") ? rs.AsDateTime(col) : rs.AsDouble(col);
        p->SetValue(obj, tn == "Currency" ? TValue::FromCurrency(Currency::FromDouble(v)) : TValue::FromFloat(p->fType.Name, v));
        return;
    }
    case TTypeKind::tkString: p->SetValue(obj, TValue::FromString(rs.AsString(col))); return;
    default: return;
    }
}

} // namespace

namespace detail {

// A new object of the info's class filled from the reader's current row.
std::unique_ptr<TBaseDataObject> ReadRowObject(TKvTransaction& tra, TKvReader& rs, const TCachedClassInfo& info,
                                               TBaseDataObject* parent) {
    TDataObjectClass cls = info.DataClass();
    int keyCol = rs.FieldIndex(info.UpperKeyName());
    // Without a key column in the reader the id is -1.
    int32_t id = keyCol < 0 ? -1 : int32_t(rs.AsInt64(unsigned(keyCol)));
    auto obj = NewDataObject(*cls);
    if (parent) obj->SetParent(parent);
    // Only unmerged objects are checked against the chain: a merged object shares its owner's key,
    // so it would always match its owner.
    if (!info.HostClass() && InChain(cls, id)) {
        // Already being read further out on this thread: a key-only object ends the cycle.
        obj->SetCodigo(id);
        return obj;
    }
    // A merged object pushes a null class, which never matches a lookup, since callers pass
    // non-null classes.
    TChainEntry chain(info.HostClass() ? nullptr : cls, id);
    ReaderToObject(tra, rs, info, true, obj.get());
    // The key is set after the fill, so the object ends with the row's key whatever the fill
    // assigned.
    obj->SetCodigo(id);
    return obj;
}

} // namespace detail

std::unique_ptr<TBaseDataObject> GetDataObject(TKvTransaction& AConnection, TPrimaryKey AId, TDataObjectClass AClass,
                                               std::string_view APrefix, TDataObjectClass AHostClass) {
    if (!AClass) throw Exception("Método: getDataObject, erro: DataObjecClass nulo");
    // A key already on this thread's read chain returns a key-only stub without querying, unless a
    // host class is given.
    if (!AHostClass && InChain(AClass, AId)) {
        auto stub = NewDataObject(*AClass);
        stub->SetCodigo(AId);
        return stub;
    }
    const TCachedClassInfo& info = GetObjectInfoDB(AClass, AHostClass, APrefix);
    auto& st = AConnection.Connection().Prepare(info.SelectSql());
    // The cached select takes the key as its only parameter.
    st.SetInt(0, AId);
    auto rs = st.Open(AConnection);
    // No row for the key raises EObjectNotFound naming the key and the class.
    if (!rs->Next())
        throw EObjectNotFound("Objeto inexistente no repositório. ID: " + std::to_string(AId.Value) +
                        ". Classe: " + AClass->ClassName());
    return detail::ReadRowObject(AConnection, *rs, info, nullptr);
}

std::vector<std::unique_ptr<TBaseDataObject>> GetDataObjectByCondition(TKvTransaction& AConnection,
                                                                       TDataObjectClass AClass,
                                                                       std::string_view ACondition,
                                                                       const TKvCallback* ACallBack,
                                                                       std::size_t ALimit) {
    if (!AClass) throw Exception("Método: getDataObject, erro: DataObjecClass nulo");
    std::string where = ParseCondition(AClass, ACondition);
    const TCachedClassInfo& info = GetObjectInfoDB(AClass);
    // The where fragment is appended right after "where" with no space between, so it must start
    // with its own.
    std::string sql = "select " + info.SelectList() + " from " + info.GetTableName();
    if (!where.empty()) sql += " where" + where;
    // Whole rows in one query (the condition passed the whitelist), each
    // filled as GetDataObject fills the row of its key.
    auto rs = db::TFbStatement::Query(AConnection, sql);
    std::vector<std::unique_ptr<TBaseDataObject>> out;
    // A limit of zero means no limit; the limit is tested before Next, so with ALimit 2 the loop
    // stops after two objects without fetching a third row.
    while ((!ALimit || out.size() < ALimit) && rs->Next()) {
        // Cancellation is checked before each object is built.
        CheckCancelled(ACallBack);
        out.push_back(detail::ReadRowObject(AConnection, *rs, info, nullptr));
    }
    return out;
}

void ReaderToObject(TKvTransaction& AConnection, TKvReader& AReader, const TCachedClassInfo& AInfo, bool WithSelfLists,
                    TBaseDataObject* AObject) {
    TDataObjectClass cls = AInfo.DataClass();
    for (const auto& step : AInfo.ReadSteps()) {
        const TRttiProperty* p = step.Prop;
        const auto* c = step.Column;
        if (c && c->Merged) {
            // The merged object's columns are in the owner's row.
            auto merged = NewDataObject(*c->Merged->DataClass());
            // When the row carries the merged columns they are read from this same reader and the
            // merged object takes the owner's key; otherwise it is fetched by a separate select
            // with the owner's key, prefix and host class.
            if (RowHolds(AReader, *c->Merged)) {
                ReaderToObject(AConnection, AReader, *c->Merged, true, merged.get());
                merged->SetCodigo(AObject->GetCodigo());
            } else {
                merged = GetDataObject(AConnection, AObject->GetCodigo(), c->Merged->DataClass(),
                                       c->Merged->FieldPrefix(), c->Merged->HostClass());
            }
            p->SetObject(AObject, std::move(merged));
            continue;
        }
        // A missing column is an error naming it, the key name for the key step.
        int col = AReader.FieldIndex(step.UpperName);
        if (col < 0) {
            const std::string& column = c ? c->Name : AInfo.GetKeyName();
            throw Exception("Campo " + Quoted(column) + " não encontrado no reader. Classe " + Quoted(cls->ClassName()));
        }
        // EAbort passes through unchanged; other errors are rewrapped with the property and class
        // names.
        try {
            SetFromColumn(AConnection, AReader, unsigned(col), p, AObject);
        } catch (const EAbort&) {
            throw;
        } catch (const std::exception& e) {
            throw Exception("Erro ao atribuir valor na propriedade " + Quoted(p->Name()) + " da classe " +
                            Quoted(cls->ClassName()) + ".\r\n" + e.what());
        }
    }
    for (const auto& plan : AInfo.ListPlans()) {
        // A list whose items are of the object's own class is skipped unless WithSelfLists is set.
        if (plan.ItemClass == cls && !WithSelfLists) continue;
        // A plan's error is raised only when its list is actually loaded.
        if (!plan.Error.empty()) throw Exception(plan.Error);
        auto* list = static_cast<TObjectListBase*>(plan.List->GetObject(AObject));
        // An absent list instance is created from the property's class before items are added.
        if (!list) {
            plan.List->SetObject(AObject, plan.List->PropertyClass()->Create());
            list = static_cast<TObjectListBase*>(plan.List->GetObject(AObject));
        }
        // Items are read with their rows in one query.
        auto& st = AConnection.Connection().Prepare(plan.SelectSql);
        // Items are appended to whatever the list already holds; each is parented to the owner and
        // has its own lists loaded in turn.
        st.SetInt(0, AObject->GetCodigo());
        auto rs = st.Open(AConnection);
        while (rs->Next()) list->AddObject(detail::ReadRowObject(AConnection, *rs, *plan.ItemInfo, AObject));
    }
}

const TRttiProperty* FindLinkProperty(const TRttiProperty* AListProperty, TDataObjectClass AOwnerClass,
                                      TDataObjectClass AItemClass) {
    const Annotation* la = AListProperty->FirstAnnotation();
    // The master class comes from the list's annotation RefClass, else it is the owner class.
    TDataObjectClass master = la && la->RefClass.get() ? la->RefClass.get() : AOwnerClass;
    const auto& anns = master->Annotations();
    // When the master's first annotation marks it as merged, the search moves to its parent class.
    if (!anns.empty() && anns.front().PropertySkill == PsMerged && master->ClassParent()) master = master->ClassParent();
    // The annotation's Valor, when set, names the link property, compared without case.
    std::string nameFilter = la ? la->Valor : std::string();
    // Item properties are scanned in order and the first one that qualifies wins.
    for (const auto* p : GetObjectInfoDB(AItemClass).Info().Properties()) {
        const Annotation* a = p->FirstAnnotation();
        TDataObjectClass ref = a ? a->RefClass.get() : nullptr;
        if (!ref) continue;
        if (ref == master && (nameFilter.empty() || SameText(p->Name(), nameFilter))) return p;
        // A property referring to an ancestor of the master also qualifies, and the name filter is
        // not applied to it.
        if (ref != master && master->InheritsFrom(ref)) return p;
    }
    return nullptr;
}

} // namespace kv
