/*
 * Fills a TDataBaseMetaData from the Firebird catalogue inside one read-only transaction, in a
 * fixed order. Columns come first, because they create the tables that every later step looks up
 * by name. Constraints, key inference, sequences, indexes, procedures and triggers follow, then
 * the table dependencies. Each reader skips rows for tables not in the map, so a table left out by
 * ReadColumns stays out everywhere. The constraint and index readers merge consecutive rows of one
 * name into a multi-column object, which relies on the catalogue query returning those rows
 * together. The static helpers either run one generator or read a single trigger or external
 * function in their own transaction.
 */
#include "dbmaint/MetaDataGenerator.hpp"

#include <map>

#include "dbmaint/CatalogueQueries.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {

// Catalogue names are CHAR columns padded with blanks.
std::string Name(const TKvReader& R, unsigned i) { return TrimRight(R.AsString(i)); }

// The column type of a Firebird field type; false for a type the model has no name for
// (BOOLEAN, a scaled NUMERIC, a blob of another sub-type).
bool ColumnType(int64_t AType, int64_t ASubType, int64_t AScale, TDBRType& AOut) {
    // A nonzero scale on these three integer types marks a scaled number, which has no model type,
    // so ReadColumns keeps its raw code in UnmanagedType instead.
    if (AScale != 0 && (AType == 7 || AType == 8 || AType == 16)) return false;
    switch (AType) {
    case 7: AOut = dbsEnum; return true;
    case 8: AOut = dbsInteger; return true;
    case 16: AOut = dbsBigInt; return true;
    case 10:
    case 11:
    case 27: AOut = dbsFloat; return true;
    case 12: AOut = dbsDate; return true;
    case 13: AOut = dbsTime; return true;
    case 14: AOut = dbsChar; return true;
    case 35: AOut = dbsDateTime; return true;
    case 37: AOut = dbsString; return true;
    // Only sub-types 0 (binary) and 1 (text) map to a model blob, and any other sub-type is
    // unmanaged.
    case 261:
        if (ASubType == 0) AOut = dbsBinBlob;
        else if (ASubType == 1) AOut = dbsTextBlob;
        else return false;
        return true;
    default: return false;
    }
}

// An unlisted code gives an empty piece, so the trigger statement is built without its timing and
// event words.
const char* TriggerTypeText(int64_t AType) {
    switch (AType) {
    case 1: return " BEFORE insert ";
    case 17: return " BEFORE insert or update ";
    case 25: return " BEFORE insert or delete ";
    case 113: return " BEFORE insert or update or delete ";
    case 3: return " BEFORE update ";
    case 27: return " BEFORE update or delete ";
    case 5: return " BEFORE delete ";
    case 2: return " AFTER insert ";
    case 18: return " AFTER insert or update ";
    case 26: return " AFTER insert or delete ";
    case 114: return " AFTER insert or update or delete";
    case 4: return " AFTER update ";
    case 28: return " AFTER update or delete ";
    case 6: return " AFTER delete ";
    default: return "";
    }
}


// The five pieces of a trigger's text from a row of kTriggersSql.
std::vector<std::string> TriggerPieces(const TKvReader& R) {
    // Reads row columns 0 (name), 1 (table), 2 (inactive flag), 3 (type code), 4 (position) and 5
    // (source). Each piece carries its own spacing, so ReadTriggers can join the pieces directly.
    return {"create or alter trigger " + Name(R, 0) + " for " + Name(R, 1),
            R.AsInt64(2) == 1 ? " INACTIVE " : " ACTIVE ", TriggerTypeText(R.AsInt64(3)),
            " POSITION " + std::to_string(R.AsInt64(4)), R.AsBlob(5)};
}

