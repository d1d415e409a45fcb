// Keys, counts, catalogue lookups, statements, transactions and blobs.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "db/FbInsertBatch.hpp"
#include "persistence/detail/PersistenceDetail.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {

// True only when a row exists and its first column is not NULL.
bool HasRow(TKvTransaction& tra, const std::string& sql, const std::string& name) {
    auto& st = tra.Connection().Prepare(sql);
    st.SetString(0, name);
    auto rs = st.Open(tra);
    return rs->Next() && !rs->IsNull(0);
}

// Binds every parameter as a string, in order; no row gives 0.
int64_t FirstInt(TKvTransaction& tra, const std::string& sql, const std::vector<std::string>& params) {
    auto& st = tra.Connection().Prepare(sql);
    for (unsigned i = 0; i < params.size(); ++i) st.SetString(i, params[i]);
    auto rs = st.Open(tra);
    return rs->Next() ? rs->AsInt64(0) : 0;
}

// Chooses the TFieldValue alternative from the column type. With keepNull, a NULL becomes the
// empty monostate value; otherwise the typed getter reads it. A time becomes milliseconds from its
// day fraction, so 0.5 gives 43200000.
TFieldValue ValueByType(TKvReader& rs, unsigned col, bool keepNull) {
    using FT = db::TFbFieldType;
    if (keepNull && rs.IsNull(col)) return {};
    switch (rs.ColumnType(col)) {
    case FT::ftString:
    case FT::ftTextBlob: return rs.AsString(col);
    case FT::ftDate:
    case FT::ftTimestamp: return TDateTimeValue{rs.AsDateTime(col)};
    case FT::ftBoolean: return rs.AsBoolean(col);
    case FT::ftSmallint:
    case FT::ftInteger: return rs.AsInt64(col);
    case FT::ftDouble:
    case FT::ftFloat:
    case FT::ftNumeric: return rs.AsDouble(col);
    case FT::ftTime: return int64_t(std::llround(rs.AsDateTime(col) * 86400000.0));
    default: throw Exception("Tipo não reconhecido");
    }
}

} // namespace

int GetCount(TKvTransaction& AConnection, TDataObjectClass AClass, std::string_view ACondition) {
    // The parsed condition already starts with a space, and an empty condition gives "select
    // count(*) from <table>" with no WHERE; no row gives 0.
    std::string where = ParseCondition(AClass, ACondition);
    std::string sql =
        "select count(*) from " + TBaseDataObject::GetTableName(AClass) + (where.empty() ? "" : " WHERE " + where);
    auto rs = GetReader(AConnection, sql);
    return rs->Next() ? int(rs->AsInt64(0)) : 0;
}

std::unique_ptr<TKvReader> GetNestedTree(TKvTransaction& AConnection, TDataObjectClass AClass,
                                         std::string_view ACondition) {
    // A blank condition returns null instead of reading the whole table; otherwise rows come back
    // ordered by lft ascending.
    if (Trim(ACondition).empty()) return nullptr;
    return GetReader(AConnection, "SELECT * from " + TBaseDataObject::GetTableName(AClass) + " WHERE " +
                                      ParseCondition(AClass, ACondition) + " order by lft asc");
}

TPrimaryKey Novocodigo(TKvTransaction& AConnection, const std::string& ATableName) {
    // A key reserved by an active insert batch is used first; otherwise GEN_<table> is stepped by
    // one. No row or a NULL gives 1, and any failure is raised again with the database message
    // appended.
    if (auto* batch = AConnection.Connection().InsertBatch())
        if (auto key = batch->TakeReserved("GEN_" + ATableName)) return int32_t(*key);
    try {
        auto& st = AConnection.Connection().Prepare("select gen_id(GEN_" + ATableName + ", 1) from rdb$database");
        auto rs = st.Open(AConnection);
        if (!rs->Next() || rs->IsNull(0)) return 1;
        return int32_t(rs->AsInt64(0));
    } catch (const std::exception& e) {
        throw Exception(std::string("Impossível novo código\r") + e.what());
    }
}

