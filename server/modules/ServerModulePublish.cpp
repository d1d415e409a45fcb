// The server module's published methods: arguments checked, then the module's method called.
#include <boost/json.hpp>

#include "remote/RpcBase64.hpp"
#include "remote/RpcMethods.hpp"
#include "remote/RpcProtocol.hpp"
#include "modules/CustomServerModule.hpp"

namespace kv {

namespace json = boost::json;

namespace {

[[noreturn]] void BadParams(const std::string& AMethod) {
    throw ERpcError(rpcInvalidParams, "Parâmetros inválidos para " + AMethod);
}

const json::value& Arg(const json::value& P, std::size_t I, const std::string& AMethod) {
    if (!P.is_array() || P.as_array().size() <= I) BadParams(AMethod);
    return P.as_array()[I];
}

std::string StrArg(const json::value& P, std::size_t I, const std::string& AMethod) {
    const auto& v = Arg(P, I, AMethod);
    if (v.is_null()) return {};
    if (!v.is_string()) BadParams(AMethod);
    return std::string(v.as_string());
}

std::int64_t IntArg(const json::value& P, std::size_t I, const std::string& AMethod) {
    const auto& v = Arg(P, I, AMethod);
    if (v.is_int64()) return v.as_int64();
    if (v.is_uint64() && v.as_uint64() <= uint64_t(INT64_MAX)) return std::int64_t(v.as_uint64());
    BadParams(AMethod);
}

// A record key: a whole number within the key's 32 bits.
TPrimaryKey KeyArg(const json::value& P, std::size_t I, const std::string& AMethod) {
    std::int64_t v = IntArg(P, I, AMethod);
    if (v < INT32_MIN || v > INT32_MAX) BadParams(AMethod);
    return TPrimaryKey(int32_t(v));
}

} // namespace

// ---- publication ----

void TKvCustomServerModule::Publish(TRpcMethodTable& T, const std::string& S) {
    auto add = [&](const char* Name, std::function<json::value(const json::value&, TRpcCall&, const std::string&)> Fn) {
        std::string full = S + "." + Name;
        T.Add(full, [this, Fn = std::move(Fn), full](const json::value& P, TRpcCall& C) {
            C.OnCancel([this] { CancelStatement(); });
            return Fn(P, C, full);
        });
    };
    add("Insert", [this](auto& P, auto& C, auto& M) -> json::value {
        auto cb = C.AsKvCallback();
        return std::int64_t(Insert(Arg(P, 0, M), &cb).Value);
    });
    add("Get", [this](auto& P, auto&, auto& M) { return Get(StrArg(P, 0, M), KeyArg(P, 1, M)); });
    add("Update", [this](auto& P, auto& C, auto& M) -> json::value {
        auto cb = C.AsKvCallback();
        Update(Arg(P, 0, M), &cb);
        return nullptr;
    });
    add("Delete", [this](auto& P, auto& C, auto& M) -> json::value {
        auto cb = C.AsKvCallback();
        Delete(StrArg(P, 0, M), KeyArg(P, 1, M), &cb);
        return nullptr;
    });
    add("GetByCondition", [this](auto& P, auto& C, auto& M) {
        auto cb = C.AsKvCallback();
        return GetByCondition(StrArg(P, 0, M), StrArg(P, 1, M), &cb);
    });
    add("GetCount", [this](auto& P, auto&, auto& M) -> json::value { return GetCount(StrArg(P, 0, M), StrArg(P, 1, M)); });
    add("DeleteArray", [this](auto& P, auto& C, auto& M) -> json::value {
        auto cb = C.AsKvCallback();
        DeleteArray(StrArg(P, 0, M), Arg(P, 1, M), &cb);
        return nullptr;
    });
    add("Validate", [this](auto& P, auto&, auto& M) -> json::value {
        Validate(Arg(P, 0, M));
        return nullptr;
    });
    add("GetStrList", [this](auto& P, auto& C, auto& M) -> json::value {
        auto cb = C.AsKvCallback();
        return json::value(GetStrList(StrArg(P, 0, M), StrArg(P, 1, M), StrArg(P, 2, M), &cb));
    });
    add("GetRows", [this](auto& P, auto& C, auto& M) {
        auto cb = C.AsKvCallback();
        // The key to continue after is optional.
        std::int64_t after = P.is_array() && P.as_array().size() > 6 ? IntArg(P, 6, M) : -1;
        return GetRows(StrArg(P, 0, M), StrArg(P, 1, M), StrArg(P, 2, M), StrArg(P, 3, M), IntArg(P, 4, M),
                       IntArg(P, 5, M), after, &cb);
    });
    add("GetBlobData", [this](auto& P, auto&, auto& M) -> json::value {
        return json::value(RpcBase64Encode(GetBlobData(StrArg(P, 0, M), KeyArg(P, 1, M), StrArg(P, 2, M))));
    });
    add("SetBlobData", [this](auto& P, auto&, auto& M) -> json::value {
        SetBlobData(StrArg(P, 0, M), KeyArg(P, 1, M), StrArg(P, 2, M), RpcBase64Decode(StrArg(P, 3, M)));
        return nullptr;
    });
    add("GetServerMode", [this](auto&, auto&, auto&) -> json::value { return GetServerMode(); });
    add("GetNextID", [this](auto& P, auto&, auto& M) -> json::value {
        return std::int64_t(GetNextID(KeyArg(P, 0, M), StrArg(P, 1, M), int(IntArg(P, 2, M)), StrArg(P, 3, M)).Value);
    });
    add("Release", [this](auto&, auto&, auto&) -> json::value {
        Release();
        return nullptr;
    });
    add("SetCurrentDataBase", [this](auto& P, auto&, auto& M) -> json::value {
        SetCurrentDataBase(StrArg(P, 0, M));
        return nullptr;
    });
    add("GetCurrentDataBase", [this](auto&, auto&, auto&) -> json::value { return json::value(GetCurrentDataBase()); });
    add("ChangePassword", [this](auto& P, auto&, auto& M) -> json::value {
        ChangePassword(KeyArg(P, 0, M), StrArg(P, 1, M), StrArg(P, 2, M));
        return nullptr;
    });
}

} // namespace kv
