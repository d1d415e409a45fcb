#pragma once
// The protocol's description (rpc.discover): an OpenRPC 1.2 document of what one session may
// call, with the error codes of the protocol and the schemas of the data-object classes.
#include <string_view>

#include "remote/RpcMethods.hpp"

namespace boost::json { class object; }

namespace kv {

inline constexpr std::string_view kRpcDiscoverMethod = "rpc.discover";

// Parameter and result schemas the published methods share (JSON text for TRpcMethodDoc).
namespace rpcschema {
inline constexpr const char* Text = R"({"type":"string"})";
inline constexpr const char* TextOrNull = R"({"type":["string","null"]})";
inline constexpr const char* Integer = R"({"type":"integer"})";
inline constexpr const char* Boolean = R"({"type":"boolean"})";
inline constexpr const char* Null = R"({"type":"null"})";
inline constexpr const char* Base64 = R"({"type":"string","contentEncoding":"base64"})";
inline constexpr const char* Key = R"({"$ref":"#/components/schemas/Key"})";
inline constexpr const char* KeyList = R"({"type":"array","items":{"$ref":"#/components/schemas/Key"}})";
inline constexpr const char* DataObject = R"({"$ref":"#/components/schemas/DataObject"})";
inline constexpr const char* DataObjectOrNull =
    R"({"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/DataObject"}]})";
inline constexpr const char* DataObjectList = R"({"type":"array","items":{"$ref":"#/components/schemas/DataObject"}})";
} // namespace rpcschema

// rpc.discover itself, for the table that publishes it.
KV_REMOTE_API extern const TRpcMethodDoc kRpcDiscoverDoc;

// Every method of ATable by the name it is published under, in name order; a method published
// without a TRpcMethodDoc has no parameters described.
KV_REMOTE_API boost::json::object RpcDiscoverDocument(const TRpcMethodTable& ATable, std::string_view ATitle,
                                                      std::string_view AVersion);

} // namespace kv
