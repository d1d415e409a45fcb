/*
 * Each function wraps one generic server method. It builds a TServerProxy from the caller's
 * context under the method's name, adds the parameters in the order the server reads them, runs
 * ExecuteMethod and converts the TMethodResult to its own return type. Methods that name a
 * data-object class send that class name first. Failures raised by ExecuteMethod pass through
 * uncaught, so the functions returning void report success only by returning.
 */
#include "proxy/ProxyMethods.hpp"

#include "remote/RpcBase64.hpp"

namespace kv::proxymethods {

TPrimaryKey Insert(const TProxyContext& ctx, const TBaseDataObject* Obj) {
    TServerProxy p(ctx, "Insert");
    p.AddParam(Obj);
    return p.ExecuteMethod().AsInteger();
}

std::unique_ptr<TBaseDataObject> Get(const TProxyContext& ctx, TPrimaryKey ID, TDataObjectClass DataObjectClass) {
    TServerProxy p(ctx, "Get");
    p.AddParam(DataObjectClass->ClassName());
    p.AddParam(ID);
    // A server answer of null gives the caller an empty pointer rather than an exception, so
    // callers must check it.
    return p.ExecuteMethod().AsObject(DataObjectClass);
}

void Update(const TProxyContext& ctx, const TBaseDataObject* Obj) {
    TServerProxy p(ctx, "Update");
    p.AddParam(Obj);
    // The answer is discarded; the update counts as done when no exception was raised.
    p.ExecuteMethod();
}

void Delete(const TProxyContext& ctx, TPrimaryKey ID, TDataObjectClass DataObjectClass) {
    TServerProxy p(ctx, "Delete");
    p.AddParam(DataObjectClass->ClassName());
    p.AddParam(ID);
    p.ExecuteMethod();
}

TDataObjectArray GetByCondition(const TProxyContext& ctx, TDataObjectClass ADataClass, const std::string& ACondition) {
    TServerProxy p(ctx, "GetByCondition");
    p.AddParam(ADataClass->ClassName());
    p.AddParam(ACondition);
    return p.ExecuteMethod().AsObjectArray(ADataClass);
}

int GetCount(const TProxyContext& ctx, TDataObjectClass ADataClass, const std::string& ACondition) {
    TServerProxy p(ctx, "GetCount");
    p.AddParam(ADataClass->ClassName());
    p.AddParam(ACondition);
    return p.ExecuteMethod().AsInteger();
}

void DeleteArray(const TProxyContext& ctx, const std::vector<TPrimaryKey>& IdArray, TDataObjectClass DataObjectClass) {
    TServerProxy p(ctx, "DeleteArray");
    p.AddParam(DataObjectClass->ClassName());
    // The whole key list goes as one parameter, so the server gets a single call however many keys
    // there are.
    p.AddParam(IdArray);
    p.ExecuteMethod();
}

void Validate(const TProxyContext& ctx, const TBaseDataObject* Obj) {
    TServerProxy p(ctx, "Validate");
    p.AddParam(Obj);
    p.ExecuteMethod();
}

std::string GetStrList(const TProxyContext& ctx, TDataObjectClass ADataClass, const std::string& AProperties,
                       const std::string& ACondition) {
    TServerProxy p(ctx, "GetStrList");
    p.AddParam(ADataClass->ClassName());
    p.AddParam(AProperties);
    p.AddParam(ACondition);
    return p.ExecuteMethod().AsString();
}

void GetBlobData(const TProxyContext& ctx, TPrimaryKey ID, const std::string& APropertyName, TMemoryStream& Stream,
                 TDataObjectClass ADataClass) {
    TServerProxy p(ctx, "GetBlobData");
    p.AddParam(ADataClass->ClassName());
    p.AddParam(ID);
    p.AddParam(APropertyName);
    // When the decoded bytes are empty, the stream keeps its old contents; otherwise they replace
    // Stream.Data whole rather than being appended.
    std::string bytes = RpcBase64Decode(p.ExecuteMethod().AsString());
    if (!bytes.empty()) Stream.Data = std::move(bytes);
}

// A temporary proxy is enough here because the method takes no parameters.
int GetServerMode(const TProxyContext& ctx) { return TServerProxy(ctx, "GetServerMode").ExecuteMethod().AsInteger(); }

void SetCurrentDataBase(const TProxyContext& ctx, const std::string& DataBase) {
    TServerProxy p(ctx, "SetCurrentDataBase");
    p.AddParam(DataBase);
    p.ExecuteMethod();
}

std::string GetCurrentDataBase(const TProxyContext& ctx) {
    return TServerProxy(ctx, "GetCurrentDataBase").ExecuteMethod().AsString();
}

void SetBlobData(const TProxyContext& ctx, TPrimaryKey ID, const std::string& APropertyName, const TMemoryStream* AStream,
                 TDataObjectClass ADataClass) {
    TServerProxy p(ctx, "SetBlobData");
    p.AddParam(ADataClass->ClassName());
    p.AddParam(ID);
    p.AddParam(APropertyName);
    // The stream goes last, after the class, key and property name that locate the blob.
    p.AddParam(AStream);
    p.ExecuteMethod();
}

} // namespace kv::proxymethods
