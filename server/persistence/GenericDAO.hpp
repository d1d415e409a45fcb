#pragma once
// The data access object of server modules: every write in a transaction of
// its own, audit stamps on user-stamped objects, progress of long deletions
// to the remote caller, and the database's foreign-key refusals in Portuguese.
// Reads of many rows and DeleteArray stop at the next row or key once the
// callback's call is cancelled.
#include <memory>
#include <string>

#include "dataobjects/AbstractServerMethods.hpp"
#include "persistence/KvServerUtils.hpp"

namespace kv {

// Reads and writes object graphs on its connection: used by one thread at a time, as the
// connection is.
class TGenericDAO : public IAbstractServerMethods {
public:
    explicit TGenericDAO(TSQLConnection* ASQLConnection) : FSQLConnection(ASQLConnection) {}
    ~TGenericDAO() override = default;
    virtual std::string ClassName() const { return "TGenericDAO"; }

    TPrimaryKey Insert(TBaseDataObject* Obj) override;
    std::unique_ptr<TBaseDataObject> Get(TPrimaryKey Id, TDataObjectClass Dataobjectclass) override;
    void Update(TBaseDataObject* Obj) override;
    void Delete(TPrimaryKey Id, TDataObjectClass Dataobjectclass) override;
    TDataObjectArray GetByCondition(TDataObjectClass ADataClass, const std::string& ACondition) override;
    // At most AMaxRows + 1 objects (0: all): one more than the cap tells the caller it was passed.
    TDataObjectArray GetByCondition(TDataObjectClass ADataClass, const std::string& ACondition, std::size_t AMaxRows);
    int GetCount(TDataObjectClass ADataClass, const std::string& ACondition) override;
    // One transaction for the array, one savepoint per key: a key that cannot
    // be deleted keeps its record and its children.
    void DeleteArray(const std::vector<TPrimaryKey>& IdArray, TDataObjectClass Dataobjectclass) override;
    std::string GetStrList(TDataObjectClass ADataClass, const std::string& AProperties,
                           const std::string& ACondition) override;
    void Validate(TBaseDataObject*) override {}
    std::unique_ptr<TMemoryStream> GetBlobData(TPrimaryKey Id, const std::string& APropertyName,
                                               TDataObjectClass ADataClass) override;
    void SetBlobData(TPrimaryKey Id, const std::string& APropertyName, TDataObjectClass ADataClass,
                     const TMemoryStream* AStream) override;

    // Neighbouring key for record navigation: 0 first, 1 previous, 2 next, 3 last.
    TPrimaryKey GetNextID(TPrimaryKey CurrentID, TDataObjectClass ADataClass, int Tipo, const std::string& ACondition);
    // AFieldName and ATablename come from server code, never from a client.
    std::string GetString(const std::string& AFieldName, const std::string& ATablename, int Id);
    // The callback of the current call; the DAO does not own it.
    void SetCallBack(const TKvCallback* ACallback) { FCallBack = ACallback; }

    TSQLConnection* SQLConnection() const { return FSQLConnection; }
    void SetSQLConnection(TSQLConnection* AConnection) { FSQLConnection = AConnection; }
    TSQLConnection& Connection() const;
    const TUser* User() const { return FUser; }
    void SetUser(const TUser* AUser) { FUser = AUser; }
    const std::string& CustomerID() const { return FCustomerID; }
    void SetCustomerID(std::string v) { FCustomerID = std::move(v); }
    const std::string& CustomerPwd() const { return FCustomerPwd; }
    void SetCustomerPwd(std::string v) { FCustomerPwd = std::move(v); }
    const std::string& UpdTableName() const { return FUpdTableName; }
    void SetUpdTableName(std::string v) { FUpdTableName = std::move(v); }
    TDataObjectClass DataClass() const { return FDataClass; }
    void SetDataClass(TDataObjectClass v) { FDataClass = v; }
    const std::string& TableName() const { return FTableName; }
    void SetTableName(std::string v) { FTableName = std::move(v); }

protected:
    std::unique_ptr<TKvTransaction> StartTransaction();
    std::unique_ptr<TKvTransaction> StartReadTransaction();
    void Commit(std::unique_ptr<TKvTransaction>& ATransaction);
    void RollBack(std::unique_ptr<TKvTransaction>& ATransaction);
    // One statement in a transaction of its own.
    void ExecCmd(const std::string& ASQL);
    void InsertObjectUser(TBaseDataObject* Obj) const;
    void UpdateObjectUser(TBaseDataObject* Obj) const;
    void SetWaitTitle(const std::string& AText) const { kv::SetWaitTitle(FCallBack, AText); }
    void GoWaitPos(int AValue) const { kv::GoWaitPos(FCallBack, AValue); }
    void SetWaitCount(int AValue) const { kv::SetWaitCount(FCallBack, AValue); }

    std::string FUpdTableName;
    std::string FCustomerID;
    TSQLConnection* FSQLConnection;
    std::string FCustomerPwd;
    const TKvCallback* FCallBack = nullptr;
    TDataObjectClass FDataClass = nullptr;
    std::string FTableName;
    std::string FPrimaryKeyName;
    const TUser* FUser = nullptr;
};

} // namespace kv