// A procedure parameter's type as its declaration writes it.
std::string ParameterType(const TKvReader& R) {
    // Column 3 holds the field type, and an unlisted code is written as UNKNOWN. Only VARCHAR (37)
    // goes on to get a length and character set, and every other type is returned bare.
    std::string type;
    switch (R.AsInt64(3)) {
    case 261: type = "BLOB"; break;
    case 14: type = "CHAR"; break;
    case 40: type = "CSTRING"; break;
    case 11: type = "D_FLOAT"; break;
    case 27: type = "DOUBLE PRECISION"; break;
    case 10: type = "FLOAT"; break;
    case 16: type = "BIGINT"; break;
    case 8: type = "INTEGER"; break;
    case 9: type = "QUAD"; break;
    case 7: type = "SMALLINT"; break;
    case 12: type = "DATE"; break;
    case 13: type = "TIME"; break;
    case 35: type = "TIMESTAMP"; break;
    case 37: type = "VARCHAR"; break;
    case 23: type = "BOOLEAN"; break;
    default: type = "UNKNOWN"; break;
    }
    if (R.AsInt64(3) != 37) return type;
    // Characters, not bytes: a UTF8 parameter holds four bytes per character.
    type += "(" + std::to_string(R.IsNull(5) ? R.AsInt64(4) : R.AsInt64(5)) + ")";
    // NONE and ASCII character sets are left out, and so is a collation equal to the set's name.
    // Example: length 10, UTF8 and UNICODE_CI give "VARCHAR(10) CHARACTER SET UTF8 COLLATE
    // UNICODE_CI".
    std::string charset = Name(R, 6), collation = Name(R, 7);
    if (!charset.empty() && charset != "NONE" && charset != "ASCII") {
        type += " CHARACTER SET " + charset;
        if (!collation.empty() && collation != charset) type += " COLLATE " + collation;
    }
    return type;
}

} // namespace

TDataBaseMetaDataGenerator::TDataBaseMetaDataGenerator()
    : TCustomDataBaseAction("TDataBaseMetaDataGenerator"), fMetaData(std::make_unique<TDataBaseMetaData>()) {
    ScriptFileName.clear();
    LoggerFileName.clear();
}

TDataBaseMetaDataGenerator::~TDataBaseMetaDataGenerator() = default;

// Runs a one-off generator and moves its result out. AModuleStructMetaData, when given, is only
// read during Execute.
std::unique_ptr<TDataBaseMetaData> TDataBaseMetaDataGenerator::ExtractDataBaseMetaData(
    const TOnProgressProc& AOnProgressProc, TSQLConnection& ASourceConnection, bool AIncludeSITable,
    const TModuleStructMetaData* AModuleStructMetaData) {
    TDataBaseMetaDataGenerator g;
    g.OnProgressProc = AOnProgressProc;
    g.SourceConnection = &ASourceConnection;
    g.IncludeSITable = AIncludeSITable;
    g.ModuleStructMetaData = AModuleStructMetaData;
    g.Execute();
    return g.TakeMetaData();
}

// The picture is cleared and renamed after the database first, so a second run does not mix
// results.
void TDataBaseMetaDataGenerator::DoExecute() {
    if (!SourceConnection) throw Exception("Conexão não informada");
    fMetaData->Clear();
    fMetaData->name = SourceConnection->Database();
    TKvTransaction tra(*SourceConnection, TKvTransaction::TMode::ReadOnly); // the catalogue is only read
    // Six progress steps, one per reader, where constraints and key inference share a step.
    StartProgress(6);
    ReadColumns(tra);
    StepProgress();
    ReadConstraints(tra);
    InferPrimaryKeys();
    StepProgress();
    ReadGenerators(tra);
    StepProgress();
    ReadIndices(tra);
    StepProgress();
    ReadProcedures(tra);
    StepProgress();
    ReadTriggers(tra);
    StepProgress();
    tra.Commit();
    // Dependencies are computed in memory after the catalogue transaction has ended.
    fMetaData->LoadTableDependencies();
}

// Each row is one column. AddTable returns the same table for every column of a relation, and the
// map orders tables by name whatever the row order.
void TDataBaseMetaDataGenerator::ReadColumns(TKvTransaction& ATra) {
    auto& st = SourceConnection->Prepare(catalogue::kColumnsSql);
    for (auto rs = st.Open(ATra); rs->Next();) {
        std::string relation = Name(*rs, 0);
        // The upkeep's own tables belong to no module: a comparison must never drop them.
        if ((relation == "STRUCT_INFO" || relation == "SYSTEM_INFO") && !IncludeSITable) continue;
        TTableStruct& table = fMetaData->AddTable(relation);
        auto column = std::make_unique<TColumnStruct>();
        column->SetParent(&table);
        column->SetName(Name(*rs, 1));
        column->SourceFieldName = Name(*rs, 2);
        column->Required = rs->AsInt64(3) == 1 || rs->AsInt64(4) == 1;
        // Sizes in characters, as the structure declares them.
        column->Size = int32_t(rs->IsNull(6) ? rs->AsInt64(5) : rs->AsInt64(6));
        TDBRType type{};
        // When there is no model type, TypeData stays unset and the raw field type code is stored
        // instead.
        if (ColumnType(rs->AsInt64(7), rs->AsInt64(8), rs->AsInt64(9), type))
            column->TypeData = type;
        else
            column->UnmanagedType = int32_t(rs->AsInt64(7));
        table.Columns->Add(std::move(column));
    }
    // Takes the snapshot of tables here so that InferPrimaryKeys sees every table read.
    fMetaData->SetTables();
}

