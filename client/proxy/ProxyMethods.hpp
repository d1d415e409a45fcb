#pragma once
// One function per generic remote method of a server module, each a single proxy call made from
// the given context. The class name sent is the data-object class's own.
#include <memory>
#include <string>
#include <vector>

#include "proxy/ProxyClasses.hpp"

namespace kv::proxymethods {

TPrimaryKey Insert(const TProxyContext& ctx, const TBaseDataObject* Obj);
std::unique_ptr<TBaseDataObject> Get(const TProxyContext& ctx, TPrimaryKey ID, TDataObjectClass DataObjectClass);
void Update(const TProxyContext& ctx, const TBaseDataObject* Obj);
void Delete(const TProxyContext& ctx, TPrimaryKey ID, TDataObjectClass DataObjectClass);
TDataObjectArray GetByCondition(const TProxyContext& ctx, TDataObjectClass ADataClass, const std::string& ACondition);
int GetCount(const TProxyContext& ctx, TDataObjectClass ADataClass, const std::string& ACondition);
void DeleteArray(const TProxyContext& ctx, const std::vector<TPrimaryKey>& IdArray, TDataObjectClass DataObjectClass);
void Validate(const TProxyContext& ctx, const TBaseDataObject* Obj);
std::string GetStrList(const TProxyContext& ctx, TDataObjectClass ADataClass, const std::string& AProperties,
                       const std::string& ACondition);
// The blob's bytes into Stream, rewound; an empty blob leaves Stream unchanged.
void GetBlobData(const TProxyContext& ctx, TPrimaryKey ID, const std::string& APropertyName, TMemoryStream& Stream,
                 TDataObjectClass ADataClass);
int GetServerMode(const TProxyContext& ctx);
void SetCurrentDataBase(const TProxyContext& ctx, const std::string& DataBase);
std::string GetCurrentDataBase(const TProxyContext& ctx);
// No stream sends an empty one.
void SetBlobData(const TProxyContext& ctx, TPrimaryKey ID, const std::string& APropertyName, const TMemoryStream* AStream,
                 TDataObjectClass ADataClass);

} // namespace kv::proxymethods
