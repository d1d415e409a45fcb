#pragma once
// The eleven data operations that module code calls the same way next to the
// database (the generic DAO) and through a remote server (the client adapter).
#include <memory>
#include <string>
#include <vector>

#include "dataobjects/BaseDataObject.hpp"

namespace kv {

using TDataObjectArray = std::vector<std::unique_ptr<TBaseDataObject>>;

class IAbstractServerMethods {
public:
    virtual ~IAbstractServerMethods() = default;
    virtual TPrimaryKey Insert(TBaseDataObject* Obj) = 0;
    // None when there is no record of that key; the caller owns the result.
    virtual std::unique_ptr<TBaseDataObject> Get(TPrimaryKey Id, TDataObjectClass Dataobjectclass) = 0;
    virtual void Update(TBaseDataObject* Obj) = 0;
    virtual void Delete(TPrimaryKey Id, TDataObjectClass Dataobjectclass) = 0;
    virtual TDataObjectArray GetByCondition(TDataObjectClass ADataClass, const std::string& ACondition) = 0;
    virtual int GetCount(TDataObjectClass ADataClass, const std::string& ACondition) = 0;
    virtual void DeleteArray(const std::vector<TPrimaryKey>& IdArray, TDataObjectClass Dataobjectclass) = 0;
    virtual void Validate(TBaseDataObject* Obj) = 0;
    virtual std::string GetStrList(TDataObjectClass ADataClass, const std::string& AProperties,
                                   const std::string& ACondition) = 0;
    virtual std::unique_ptr<TMemoryStream> GetBlobData(TPrimaryKey Id, const std::string& APropertyName,
                                                       TDataObjectClass ADataClass) = 0;
    virtual void SetBlobData(TPrimaryKey Id, const std::string& APropertyName, TDataObjectClass ADataClass,
                             const TMemoryStream* AStream) = 0;
};

} // namespace kv
