// The server module's pages of rows for list windows: plain column values of one class, read
// straight from its table (no objects are built), a page at a time.
#include <boost/json.hpp>

#include "modules/CustomServerModule.hpp"
#include "persistence/ConditionParser.hpp"
#include "persistence/ObjectInfoCache.hpp"
#include "persistence/WaitMessages.hpp"
#include "services/KvDateUtils.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace json = boost::json;

namespace {

struct TRowColumn {
    const TRttiProperty* Prop;
    std::string Column;
    std::string Kind;
};

// The kind a list window needs to show, sort and filter a column.
std::string KindOf(const TRttiProperty* P) {
    std::string_view type = P->TypeName();
    if (type == "Boolean") return "bool";
    if (type == "TDate") return "date";
    if (type == "TDateTime" || type == "TDateTimeUTC") return "datetime";
    if (type == "TTime") return "time";
    if (type == "Currency") return "currency";
    const Annotation* a = P->FirstAnnotation();
    if (P->Kind() == TTypeKind::tkClass || (a && a->RefClass.Fn)) return "ref";
    switch (P->Kind()) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64: return "int";
    case TTypeKind::tkEnumeration: return "enum";
    case TTypeKind::tkFloat: return "float";
    default: return "text";
    }
}

// The class a reference column points at: the property's own class, or the annotated one.
std::string RefClassOf(const TRttiProperty* P) {
    if (const TClassInfo* c = P->PropertyClass()) return c->QualifiedClassName();
    const Annotation* a = P->FirstAnnotation();
    if (const TClassInfo* c = a ? a->RefClass.get() : nullptr) return c->QualifiedClassName();
    return {};
}

bool Listable(TPropertySkill S) { return S != PsMerged && S != PsTextBlob && S != PsBinBlob; }

std::vector<TRowColumn> RowColumns(const TCachedClassInfo& AInfo, TDataObjectClass AClass, const std::string& AProperties,
                                   bool ASecretsHidden) {
    std::vector<TRowColumn> cols{{AInfo.KeyProperty(), AInfo.GetKeyName(), "int"}};
    std::vector<std::string> names;
    for (const auto& part : Split(ReplaceAll(AProperties, " ", ","), ','))
        if (!Trim(part).empty()) names.push_back(Trim(part));
    if (names.empty()) {
        for (const auto& c : AInfo.Columns()) {
            // The password column of a user class is never listed.
            if (!Listable(c.Skill) || (ASecretsHidden && SameText(c.Name, "SENHA"))) continue;
            cols.push_back({c.Prop, c.Name, KindOf(c.Prop)});
        }
        return cols;
    }
    for (const auto& name : names) {
        const TRttiProperty* p = AClass->GetProperty(name);
        if (!p) throw Exception("Propriedade " + name + " não encontrada na classe " + AClass->QualifiedClassName());
        if (p == AInfo.KeyProperty()) continue;
        const TCachedClassInfo::TColumn* c = AInfo.ColumnOf(p);
        if (!c || !Listable(c->Skill)) throw Exception("Propriedade " + name + " não pode ser listada");
        cols.push_back({p, c->Name, KindOf(p)});
    }
    return cols;
}

// "Nome" or "Nome DESC": a property of the class, checked like a condition's.
std::string OrderClause(TDataObjectClass AClass, const std::string& AOrderBy, const std::string& AKey) {
    std::vector<std::string> words;
    for (const auto& w : Split(AOrderBy, ' '))
        if (!w.empty()) words.push_back(w);
    if (words.empty()) return " order by " + AKey;
    if (words.size() > 2 || (words.size() == 2 && !SameText(words[1], "DESC") && !SameText(words[1], "ASC")))
        throw Exception("Ordem inválida: " + AOrderBy);
    std::string dir = words.size() == 2 && SameText(words[1], "DESC") ? " desc" : "";
    // The key last keeps pages stable when the ordered column repeats.
    return " order by " + GetFieldName(AClass, words[0]) + dir + ", " + AKey + dir;
}