namespace detail {

// Raises GEN_<table> to at least AKey, so later Novocodigo calls do not hand out a key already in
// use. A missing generator is left alone. For example, current 10 and AKey 15 step it by 5 to 15.
void KeepGeneratorPast(TKvTransaction& tra, const std::string& ATableName, TPrimaryKey AKey) {
    const std::string gen = "GEN_" + ATableName;
    if (!HasRow(tra, "select 1 from RDB$GENERATORS where RDB$GENERATOR_NAME = cast(? as varchar(63))", gen)) return;
    // Generators stand outside transactions: a concurrent step in between only leaves a gap.
    auto& st = tra.Connection().Prepare("select gen_id(" + gen + ", 0) from rdb$database");
    auto rs = st.Open(tra);
    int64_t current = rs->Next() ? rs->AsInt64(0) : 0;
    // Closes the first result set before the next statement runs on the same transaction.
    rs.reset();
    if (current >= AKey) return;
    auto& step = tra.Connection().Prepare("select gen_id(" + gen + ", cast(? as bigint)) from rdb$database");
    step.SetInt(0, AKey - current);
    step.Open(tra)->Next();
}

} // namespace detail

bool TableExists(TKvTransaction& AConnection, const std::string& ATableName) {
    // Counts only user tables, those with system flag 0, comparing names ignoring case.
    return FirstInt(AConnection,
                    "SELECT COUNT(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG=0 and "
                    "upper(RDB$RELATION_NAME) = upper(cast(? as varchar(63)))",
                    {ATableName}) > 0;
}

bool ColumnExists(TKvTransaction& AConnection, const std::string& ATableName, const std::string& AColumnName) {
    // Both names are upper-cased before the comparison, which matches unquoted identifiers as the
    // catalogue stores them.
    return FirstInt(AConnection,
                    "SELECT count(RDB$RELATION_FIELDS.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE "
                    "RDB$RELATION_FIELDS.RDB$RELATION_NAME = UPPER(cast(? as varchar(63))) and "
                    "RDB$RELATION_FIELDS.RDB$FIELD_NAME = UPPER(cast(? as varchar(63)))",
                    {ATableName, AColumnName}) > 0;
}

bool StoredProcedureExists(TKvTransaction& c, const std::string& n) {
    // These lookups upper-case the name and then need an exact match in the catalogue.
    return HasRow(c, "SELECT RDB$PROCEDURE_NAME FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = ?", UpperCase(n));
}
bool UDFMethodExists(TKvTransaction& c, const std::string& n) {
    return HasRow(c, "SELECT RDB$FUNCTION_NAME FROM RDB$FUNCTIONS WHERE RDB$FUNCTION_NAME = ?", UpperCase(n));
}
bool TriggerExists(TKvTransaction& c, const std::string& n) {
    return HasRow(c, "SELECT RDB$TRIGGER_NAME FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = ?", UpperCase(n));
}
bool IndexExists(TKvTransaction& c, const std::string& n) {
    return HasRow(c, "SELECT RDB$INDEX_NAME FROM RDB$INDICES WHERE RDB$INDEX_NAME = ?", UpperCase(n));
}
bool GeneratorExists(TKvTransaction& c, const std::string& n) {
    return HasRow(c, "select rdb$generator_name from rdb$generators where rdb$generator_name = ?", UpperCase(n));
}

void CheckTableExist(TKvTransaction& AConnection, const std::string& ATableName) {
    if (!TableExists(AConnection, ATableName)) throw Exception("Tabela inexistente: " + ATableName);
}

// Joins the primary-key columns in position order, as in "A,B". A missing table or any other
// failure gives an empty string, except EAbort, which is raised again.
std::string GetPrimaryKey(TKvTransaction& AConnection, const std::string& ATableName) {
    try {
        CheckTableExist(AConnection, ATableName);
        auto& st = AConnection.Connection().Prepare(
            "SELECT RDB$FIELD_NAME\nFROM\n  RDB$RELATION_CONSTRAINTS C,\n  RDB$INDEX_SEGMENTS S\nWHERE\n"
            "  C.RDB$RELATION_NAME = ? AND\n  C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' AND\n"
            "  S.RDB$INDEX_NAME = C.RDB$INDEX_NAME\nORDER BY RDB$FIELD_POSITION");
        st.SetString(0, UpperCase(ATableName));
        auto rs = st.Open(AConnection);
        std::string keys;
        while (rs->Next()) {
            if (!keys.empty()) keys += ",";
            keys += Trim(rs->AsString(0));
        }
        return keys;
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception&) {
        return {};
    }
}

// The names are bound as given and not upper-cased; no row gives 0.
int GetFieldLength(TKvTransaction& AConnection, const std::string& ATableName, const std::string& AFieldName) {
    auto& st = AConnection.Connection().Prepare(
        "SELECT  f.RDB$FIELD_LENGTH\nFROM RDB$RELATION_FIELDS r\nLEFT JOIN RDB$FIELDS f ON r.RDB$FIELD_SOURCE = "
        "f.RDB$FIELD_NAME\nWHERE r.RDB$RELATION_NAME=? AND r.RDB$FIELD_NAME = ?");
    st.SetString(0, ATableName);
    st.SetString(1, AFieldName);
    auto rs = st.Open(AConnection);
    return rs->Next() ? int(rs->AsInt64(0)) : 0;
}

