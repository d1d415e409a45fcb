/*
 * Builds the Firebird DDL each structure object writes, looks items up by name in a module, and
 * registers each class's properties for the XML form in the order they appear there. Names pass
 * through upper-casing setters, so lookups compare exact strings against upper-case names.
 * Constraints and indexes learn their table through the object's parent, so they must be attached
 * to a table before their DDL is asked for. Constraint statements come out as ALTER TABLE … ADD
 * CONSTRAINT, the form the script runner parses when it judges duplicates.
 */
#include "dbstruct/DBStructClasses.hpp"

#include <cstdio>

#include "services/KvStrings.hpp"

namespace kv {

namespace {
// Structure properties carry unnamed annotations; attributes in the XML form
// are marked PsAttribute, the rest are child elements.
Annotation Attr() { return Annotation("", false, PsAttribute); }
Annotation Elem() { return Annotation(""); }

// The return type is taken from indexing the list, so one template serves every list of owned
// items.
template <class L>
auto FindByName(const L* list, std::string_view name) -> decltype((*list)[0]) {
    // A missing list answers none just like a missing name; the comparison is exact, so the name
    // must already be upper case, as SetName stores it.
    if (list)
        for (auto& item : *list)
            if (item->GetName() == name) return item.get();
    return nullptr;
}
} // namespace

// ---- TBaseStruct and constraints

std::string TBaseStruct::getDDL() const { throw Exception("Erro abstrato: " + ClassName() + ".getDDL"); }

// Every name is stored upper case, so "Cliente" and "CLIENTE" name the same object.
void TBaseStruct::SetName(const std::string& Value) { fName = UpperCase(Value); }

// None when there is no parent or the parent is not a table; OwnerTableName then answers an empty
// string.
TTableStruct* TBaseStruct::OwnerTable() const { return dynamic_cast<TTableStruct*>(GetParent()); }

std::string TBaseStruct::OwnerTableName() const {
    const TTableStruct* t = OwnerTable();
    return t ? t->GetName() : std::string();
}

void TConstraintStruct::SetKeyName(const std::string& Value) { fKeyName = UpperCase(Value); }

std::string TDBSPrimaryKey::getDDL() const {
    // Table CLIENTE, name PK_CLIENTE and key ID give "ALTER TABLE CLIENTE ADD CONSTRAINT
    // PK_CLIENTE PRIMARY KEY (ID);"; the key name goes in as stored, so "A,B" makes a two-column
    // key.
    return "ALTER TABLE " + OwnerTableName() + " ADD CONSTRAINT " + GetName() + " PRIMARY KEY (" + GetKeyName() +
           ");";
}

void TForeignKeyStruct::SetRefTableName(const std::string& Value) { fRefTableName = UpperCase(Value); }
void TForeignKeyStruct::SetRefKeyName(const std::string& Value) { fRefKeyName = UpperCase(Value); }

std::string TForeignKeyStruct::getDDL() const {
    // The REFERENCES clause uses the referenced table and key as stored, both upper case through
    // their setters.
    return "ALTER TABLE " + OwnerTableName() + " ADD CONSTRAINT " + GetName() + " FOREIGN KEY (" + GetKeyName() +
           ") REFERENCES " + fRefTableName + " (" + fRefKeyName + ");";
}

std::string TUniqueStruct::getDDL() const {
    return "ALTER TABLE " + OwnerTableName() + " ADD CONSTRAINT " + GetName() + " UNIQUE (" + GetKeyName() + ");";
}

std::string TIndiceStruct::getDDL() const {
    // Any failure, a missing owner table included, is raised again with the index name in front.
    try {
        const TTableStruct* t = OwnerTable();
        if (!t) throw Exception("índice sem tabela");
        // Only the index name is quoted, which keeps its case exactly; Column is written as given,
        // not upper-cased.
        return "CREATE INDEX \"" + GetName() + "\" ON " + t->GetName() + " (" + Column + ");";
    } catch (const std::exception& e) {
        throw Exception("Erro ao obter DDL do índice: " + GetName() + ". " + e.what());
    }
}

// Unlike the constraint and index statements, this one ends without a semicolon.
std::string TGeneratorStruct::getDDL() const { return "CREATE SEQUENCE " + GetName(); }

// ---- External functions

std::string TUDFArgument::getDDL() const {
    const char* type = "";
    // The codes are the engine's field types; a code not listed gives an empty type.
    switch (FieldType) {
    case 7: type = "SMALLINT"; break;
    case 8: type = "INTEGER"; break;
    case 12: type = "DATE"; break;
    case 13: type = "TIME"; break;
    case 14: type = "CHAR"; break;
    case 16: type = "BIGINT"; break;
    case 27: type = "DOUBLE PRECISION"; break;
    case 35: type = "TIMESTAMP"; break;
    case 37: type = "VARCHAR"; break;
    case 40: type = "CSTRING"; break;
    case 45: type = "BLOB_ID"; break;
    case 261: type = "BLOB"; break;
    default: break;
    }
    // Only CHAR, VARCHAR and CSTRING carry a length: FieldType 40 with Size 255 gives
    // "CSTRING(255)".
    if (FieldType == 14 || FieldType == 37 || FieldType == 40) return std::string(type) + "(" + std::to_string(Size) + ")";
    return type;
}

bool TUDFArgument::IsEqual(const TUDFArgument& B) const {
    // The argument's name is not compared, only type, sub-type, mechanism and size.
    return FieldType == B.FieldType && FieldSubType == B.FieldSubType && Mechanism == B.Mechanism && Size == B.Size;
}

TUDFMethod::TUDFMethod()
    : Arguments(std::make_unique<TList<TUDFArgument>>()), ReturnMechanism(trmByReference), FreeIt(false) {}
TUDFMethod::~TUDFMethod() = default;

std::string TUDFMethod::getDDL() const {
    std::vector<std::string> lines{"DECLARE EXTERNAL FUNCTION " + GetName()};
    // Argument 0 is the return value; the loop lists arguments from 1 onward, with a comma after
    // every one but the last.
    size_t count = Arguments ? Arguments->Count() : 0;
    for (size_t i = 1; i < count; ++i) lines.push_back((*Arguments)[i]->getDDL() + (i + 1 < count ? "," : ""));
    if (count > 0) {
        std::string qualifier;
        switch (ReturnMechanism) {
        case trmByValue: qualifier = "BY VALUE"; break;
        // By reference without FreeIt adds no qualifier, leaving the RETURNS line with a trailing
        // blank.
        case trmByReference: qualifier = FreeIt ? "FREE_IT" : ""; break;
        case trmByDescriptor:
        case trmByBlobDescriptor: qualifier = "BY DESCRIPTOR"; break;
        }
        lines.push_back("RETURNS " + (*Arguments)[0]->getDDL() + " " + qualifier);
    }
    lines.push_back("ENTRY_POINT '" + EntryPoint + "' MODULE_NAME '" + ModuleName + "';");
    std::string r;
    // Lines are joined with CRLF and nothing follows the last; a lone INTEGER argument returned by
    // value gives "DECLARE EXTERNAL FUNCTION F\r\nRETURNS INTEGER BY VALUE\r\nENTRY_POINT …".
    for (size_t i = 0; i < lines.size(); ++i) r += (i ? "\r\n" : "") + lines[i];
    return r;
}

bool TUDFMethod::IsEqual(const TUDFMethod& B) const {
    // The method names and the argument names are not part of the comparison.
    if (ModuleName != B.ModuleName || EntryPoint != B.EntryPoint || ReturnMechanism != B.ReturnMechanism ||
        FreeIt != B.FreeIt)
        return false;
    // With no argument list of its own, the method matches whatever arguments B has.
    if (!Arguments) return true;
    if (!B.Arguments || B.Arguments->Count() != Arguments->Count()) return false;
    for (size_t i = 0; i < Arguments->Count(); ++i)
        if (!(*Arguments)[i]->IsEqual(*(*B.Arguments)[i])) return false;
    return true;
}

// ---- TModuleStruct

TModuleStruct::TModuleStruct()
    : NormalTables(std::make_unique<TList<TTableStruct>>()), ExtendedTables(std::make_unique<TList<TTableStruct>>()),
      Procedures(std::make_unique<TList<TStoredProcedure>>()), Triggers(std::make_unique<TList<TTrigger>>()),
      UDFS(std::make_unique<TList<TUDFMethod>>()) {}
TModuleStruct::~TModuleStruct() = default;

TTableStruct* TModuleStruct::FindTable(std::string_view Tablename) const {
    std::string upper = UpperCase(Tablename);
    // Normal tables are searched before extension tables, so a name found in both answers the
    // normal one.
    if (auto* t = FindByName(NormalTables.get(), upper)) return t;
    return FindByName(ExtendedTables.get(), upper);
}

TStoredProcedure* TModuleStruct::FindSP(std::string_view SPName) const { return FindByName(Procedures.get(), SPName); }
TTrigger* TModuleStruct::FindTrigger(std::string_view TriggerName) const {
    return FindByName(Triggers.get(), TriggerName);
}
TUDFMethod* TModuleStruct::FindUDFMethod(std::string_view UDFMethodName) const {
    return FindByName(UDFS.get(), UDFMethodName);
}

int TModuleStruct::getCount() const {
    // Counts only tables, normal and extended; procedures, triggers and functions are left out.
    return int((NormalTables ? NormalTables->Count() : 0) + (ExtendedTables ? ExtendedTables->Count() : 0));
}

// ---- Reflection: the property order is the order of the XML form.

KV_CLASS(TBaseStruct, "DBStructClasses", (),
    Prop("name", &TBaseStruct::GetName, &TBaseStruct::SetName, Attr()))

KV_CLASS(TConstraintStruct, "DBStructClasses", (),
    Prop("KeyName", &TConstraintStruct::GetKeyName, &TConstraintStruct::SetKeyName, Attr()))

KV_CLASS(TDBSPrimaryKey, "DBStructClasses", ())

KV_CLASS(TForeignKeyStruct, "DBStructClasses", (),
    Prop("RefTableName", &TForeignKeyStruct::GetRefTableName, &TForeignKeyStruct::SetRefTableName, Attr()),
    Prop("RefKeyName", &TForeignKeyStruct::GetRefKeyName, &TForeignKeyStruct::SetRefKeyName, Attr()))

KV_CLASS(TUniqueStruct, "DBStructClasses", ())

KV_CLASS(TColumnStruct, "DBStructClasses", (),
    Prop("TypeData", &TColumnStruct::TypeData, Attr()),
    Prop("Size", &TColumnStruct::Size, Attr()),
    Prop("Required", &TColumnStruct::Required, Attr()),
    Prop("Indexed", &TColumnStruct::GetIndexed, &TColumnStruct::SetIndexed, Attr()),
    Prop("SourceFieldName", &TColumnStruct::SourceFieldName, Attr()))

KV_CLASS(TIndiceStruct, "DBStructClasses", (),
    Prop("Column", &TIndiceStruct::Column, Elem()))

KV_CLASS(TGeneratorStruct, "DBStructClasses", (),
    Prop("Value", &TGeneratorStruct::Value, Elem()))

KV_CLASS(TTableStruct, "DBStructClasses", (),
    Prop("SourceClass", &TTableStruct::SourceClass, Attr()),
    Prop("Columns", &TTableStruct::Columns, Elem()),
    Prop("PrimaryKey", &TTableStruct::PrimaryKey, Elem()),
    Prop("ForeignKeys", &TTableStruct::ForeignKeys, Elem()),
    Prop("Uniques", &TTableStruct::Uniques, Elem()),
    Prop("Indices", &TTableStruct::Indices, Elem()),
    Prop("DataScript", &TTableStruct::DataScript, Elem()),
    Prop("HasGenerator", &TTableStruct::HasGenerator, Elem()),
    Prop("ExtendedTables", &TTableStruct::ExtendedTables, Elem()),
    Prop("IsExtendedTable", &TTableStruct::IsExtendedTable, Elem()),
    Prop("DependsThis", &TTableStruct::DependsThis, Elem()),
    Prop("ThisDepends", &TTableStruct::ThisDepends, Elem()))

KV_CLASS(TDDLStruct, "DBStructClasses", (),
    Prop("Statement", &TDDLStruct::Statement, Attr()))

KV_CLASS(TStoredProcedure, "DBStructClasses", ())

KV_CLASS(TTrigger, "DBStructClasses", (),
    Prop("Table", &TTrigger::Table, Attr()))

KV_CLASS(TUDFArgument, "DBStructClasses", (),
    Prop("FieldType", &TUDFArgument::FieldType, Elem()),
    Prop("FieldSubType", &TUDFArgument::FieldSubType, Elem()),
    Prop("Size", &TUDFArgument::Size, Elem()),
    Prop("Mechanism", &TUDFArgument::Mechanism, Elem()))

KV_CLASS(TUDFMethod, "DBStructClasses", (),
    Prop("EntryPoint", &TUDFMethod::EntryPoint, Elem()),
    Prop("ModuleName", &TUDFMethod::ModuleName, Elem()),
    Prop("ReturnMechanism", &TUDFMethod::ReturnMechanism, Elem()),
    Prop("FreeIt", &TUDFMethod::FreeIt, Elem()),
    Prop("Arguments", &TUDFMethod::Arguments, Elem()))

KV_CLASS(TModuleStruct, "DBStructClasses", (),
    Prop("name", &TModuleStruct::name, Attr()),
    Prop("Version", &TModuleStruct::Version, Attr()),
    Prop("NormalTables", &TModuleStruct::NormalTables, Elem()),
    Prop("ExtendedTables", &TModuleStruct::ExtendedTables, Elem()),
    Prop("Procedures", &TModuleStruct::Procedures, Elem()),
    Prop("Triggers", &TModuleStruct::Triggers, Elem()),
    Prop("UDFS", &TModuleStruct::UDFS, Elem()))

} // namespace kv
