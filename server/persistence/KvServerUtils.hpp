#pragma once
// Storing data objects in the database and reading them back: objects with
// their merged objects and child lists, conditions over properties, keys,
// catalogue lookups, blobs and progress messages to a waiting client.
//
// The functions run on the caller's open transaction ("the connection"): the
// caller begins, commits or rolls back (see GenericDAO). SetBlobData alone
// opens a transaction of its own.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dataobjects/ClassesIstrel.hpp"
#include "db/FbConnection.hpp"
#include "persistence/ConditionParser.hpp"
#include "persistence/ObjectInfoCache.hpp"
#include "persistence/WaitMessages.hpp"

namespace kv {

using TSQLConnection = db::TFbConnection;
using TKvTransaction = db::TFbTransaction;
using TKvReader = db::TFbResultSet;

// No row for the key.
class EObjectNotFound : public Exception {
    using Exception::Exception;
};

// ---- objects ----
TPrimaryKey InsertDataObject(TKvTransaction& AConnection, TBaseDataObject* AObject, bool WithAgregations);
// Inserts many objects in one transaction as InsertDataObject does each, with the same rows
// and the same error for a failing one; to a Firebird server the rows travel together
// (TFbInsertBatch) and the new keys are drawn in one step per table.
void InsertDataObjects(TKvTransaction& AConnection, const std::vector<TBaseDataObject*>& AObjects, bool WithAgregations);
void UpdateDataObject(TKvTransaction& AConnection, TBaseDataObject* AObject, TDataObjectClass AHostClass = nullptr,
                      bool WithSelfLists = true, std::string_view APrefix = {});
void DeleteDataObject(TKvTransaction& AConnection, TPrimaryKey AId, TDataObjectClass AClass);
std::unique_ptr<TBaseDataObject> GetDataObject(TKvTransaction& AConnection, TPrimaryKey AId, TDataObjectClass AClass,
                                               std::string_view APrefix = {}, TDataObjectClass AHostClass = nullptr);
// Failures raise (an empty answer would report a failure as no rows); a cancelled ACallBack
// stops the reading at the next row. ALimit > 0 reads at most that many rows.
std::vector<std::unique_ptr<TBaseDataObject>> GetDataObjectByCondition(TKvTransaction& AConnection,
                                                                       TDataObjectClass AClass,
                                                                       std::string_view ACondition,
                                                                       const TKvCallback* ACallBack = nullptr,
                                                                       std::size_t ALimit = 0);
void ReaderToObject(TKvTransaction& AConnection, TKvReader& AReader, const TCachedClassInfo& AInfo, bool WithSelfLists,
                    TBaseDataObject* AObject);
void ProcessAgregations(TKvTransaction& AConnection, TBaseDataObject* AOwner, const TRttiProperty* AListProperty,
                        bool DeleteMissing);
void DeleteAgregations(TKvTransaction& AConnection, TBaseDataObject* AOwner, const TRttiProperty* AListProperty);
// The item property that holds the owner's key (null when there is none).
const TRttiProperty* FindLinkProperty(const TRttiProperty* AListProperty, TDataObjectClass AOwnerClass,
                                      TDataObjectClass AItemClass);

// ---- queries ----
int GetCount(TKvTransaction& AConnection, TDataObjectClass AClass, std::string_view ACondition);
std::unique_ptr<TKvReader> GetNestedTree(TKvTransaction& AConnection, TDataObjectClass AClass,
                                         std::string_view ACondition);
TPrimaryKey Novocodigo(TKvTransaction& AConnection, const std::string& ATableName);
std::string GetPrimaryKey(TKvTransaction& AConnection, const std::string& ATableName);
int GetFieldLength(TKvTransaction& AConnection, const std::string& ATableName, const std::string& AFieldName);

// A value read from one column: empty, text, integer, real, date-time (days), boolean.
struct TDateTimeValue { double Days = 0; bool operator==(const TDateTimeValue&) const = default; };
using TFieldValue = std::variant<std::monostate, std::string, int64_t, double, TDateTimeValue, bool>;
void GetValueFromField(TKvTransaction& AConnection, TPrimaryKey AId, const std::string& ATableName,
                       TFieldValue& AValue, const std::string& AFieldName);
bool GetValueFromField2(TKvTransaction& AConnection, TPrimaryKey AId, const std::string& ATableName,
                        TFieldValue& AValue, const std::string& AFieldName);
// ACondition is SQL written by the calling server code, never by a client.
void GetValueFromFieldByCondition(TKvTransaction& AConnection, const std::string& ATableName,
                                  const std::string& ACondition, TFieldValue& AValue, const std::string& AFieldName);

bool TableExists(TKvTransaction& AConnection, const std::string& ATableName);
bool ColumnExists(TKvTransaction& AConnection, const std::string& ATableName, const std::string& AColumnName);
bool IndexExists(TKvTransaction& AConnection, const std::string& AName);
bool GeneratorExists(TKvTransaction& AConnection, const std::string& AName);
bool TriggerExists(TKvTransaction& AConnection, const std::string& AName);
bool StoredProcedureExists(TKvTransaction& AConnection, const std::string& AName);
bool UDFMethodExists(TKvTransaction& AConnection, const std::string& AName);
void CheckTableExist(TKvTransaction& AConnection, const std::string& ATableName);

std::unique_ptr<TKvReader> GetReader(TKvTransaction& AConnection, const std::string& ASQL);
void ExecuteSqlCmd(TKvTransaction& AConnection, const std::string& ASQL);
void ExecuteSqlCmd(TKvTransaction& AConnection, const std::vector<std::string>& AList);

std::unique_ptr<TKvTransaction> StartTransaction(TSQLConnection& AConnection);
// For work that only reads: nothing of it is forced to disk at start or commit.
std::unique_ptr<TKvTransaction> StartReadTransaction(TSQLConnection& AConnection);
void CommitTransaction(std::unique_ptr<TKvTransaction>& ATransaction);
void RollbackTransaction(std::unique_ptr<TKvTransaction>& ATransaction);

// ---- blobs ----
// Only blob properties; a missing record is an error. No stream empties the column.
void SetBlobData(TSQLConnection& AConnection, TPrimaryKey AId, std::string_view APropertyName,
                 const TMemoryStream* AStream, TDataObjectClass AClass);
std::unique_ptr<TMemoryStream> GetBlobData(TKvTransaction& AConnection, TPrimaryKey AId,
                                           std::string_view APropertyName, TDataObjectClass AClass);
void CopyStreamToStream(const TMemoryStream& ASource, size_t APosition, TMemoryStream& ADest);

// ---- small helpers ----
std::string IdArrayToStr(const std::vector<TPrimaryKey>& AIds, char ADelimiter);
// 0 for a unique-constraint violation, -1 otherwise.
int GetCodeException(const std::exception& E);

} // namespace kv