namespace {
// Table and column names reach SQL only from the server's own code; they are
// checked to be plain identifiers all the same.
const std::string& Identifier(const std::string& name) {
    // Must be non-empty and made only of letters, digits, '_' and '$'. The same reference is
    // returned so the check can sit inside SQL concatenation.
    bool ok = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    });
    if (!ok) throw Exception("Nome inválido: " + name);
    return name;
}

std::unique_ptr<TKvReader> ValueReader(TKvTransaction& tra, TPrimaryKey id, const std::string& table,
                                       const std::string& field) {
    // A composite key such as "A,B" fails Identifier because of its comma, and so does the empty
    // string GetPrimaryKey returns on failure.
    std::string key = GetPrimaryKey(tra, table);
    return GetReader(tra, "select " + Identifier(field) + " from " + Identifier(table) + " where " + Identifier(key) +
                              " = " + std::to_string(id.Value));
}
} // namespace

void GetValueFromField(TKvTransaction& AConnection, TPrimaryKey AId, const std::string& ATableName,
                       TFieldValue& AValue, const std::string& AFieldName) {
    auto rs = ValueReader(AConnection, AId, ATableName, AFieldName);
    // No row leaves AValue unchanged; a NULL is passed to the typed getter as is.
    if (rs->Next()) AValue = ValueByType(*rs, 0, false);
}

bool GetValueFromField2(TKvTransaction& AConnection, TPrimaryKey AId, const std::string& ATableName,
                        TFieldValue& AValue, const std::string& AFieldName) {
    // Cleared first, so the result is false both for a missing row and for a NULL value.
    AValue = {};
    auto rs = ValueReader(AConnection, AId, ATableName, AFieldName);
    if (rs->Next()) AValue = ValueByType(*rs, 0, true);
    return !std::holds_alternative<std::monostate>(AValue);
}

void GetValueFromFieldByCondition(TKvTransaction& AConnection, const std::string& ATableName,
                                  const std::string& ACondition, TFieldValue& AValue, const std::string& AFieldName) {
    auto rs = GetReader(AConnection, "select " + Identifier(AFieldName) + " from " + Identifier(ATableName) +
                                         " where " + ACondition + " ");
    // No row leaves AValue as it was, and so does any type other than string, smallint, integer or
    // double.
    if (!rs->Next()) return;
    using FT = db::TFbFieldType;
    switch (rs->ColumnType(0)) {
    case FT::ftString: AValue = rs->AsString(0); break;
    case FT::ftSmallint:
    case FT::ftInteger: AValue = rs->AsInt64(0); break;
    case FT::ftDouble: AValue = rs->AsDouble(0); break;
    default: break;
    }
}

std::unique_ptr<TKvReader> GetReader(TKvTransaction& AConnection, const std::string& ASQL) {
    try {
        // On failure, the whole SQL text is added to the message.
        return db::TFbStatement::Query(AConnection, ASQL);
    } catch (const std::exception& e) {
        throw Exception("Sentença inválida: " + ASQL + "\r\n" + e.what());
    }
}

void ExecuteSqlCmd(TKvTransaction& AConnection, const std::string& ASQL) {
    try {
        AConnection.Connection().ExecuteImmediate(AConnection, ASQL);
    } catch (const std::exception& e) {
        // The message carries at most the first 256 UTF-8 characters of the command.
        throw Exception(std::string(e.what()) + "\r\n" + Utf8Left(ASQL, 256) + "...");
    }
}

void ExecuteSqlCmd(TKvTransaction& AConnection, const std::vector<std::string>& AList) {
    // Stops at the first failure; earlier commands stay executed within the transaction.
    for (const auto& s : AList) ExecuteSqlCmd(AConnection, s);
}

std::unique_ptr<TKvTransaction> StartTransaction(TSQLConnection& AConnection) {
    return std::make_unique<TKvTransaction>(AConnection);
}

std::unique_ptr<TKvTransaction> StartReadTransaction(TSQLConnection& AConnection) {
    return std::make_unique<TKvTransaction>(AConnection, TKvTransaction::TMode::ReadOnly);
}

