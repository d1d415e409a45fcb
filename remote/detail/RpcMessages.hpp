#pragma once
// Internal to KvRemote: the JSON-RPC 2.0 messages both ends write.
#include <boost/json.hpp>

#include <string>
#include <string_view>

namespace kv::rpcmsg {

namespace json = boost::json;

inline std::string Request(const json::value& Id, std::string_view Method, const json::value& Params) {
    return json::serialize(json::object{{"jsonrpc", "2.0"}, {"id", Id}, {"method", Method}, {"params", Params}});
}

inline std::string Notification(std::string_view Method, const json::value& Params) {
    return json::serialize(json::object{{"jsonrpc", "2.0"}, {"method", Method}, {"params", Params}});
}

inline std::string Result(const json::value& Id, const json::value& Result) {
    return json::serialize(json::object{{"jsonrpc", "2.0"}, {"id", Id}, {"result", Result}});
}

inline std::string Error(const json::value& Id, int Code, std::string_view Message) {
    return json::serialize(
        json::object{{"jsonrpc", "2.0"}, {"id", Id}, {"error", json::object{{"code", Code}, {"message", Message}}}});
}

// A text member, or empty when it is missing or not text.
inline std::string Text(const json::object& Obj, std::string_view Key) {
    auto* v = Obj.if_contains(Key);
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

} // namespace kv::rpcmsg
