#include "persistence/WaitMessages.hpp"

#include <boost/json.hpp>

#include "dataobjects/KvException.hpp"
#include "dataobjects/SerializerJson.hpp"

namespace kv {

namespace {

// The command in the marshalled JSON form of objects: type, id and fields.
boost::json::value CommandJson(const char* type, const char* field, boost::json::value v) {
    boost::json::object fields;
    fields[field] = std::move(v);
    return boost::json::object{{"type", std::string("ClassesIstrel.") + type}, {"id", 1}, {"fields", std::move(fields)}};
}

void Send(const TKvCallback* cb, const boost::json::value& cmd) {
    boost::json::value answer = cb->Execute(cmd);
    if (answer.is_bool() && answer.get_bool()) throw EAbort();
}

} // namespace

void SetWaitTitle(const TKvCallback* ACallback, const std::string& ATitle) {
    if (ACallback) Send(ACallback, CommandJson("TWaitScreenCommandTitle", "FTitle", boost::json::string(ATitle)));
}

void SetWaitSubTitle(const TKvCallback* ACallback, const std::string& AText) {
    if (ACallback) Send(ACallback, CommandJson("TWaitScreenCommandJob", "FJob", boost::json::string(AText)));
}

void GoWaitPos(const TKvCallback* ACallback, int APos) {
    if (ACallback) Send(ACallback, CommandJson("TWaitScreenCommandGo", "FValue", APos));
}

void SetWaitCount(const TKvCallback*, int) {}

void CheckCancelled(const TKvCallback* ACallback) {
    if (ACallback && ACallback->Cancelled()) throw EAbort("Operação cancelada");
}

std::unique_ptr<TBaseDataObject> JSONToDataObject(const boost::json::value& AValue) {
    if (AValue.is_null()) return nullptr;
    return UnmarshalDataObject(AValue, &TBaseDataObject::StaticClass());
}

} // namespace kv