// A null pointer is a no-op. If Commit throws, the reset is skipped and the caller keeps the
// transaction.
void CommitTransaction(std::unique_ptr<TKvTransaction>& ATransaction) {
    if (!ATransaction) return;
    ATransaction->Commit();
    ATransaction.reset();
}

void RollbackTransaction(std::unique_ptr<TKvTransaction>& ATransaction) {
    if (!ATransaction) return;
    // Moved out first, so the caller's pointer is null even if Rollback throws; an inactive
    // transaction is only destroyed.
    auto t = std::move(ATransaction);
    if (t->Active()) t->Rollback();
}

namespace {

struct TBlobColumn {
    const TCachedClassInfo* Info;
    std::string Column;
};

// Maps a binary or text blob property to its column, adding the class's field prefix as
// "<prefix>_<name>"; any other property raises.
TBlobColumn BlobColumnOf(TDataObjectClass cls, std::string_view name) {
    if (!cls) throw Exception("Método: getDataObject, erro: DataObjecClass nulo");
    const TCachedClassInfo& info = GetObjectInfoDB(cls);
    const TRttiProperty* p = info.Info().FindProperty(name);
    if (!p) throw Exception("Propriedade " + std::string(name) + " não encontrada na classe " + cls->QualifiedClassName());
    TPropertySkill skill = GetAttribSkill(p);
    if (skill != PsBinBlob && skill != PsTextBlob)
        throw Exception("Propriedade " + std::string(name) + " não é um blob na classe " + cls->QualifiedClassName());
    std::string col = GetAttribName(p);
    if (!info.FieldPrefix().empty()) col = info.FieldPrefix() + "_" + col;
    return {&info, col};
}

} // namespace

void SetBlobData(TSQLConnection& AConnection, TPrimaryKey AId, std::string_view APropertyName,
                 const TMemoryStream* AStream, TDataObjectClass AClass) {
    // Uses a transaction of its own and binds an empty view for a null stream. When no row
    // matches, EObjectNotFound is thrown before Commit.
    TBlobColumn b = BlobColumnOf(AClass, APropertyName);
    TKvTransaction tra(AConnection);
    auto& st = AConnection.Prepare("UPDATE " + b.Info->GetTableName() + " SET " + b.Column + " = ? WHERE " +
                                   b.Info->GetKeyName() + " = ?");
    st.SetBlob(0, AStream ? std::string_view(AStream->Data) : std::string_view());
    st.SetInt(1, AId);
    st.Execute(tra);
    if (st.RowsAffected() == 0)
        throw EObjectNotFound("Objeto inexistente no repositório. ID: " + std::to_string(AId.Value) +
                        ". Classe: " + AClass->ClassName());
    tra.Commit();
}

std::unique_ptr<TMemoryStream> GetBlobData(TKvTransaction& AConnection, TPrimaryKey AId,
                                           std::string_view APropertyName, TDataObjectClass AClass) {
    TBlobColumn b = BlobColumnOf(AClass, APropertyName);
    auto& st = AConnection.Connection().Prepare("select " + b.Column + " from " + b.Info->GetTableName() + " where " +
                                                b.Info->GetKeyName() + " = ?");
    st.SetInt(0, AId);
    auto rs = st.Open(AConnection);
    // Returns null for a missing row or a NULL blob.
    if (!rs->Next() || rs->IsNull(0)) return nullptr;
    return std::make_unique<TMemoryStream>(rs->AsBlob(0));
}

void CopyStreamToStream(const TMemoryStream& ASource, size_t APosition, TMemoryStream& ADest) {
    // Appends from APosition to the end in chunks of 32768 bytes; a position past the end copies
    // nothing. From 0, 70000 bytes go as 32768, 32768 and 4464.
    for (size_t at = std::min(APosition, ASource.Data.size()); at < ASource.Data.size(); at += 32768)
        ADest.Data.append(ASource.Data, at, std::min<size_t>(32768, ASource.Data.size() - at));
}

// {1,2,3} with ',' gives "1,2,3"; an empty list gives "".
std::string IdArrayToStr(const std::vector<TPrimaryKey>& AIds, char ADelimiter) {
    std::string r;
    for (size_t i = 0; i < AIds.size(); ++i) {
        if (i) r += ADelimiter;
        r += std::to_string(AIds[i].Value);
    }
    return r;
}

// 0 when the message contains UNIQUE KEY, -1 for anything else.
int GetCodeException(const std::exception& E) { return ContainsText(E.what(), "UNIQUE KEY") ? 0 : -1; }

} // namespace kv