// A row whose name equals the previous kept constraint's name adds a segment to it instead of
// creating a new constraint. Example: FK_X rows with fields A then B, referring to ID1 then ID2,
// give key "A,B" and reference key "ID1,ID2".
void TDataBaseMetaDataGenerator::ReadConstraints(TKvTransaction& ATra) {
    auto& st = SourceConnection->Prepare(catalogue::kConstraintsSql);
    const auto& map = fMetaData->TableMap();
    TConstraintStruct* last = nullptr;
    std::string lastName;
    for (auto rs = st.Open(ATra); rs->Next();) {
        auto it = map.find(Name(*rs, 0));
        // A row of a table that was not read is dropped and leaves last unchanged.
        if (it == map.end()) continue;
        TTableStruct& table = *it->second;
        std::string name = Name(*rs, 1), kind = Name(*rs, 2), field = Name(*rs, 3);
        if (last && name == lastName) {
            // A composite key keeps every segment.
            last->SetKeyName(last->GetKeyName() + "," + field);
            if (auto* fk = dynamic_cast<TForeignKeyStruct*>(last)) fk->SetRefKeyName(fk->GetRefKeyName() + "," + Name(*rs, 5));
            continue;
        }
        lastName = name;
        // Any kind other than primary key or foreign key is kept as a unique constraint.
        if (kind == "PRIMARY KEY") {
            table.PrimaryKey->SetName(name);
            table.PrimaryKey->SetKeyName(field);
            last = table.PrimaryKey.get();
        } else if (kind == "FOREIGN KEY") {
            auto fk = std::make_unique<TForeignKeyStruct>();
            fk->SetParent(&table);
            fk->SetName(name);
            fk->SetKeyName(field);
            fk->SetRefTableName(Name(*rs, 4));
            fk->SetRefKeyName(Name(*rs, 5));
            last = fk.get();
            table.ForeignKeys->Add(std::move(fk));
        } else {
            auto u = std::make_unique<TUniqueStruct>();
            u->SetParent(&table);
            u->SetName(name);
            u->SetKeyName(field);
            last = u.get();
            table.Uniques->Add(std::move(u));
        }
    }
}

// Only tables whose primary key has no name are touched, and each of them is recorded in
// NoPrimaryTables whether or not a key is found. A table the modules declare takes the declared
// key name and columns. Otherwise the key is guessed from the name. Example: L_ORDERS loses L_, so
// a column COD_ORDERS or ID becomes key "PK_L_ORDERS".
void TDataBaseMetaDataGenerator::InferPrimaryKeys() {
    static const char* const kPrefixes[] = {"L_", "C_", "V_", "F_", "E_", "CN_", "P_", "IC_", "RH_"};
    for (TTableStruct* table : fMetaData->Tables()) {
        if (!table->PrimaryKey->GetName().empty()) continue;
        const std::string& name = table->GetName();
        if (name == "STRUCT_INFO" || name == "SYSTEM_INFO") continue;
        fMetaData->MarkNoPrimary(table);
        // Without module structures nothing is inferred, and the table is only marked.
        if (!ModuleStructMetaData) continue;
        auto declared = ModuleStructMetaData->TableMap().find(name);
        if (declared != ModuleStructMetaData->TableMap().end()) {
            table->PrimaryKey->SetKeyName(declared->second->PrimaryKey->GetKeyName());
            table->PrimaryKey->SetName(declared->second->PrimaryKey->GetName());
            continue;
        }
        std::string base = name;
        // Only the first matching prefix is removed from the name.
        for (const char* p : kPrefixes)
            if (base.rfind(p, 0) == 0) {
                base = base.substr(std::string_view(p).size());
                break;
            }
        // The first column in table order that matches either name wins. With no match, the key
        // stays empty.
        for (const auto& c : *table->Columns)
            if (c->GetName() == "COD_" + base || c->GetName() == "ID") {
                table->PrimaryKey->SetKeyName(c->GetName());
                table->PrimaryKey->SetName("PK_" + name);
                break;
            }
    }
}

