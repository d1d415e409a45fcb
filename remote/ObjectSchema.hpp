#pragma once
// JSON Schema of the data-object classes as their JSON form travels in remote calls:
// {"type": "<unit>.<class>", "id": n, "fields": {...}}, fields in the order the form writes
// them, nested objects and list items by reference to their own class's schema.
#include <string>
#include <string_view>

#include "remote/RemoteApi.hpp"

namespace boost::json { class object; }

namespace kv {

class TClassInfo;

// Where the schemas sit in a description document; nested classes refer to it.
inline constexpr std::string_view kSchemaRefPrefix = "#/components/schemas/";

// The schema of one data-object class. The users' password is write-only: it is sent to set
// it and never comes back.
KV_REMOTE_API boost::json::object DataObjectSchema(const TClassInfo& AClass);

// Every registered data-object class by qualified name, plus "DataObject" (any of them),
// "ObjectRef" (the reference form of an object met again) and "Key" (a record key).
KV_REMOTE_API boost::json::object DataObjectSchemas();

} // namespace kv