json::value CellValue(TKvReader& rs, unsigned i, const std::string& AKind) {
    if (rs.IsNull(i)) return nullptr;
    if (AKind == "bool") return rs.AsInt64(i) != 0;
    if (AKind == "int" || AKind == "enum" || AKind == "ref") return rs.AsInt64(i);
    if (AKind == "float" || AKind == "currency") return rs.AsDouble(i);
    const TFormatSettings& fs = TFormatSettings::Brazil();
    if (AKind == "date") return json::value(FormatDateTime("yyyy-mm-dd", rs.AsDateTime(i), fs));
    if (AKind == "datetime") return json::value(FormatDateTime("yyyy-mm-dd hh:nn:ss", rs.AsDateTime(i), fs));
    if (AKind == "time") return json::value(FormatDateTime("hh:nn:ss", rs.AsDateTime(i), fs));
    return json::value(rs.AsString(i));
}

} // namespace

json::value TKvCustomServerModule::GetRows(const std::string& AClassName, const std::string& AProperties,
                                           const std::string& ACondition, const std::string& AOrderBy,
                                           std::int64_t AOffset, std::int64_t ALimit, std::int64_t AAfterKey,
                                           const TKvCallback* Callback) {
    TDataObjectClass cls = GetClass(AClassName);
    GuardSecretTerms(cls, AProperties + " " + ACondition + " " + AOrderBy);
    if (AOffset < 0 || ALimit < 1 || ALimit > kMaxRowsPerPage)
        throw Exception("Página inválida: até " + std::to_string(kMaxRowsPerPage) + " linhas a partir da posição 0");
    bool afterKey = AAfterKey >= 0;
    if (afterKey && !Trim(AOrderBy).empty()) throw Exception("Página inválida: a continuação segue a ordem das chaves");
    if (!fSqlConnection) throw Exception("Conexão não atribuída: TKvCustomServerModule");
    const TCachedClassInfo& info = GetObjectInfoDB(cls);
    auto cols = RowColumns(info, cls, AProperties, IsUserClass(cls));
    std::string cond = ParseCondition(cls, ACondition);
    std::string where = cond.empty() ? "" : " where" + cond;
    // Continuing after a key reads on from there in the key's index instead of skipping rows.
    std::string rowsWhere = where;
    if (afterKey) {
        std::string after = info.GetKeyName() + " > " + std::to_string(AAfterKey);
        rowsWhere = cond.empty() ? " where " + after : " where (" + cond + ") and " + after;
    }

    json::object out;
    json::array meta;
    for (const auto& c : cols) {
        json::object m{{"name", c.Prop->Name()}, {"kind", c.Kind}};
        if (c.Kind == "ref") m["class"] = RefClassOf(c.Prop);
        meta.push_back(std::move(m));
    }
    out["columns"] = std::move(meta);

    // Reads only: nothing of it is forced to disk.
    db::TFbTransaction tra(*fSqlConnection, db::TFbTransaction::TMode::ReadOnly);
    std::string select;
    for (const auto& c : cols) select += (select.empty() ? "" : ", ") + c.Column;
    std::string sql = "select " + select + " from " + info.GetTableName() + rowsWhere +
                      OrderClause(cls, AOrderBy, info.GetKeyName()) + " offset " + std::to_string(AOffset) +
                      " rows fetch next " + std::to_string(ALimit) + " rows only";
    json::array rows;
    {
        auto rs = db::TFbStatement::Query(tra, sql);
        while (rs->Next()) {
            CheckCancelled(Callback);
            json::array row;
            row.reserve(cols.size());
            for (unsigned i = 0; i < cols.size(); ++i) row.push_back(CellValue(*rs, i, cols[i].Kind));
            rows.push_back(std::move(row));
        }
    }
    out["rows"] = std::move(rows);
    // Counting costs a pass over the table: only the first page says how many rows there are.
    if (AOffset == 0 && !afterKey) {
        auto rs = db::TFbStatement::Query(tra, "select count(*) from " + info.GetTableName() + where);
        rs->Next();
        out["total"] = rs->AsInt64(0);
    }
    tra.Commit();
    return out;
}

} // namespace kv