// Example: the sequence GEN_ORDERS sets HasGenerator on table ORDERS. A remainder that names no
// table that was read is ignored.
void TDataBaseMetaDataGenerator::ReadGenerators(TKvTransaction& ATra) {
    auto& st = SourceConnection->Prepare(catalogue::kGeneratorsSql);
    const auto& map = fMetaData->TableMap();
    for (auto rs = st.Open(ATra); rs->Next();) {
        std::string name = Name(*rs, 0);
        // Only a "GEN_<table>" sequence belongs to a table.
        if (name.rfind("GEN_", 0) != 0) continue;
        auto it = map.find(name.substr(4));
        if (it != map.end()) it->second->HasGenerator = true;
    }
}

// Each row is one index segment. A row that continues the previous index of the same table appends
// its field, giving a Column such as "A,B". Every indexed field also marks its column as indexed.
void TDataBaseMetaDataGenerator::ReadIndices(TKvTransaction& ATra) {
    auto& st = SourceConnection->Prepare(catalogue::kIndicesSql);
    const auto& map = fMetaData->TableMap();
    TIndiceStruct* last = nullptr;
    for (auto rs = st.Open(ATra); rs->Next();) {
        auto it = map.find(Name(*rs, 1));
        if (it == map.end()) continue;
        TTableStruct& table = *it->second;
        std::string name = Name(*rs, 0), field = Name(*rs, 2);
        if (TColumnStruct* c = table.FindColumn(field)) c->SetIndexed(true);
        // Comparing the parent as well keeps rows of same-named indexes on different tables apart.
        if (last && last->GetName() == name && last->GetParent() == &table) {
            last->Column += "," + field;
            continue;
        }
        auto index = std::make_unique<TIndiceStruct>();
        index->SetParent(&table);
        index->SetName(name);
        index->Column = field;
        last = index.get();
        table.Indices->Add(std::move(index));
    }
}

// All parameters are grouped in one query, so procedures need no query each. The grouping key uses
// 0 for inputs and 1 for outputs, which is how joined is called.
void TDataBaseMetaDataGenerator::ReadProcedures(TKvTransaction& ATra) {
    // Parameters of every procedure in one pass: (procedure, type) → lines.
    std::map<std::pair<std::string, int64_t>, std::vector<std::string>> params;
    auto& ps = SourceConnection->Prepare(catalogue::kProcedureParametersSql);
    for (auto rs = ps.Open(ATra); rs->Next();)
        params[{Name(*rs, 0), rs->AsInt64(1)}].push_back("    " + Name(*rs, 2) + " " + ParameterType(*rs));
    // All lines but the last end in a comma, and every line ends in a line break. params[] inserts
    // an empty entry for a procedure without parameters of that kind, which gives an empty string.
    auto joined = [&](const std::string& AProc, int64_t AType) {
        std::string r;
        const auto& lines = params[{AProc, AType}];
        for (size_t i = 0; i < lines.size(); ++i) r += lines[i] + (i + 1 < lines.size() ? "," : "") + "\r\n";
        return r;
    };
    auto& st = SourceConnection->Prepare(catalogue::kProceduresSql);
    for (auto rs = st.Open(ATra); rs->Next();) {
        std::string name = Name(*rs, 0);
        std::string inputs = joined(name, 0), outputs = joined(name, 1);
        auto sp = std::make_unique<TStoredProcedure>();
        sp->SetName(name);
        // Without outputs there is no returns clause. The body read from column 1 follows "as"
        // directly. Example: P with input A INTEGER gives "CREATE OR ALTER PROCEDURE P (", the
        // line "    A INTEGER" and ") as", then the body.
        sp->Statement = (outputs.empty()
                             ? "CREATE OR ALTER PROCEDURE " + name + " (\r\n" + inputs + ") as"
                             : "CREATE OR ALTER PROCEDURE " + name + " (\r\n" + inputs + ") returns (\r\n" + outputs +
                                   ") as \r\n") +
                        rs->AsBlob(1);
        fMetaData->Struct().Procedures->Add(std::move(sp));
    }
}

