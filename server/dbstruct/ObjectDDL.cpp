// The single-class DDL path, kept for modules that create their tables themselves.
#include "dbstruct/ServerClasses.hpp"
#include "services/KvStrings.hpp"

namespace kv {

// Writes one "NAME TYPE," line per property. The type comes from the property's kind and type name
// plus the domain strings set by the constructor. Merged objects recurse with the key skipped and
// the merging column as the prefix, using the helper's default domains. Prefixed columns never get
// NOT NULL.
void TDataObjectInfoDB::GenerateFieldDefs(std::vector<std::string>& AList, bool IgnoreKey,
                                          std::string_view AFieldPrefix) {
    for (const auto* p : FProperties) {
        if (IgnoreKey && p == FKeyProperty) continue;
        TPropertySkill skill = GetAttribSkill(p);
        if (p->Kind() == TTypeKind::tkClass && skill == PsMerged) {
            TDataObjectInfoDB merged;
            merged.SetClass(p->PropertyClass());
            merged.GenerateFieldDefs(AList, true, GetAttribName(p));
            continue;
        }
        std::string_view tn = p->TypeName();
        std::string type;
        switch (p->Kind()) {
        case TTypeKind::tkInteger:
            // The key and foreign keys use their domains; any other integer is plain INTEGER.
            type = tn == "TPrimaryKey" ? FPKDomain : tn == "TForeignKey" ? FFKDomain : "INTEGER";
            break;
        case TTypeKind::tkInt64: type = "BIGINT"; break;
        case TTypeKind::tkChar: type = "CHAR"; break;
        case TTypeKind::tkEnumeration: type = FEnumDomain; break;
        case TTypeKind::tkFloat:
            type = tn == "TDate" ? "DATE" : tn == "TDateTime" ? "TIMESTAMP" : tn == "TTime" ? "TIME" : "DOUBLE PRECISION";
            break;
        case TTypeKind::tkString:
            type = skill == PsTextBlob ? "BLOB SUB_TYPE 1 SEGMENT SIZE 4096 CHARACTER SET ISO8859_1"
                                       : "VARCHAR(" + std::to_string(GetAttribSize(p)) + ")";
            break;
        case TTypeKind::tkClass: type = skill == PsBinBlob ? "BLOB SUB_TYPE 0 SEGMENT SIZE 16384" : FFKDomain; break;
        default: break;
        }
        std::string column = GetAttribName(p);
        std::string decl;
        if (!AFieldPrefix.empty())
            decl = std::string(AFieldPrefix) + "_" + column + " " + type;
        else if (IsRequired(p) && !type.ends_with("NOT NULL")) // the key domain says it already
            decl = column + " " + type + " NOT NULL";
        else
            decl = column + " " + type;
        // Every line ends with a comma; GenerateObjectDDL removes the last one.
        AList.push_back(decl + ",");
    }
}

// Builds three separate texts: the CREATE TABLE, the primary-key ALTER and the foreign-key ALTERs.
TObjectDDL TDataObjectInfoDB::GenerateObjectDDL() {
    TObjectDDL ddl;
    std::vector<std::string> defs;
    GenerateFieldDefs(defs, false, "");
    // With no definitions the table text becomes "CREATE TABLE X (" followed by ");".
    if (!defs.empty()) defs.back().pop_back();
    ddl.Table = "-- " + FClass->ClassName() + "\r\nCREATE TABLE " + GetTableName() + " (";
    for (const auto& d : defs) ddl.Table += "\r\n" + d;
    ddl.Table += "\r\n);";
    // The table is named with GetTableName, but the constraint name uses FTableName with no
    // prefix.
    ddl.PrimaryKey = "ALTER TABLE " + GetTableName() + " ADD CONSTRAINT PK_" + FTableName + " PRIMARY KEY (" +
                     GetKeyName() + ");";
    std::vector<TReference> refs;
    CollectReferences("", refs);
    std::string prefix = TBaseDataObject::GetClassTablePrefix(FClass);
    // Constraints are numbered by position, e.g. "FK_CLIENTE_0" and "FK_CLIENTE_1". Explicit names
    // and the module's FK map play no part here, and the referenced table gets this class's
    // prefix.
    for (size_t i = 0; i < refs.size(); ++i) {
        std::string name = "FK_" + Utf8Left(FTableName, 25) + "_" + std::to_string(i);
        ddl.ForeignKey += (i ? "\r\n" : "") + ("ALTER TABLE " + prefix + FTableName + " ADD CONSTRAINT " + name +
                                               " FOREIGN KEY (" + refs[i].KeyName + ") REFERENCES " + prefix +
                                               refs[i].RefTable + " (" + refs[i].RefKey + ");");
    }
    return ddl;
}

// The column name is the first annotation's non-empty Valor, else the property name. Only four
// kinds add a type.
std::string TDataObjectInfoDB::GenerateCreateCode(const TBaseDataObject*) const {
    std::string r = "CREATE TABLE " + GetTableName() + " (";
    for (const auto* p : FProperties) {
        const Annotation* a = p->FirstAnnotation();
        std::string line = a && !a->Valor.empty() ? a->Valor : p->Name();
        switch (p->Kind()) {
        case TTypeKind::tkInteger: line += " INTEGER"; break;
        case TTypeKind::tkInt64: line += " BIGINT"; break;
        case TTypeKind::tkFloat: line += " DOUBLE"; break;
        case TTypeKind::tkString: line += " VARCHAR(256)"; break;
        default: break;
        }
        r += "\r\n" + line;
    }
    return r + "\r\n);";
}

} // namespace kv