// Triggers are kept on the structure and not on their tables. Table holds only the table's name,
// and the pieces are joined with no extra spacing.
void TDataBaseMetaDataGenerator::ReadTriggers(TKvTransaction& ATra) {
    auto& st = SourceConnection->Prepare(catalogue::kTriggersSql);
    for (auto rs = st.Open(ATra); rs->Next();) {
        auto trigger = std::make_unique<TTrigger>();
        trigger->SetName(Name(*rs, 0));
        trigger->Table = Name(*rs, 1);
        for (const auto& piece : TriggerPieces(*rs)) trigger->Statement += piece;
        fMetaData->Struct().Triggers->Add(std::move(trigger));
    }
}

// Extends the catalogue query with a name filter, so kTriggersSql must end in a where clause that
// "and" can extend. The name is upper-cased first, and here the pieces are joined with one space
// between them.
std::string TDataBaseMetaDataGenerator::GetTriggerSource(TSQLConnection& AConnection, const std::string& ATriggerName) {
    TKvTransaction tra(AConnection);
    std::string sql = catalogue::kTriggersSql;
    sql += " and RDB$TRIGGER_NAME = ?";
    auto& st = AConnection.Prepare(sql);
    st.SetString(0, UpperCase(ATriggerName));
    auto rs = st.Open(tra);
    // No matching row gives an empty string.
    if (!rs->Next()) return {};
    auto p = TriggerPieces(*rs);
    return p[0] + " " + p[1] + " " + p[2] + " " + p[3] + " " + p[4];
}

// The name is matched exactly as given, without upper-casing. No row, or a null name, gives a null
// result.
std::unique_ptr<TUDFMethod> TDataBaseMetaDataGenerator::GetUDFMethodFromDB(TSQLConnection& AConnection,
                                                                          const std::string& AMethodName) {
    TKvTransaction tra(AConnection);
    auto& fs = AConnection.Prepare(
        "select RDB$FUNCTION_NAME, RDB$MODULE_NAME, RDB$ENTRYPOINT from RDB$FUNCTIONS where RDB$FUNCTION_NAME = ?");
    fs.SetString(0, AMethodName);
    auto rs = fs.Open(tra);
    if (!rs->Next() || rs->IsNull(0)) return nullptr;
    auto method = std::make_unique<TUDFMethod>();
    method->SetName(Name(*rs, 0));
    method->ModuleName = Name(*rs, 1);
    method->EntryPoint = Name(*rs, 2);
    rs.reset();
    auto& as = AConnection.Prepare(
        "select RDB$MECHANISM, RDB$FIELD_TYPE, RDB$FIELD_LENGTH, RDB$FIELD_SUB_TYPE from RDB$FUNCTION_ARGUMENTS "
        "where RDB$FUNCTION_NAME = ? order by RDB$ARGUMENT_POSITION");
    as.SetString(0, AMethodName);
    for (auto args = as.Open(tra); args->Next();) {
        auto a = std::make_unique<TUDFArgument>();
        a->SetParent(method.get());
        // A negative mechanism marks a result the engine frees (FREE_IT).
        int64_t mechanism = args->AsInt64(0);
        // FreeIt is taken only from the first argument row, and every argument stores the absolute
        // mechanism. Example: -1 in the first row becomes mechanism 1 with FreeIt set.
        if (mechanism < 0 && method->Arguments->Count() == 0) method->FreeIt = true;
        a->Mechanism = TUDFMechanism(mechanism < 0 ? -mechanism : mechanism);
        a->FieldType = int32_t(args->AsInt64(1));
        a->Size = int32_t(args->AsInt64(2));
        a->FieldSubType = int32_t(args->AsInt64(3));
        method->Arguments->Add(std::move(a));
    }
    // ReturnMechanism is copied from the first argument in position order, and with no arguments
    // it keeps its default.
    if (method->Arguments->Count() > 0) method->ReturnMechanism = (*method->Arguments)[0]->Mechanism;
    return method;
}

} // namespace kv
