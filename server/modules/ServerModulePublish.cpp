// The server module's published methods: arguments checked, then the module's method called.
#include <boost/json.hpp>

#include "remote/RpcBase64.hpp"
#include "remote/RpcDiscover.hpp"
#include "remote/RpcMethods.hpp"
#include "remote/RpcProtocol.hpp"
#include "modules/CustomServerModule.hpp"

namespace kv {

namespace json = boost::json;

namespace {

// Every argument refusal raises rpcInvalidParams with the full published name, such as
// "Server.Get", which add passes in as AMethod.
[[noreturn]] void BadParams(const std::string& AMethod) {
    throw ERpcError(rpcInvalidParams, "Parâmetros inválidos para " + AMethod);
}

// Arguments are positional only: a params object, a params value that is no array, or an array
// shorter than I+1 is refused.
const json::value& Arg(const json::value& P, std::size_t I, const std::string& AMethod) {
    if (!P.is_array() || P.as_array().size() <= I) BadParams(AMethod);
    return P.as_array()[I];
}

// JSON null reads as an empty string, which is how the TextOrNull parameters accept null; numbers,
// booleans, arrays and objects are refused.
std::string StrArg(const json::value& P, std::size_t I, const std::string& AMethod) {
    const auto& v = Arg(P, I, AMethod);
    if (v.is_null()) return {};
    if (!v.is_string()) BadParams(AMethod);
    return std::string(v.as_string());
}

// Only whole JSON numbers pass: an unsigned one above INT64_MAX, a double such as 1.0, a numeric
// string or null is refused.
std::int64_t IntArg(const json::value& P, std::size_t I, const std::string& AMethod) {
    const auto& v = Arg(P, I, AMethod);
    if (v.is_int64()) return v.as_int64();
    if (v.is_uint64() && v.as_uint64() <= uint64_t(INT64_MAX)) return std::int64_t(v.as_uint64());
    BadParams(AMethod);
}

// A record key: a whole number within the key's 32 bits.
TPrimaryKey KeyArg(const json::value& P, std::size_t I, const std::string& AMethod) {
    std::int64_t v = IntArg(P, I, AMethod);
    // For example 4294967296 passes IntArg but fails here, while -1 fits the 32 bits and is passed
    // on as a key.
    if (v < INT32_MIN || v > INT32_MAX) BadParams(AMethod);
    return TPrimaryKey(int32_t(v));
}

namespace sc = rpcschema;

// The published methods as rpc.discover describes them.
const TRpcMethodDoc kInsert{{{"Obj", sc::DataObject}}, sc::Key, "Grava um objeto novo; a chave que recebeu"};
// Each description sits at namespace scope, so the address add hands to T.Add stays valid for the
// life of the process.
const TRpcMethodDoc kGet{{{"AClassName", sc::TextOrNull}, {"id", sc::Key}}, sc::DataObjectOrNull, "O objeto da chave, ou null"};
const TRpcMethodDoc kUpdate{{{"Obj", sc::DataObject}}, sc::Null, "Grava as alterações de um objeto"};
const TRpcMethodDoc kDelete{{{"AClassName", sc::TextOrNull}, {"id", sc::Key}}, sc::Null, "Exclui o objeto da chave"};
const TRpcMethodDoc kGetByCondition{{{"AClassName", sc::TextOrNull}, {"ACondition", sc::TextOrNull}},
                                    sc::DataObjectList, "Os objetos que atendem a condição"};
const TRpcMethodDoc kGetCount{{{"AClassName", sc::TextOrNull}, {"ACondition", sc::TextOrNull}}, sc::Integer,
                              "Quantos objetos atendem a condição"};
const TRpcMethodDoc kDeleteArray{{{"AClassName", sc::TextOrNull}, {"jArray", sc::KeyList}}, sc::Null,
                                 "Exclui os objetos das chaves"};
const TRpcMethodDoc kValidate{{{"Obj", sc::DataObject}}, sc::Null, "Valida um objeto sem gravá-lo"};
const TRpcMethodDoc kGetStrList{{{"AClassName", sc::TextOrNull}, {"AProperties", sc::TextOrNull}, {"ACondition", sc::TextOrNull}},
                                sc::Text, "Os valores das propriedades dos objetos que atendem a condição"};
// The schemas state offset at least 0 and limit at least 1 but not kMaxRowsPerPage, which GetRows
// checks itself; AAfterKey is the one entry with a third value, and its handler reads it only when
// present.
const TRpcMethodDoc kGetRows{
    {{"AClassName", sc::TextOrNull},
     {"AProperties", sc::TextOrNull},
     {"ACondition", sc::TextOrNull},
     {"AOrderBy", sc::TextOrNull},
     {"AOffset", R"({"type":"integer","minimum":0})"},
     {"ALimit", R"({"type":"integer","minimum":1})"},
     {"AAfterKey", sc::Key, false}},
    R"({"type":"object","properties":{"columns":{"type":"array"},"rows":{"type":"array"},"total":{"type":"integer"}},"required":["columns","rows"]})",
    "Uma página de linhas de uma classe para listas: colunas, linhas (a chave primeiro) e, na primeira página, o total"};
const TRpcMethodDoc kGetBlobData{{{"AClassName", sc::TextOrNull}, {"id", sc::Key}, {"APropertyName", sc::TextOrNull}},
                                 sc::Base64, "O conteúdo de um blob"};
const TRpcMethodDoc kSetBlobData{
    {{"AClassName", sc::TextOrNull}, {"id", sc::Key}, {"APropertyName", sc::TextOrNull}, {"AStream", sc::Base64}},
    sc::Null, "Grava o conteúdo de um blob"};
// GetServerMode, Release and the two database methods are published without a description text.
const TRpcMethodDoc kGetServerMode{{}, sc::Integer};
const TRpcMethodDoc kGetNextID{{{"currentID", sc::Key}, {"AClassName", sc::TextOrNull}, {"ATipoNext", sc::Integer},
                                {"ACondition", sc::TextOrNull}},
                               sc::Key, "A chave seguinte ou anterior na ordem das chaves"};
const TRpcMethodDoc kRelease{{}, sc::Null};
const TRpcMethodDoc kSetCurrentDataBase{{{"DataBaseName", sc::TextOrNull}}, sc::Null};
const TRpcMethodDoc kGetCurrentDataBase{{}, sc::Text};
const TRpcMethodDoc kChangePassword{{{"AUserId", sc::Key}, {"AOldPassword", sc::TextOrNull}, {"ANewPassword", sc::TextOrNull}},
                                    sc::Null, "Troca a senha de um usuário"};

} // namespace

// ---- publication ----

void TKvCustomServerModule::Publish(TRpcMethodTable& T, const std::string& S) {
    // Wraps each handler so it is registered as "<S>.<Name>" and receives that full name for its
    // error messages.
    auto add = [&](const char* Name, const TRpcMethodDoc& Doc,
                   std::function<json::value(const json::value&, TRpcCall&, const std::string&)> Fn) {
        std::string full = S + "." + Name;
        // The registered closure holds this, so the module has to stay alive as long as the table
        // can dispatch to it.
        T.Add(
            full,
            [this, Fn = std::move(Fn), full](const json::value& P, TRpcCall& C) {
                // The cancel hook is set before the handler runs, so a cancel arriving at any
                // point of the call reaches CancelStatement and fails the statement the module's
                // connection is running.
                C.OnCancel([this] { CancelStatement(); });
                return Fn(P, C, full);
            },
            &Doc);
    };
    add("Insert", kInsert, [this](auto& P, auto& C, auto& M) -> json::value {
        // The callback lives on this frame and its address is valid only for the call; the new
        // key's Value goes back as a JSON integer.
        auto cb = C.AsKvCallback();
        return std::int64_t(Insert(Arg(P, 0, M), &cb).Value);
    });
    add("Get", kGet, [this](auto& P, auto&, auto& M) { return Get(StrArg(P, 0, M), KeyArg(P, 1, M)); });
    add("Update", kUpdate, [this](auto& P, auto& C, auto& M) -> json::value {
        auto cb = C.AsKvCallback();
        Update(Arg(P, 0, M), &cb);
        return nullptr;
    });
    add("Delete", kDelete, [this](auto& P, auto& C, auto& M) -> json::value {
        auto cb = C.AsKvCallback();
        Delete(StrArg(P, 0, M), KeyArg(P, 1, M), &cb);
        return nullptr;
    });
    add("GetByCondition", kGetByCondition, [this](auto& P, auto& C, auto& M) {
        auto cb = C.AsKvCallback();
        return GetByCondition(StrArg(P, 0, M), StrArg(P, 1, M), &cb);
    });
    // The explicit json::value return turns GetCount's int into a JSON integer; Get and
    // GetByCondition already return JSON.
    add("GetCount", kGetCount, [this](auto& P, auto&, auto& M) -> json::value { return GetCount(StrArg(P, 0, M), StrArg(P, 1, M)); });
    add("DeleteArray", kDeleteArray, [this](auto& P, auto& C, auto& M) -> json::value {
        auto cb = C.AsKvCallback();
        DeleteArray(StrArg(P, 0, M), Arg(P, 1, M), &cb);
        return nullptr;
    });
    add("Validate", kValidate, [this](auto& P, auto&, auto& M) -> json::value {
        Validate(Arg(P, 0, M));
        return nullptr;
    });
    add("GetStrList", kGetStrList, [this](auto& P, auto& C, auto& M) -> json::value {
        auto cb = C.AsKvCallback();
        return json::value(GetStrList(StrArg(P, 0, M), StrArg(P, 1, M), StrArg(P, 2, M), &cb));
    });
    // AAfterKey is read only when the array has a seventh element, so six arguments give -1 and
    // the page starts from the offset; a seventh null is refused, and IntArg rather than KeyArg
    // lets any negative whole number through, which GetRows treats like none.
    add("GetRows", kGetRows, [this](auto& P, auto& C, auto& M) {
        auto cb = C.AsKvCallback();
        // The key to continue after is optional.
        std::int64_t after = P.is_array() && P.as_array().size() > 6 ? IntArg(P, 6, M) : -1;
        return GetRows(StrArg(P, 0, M), StrArg(P, 1, M), StrArg(P, 2, M), StrArg(P, 3, M), IntArg(P, 4, M),
                       IntArg(P, 5, M), after, &cb);
    });
    add("GetBlobData", kGetBlobData, [this](auto& P, auto&, auto& M) -> json::value {
        // Blob bytes travel as Base64 text in both directions, encoded here and decoded in
        // SetBlobData's handler.
        return json::value(RpcBase64Encode(GetBlobData(StrArg(P, 0, M), KeyArg(P, 1, M), StrArg(P, 2, M))));
    });
    add("SetBlobData", kSetBlobData, [this](auto& P, auto&, auto& M) -> json::value {
        // A null AStream reads as an empty string before it is decoded.
        SetBlobData(StrArg(P, 0, M), KeyArg(P, 1, M), StrArg(P, 2, M), RpcBase64Decode(StrArg(P, 3, M)));
        return nullptr;
    });
    add("GetServerMode", kGetServerMode, [this](auto&, auto&, auto&) -> json::value { return GetServerMode(); });
    add("GetNextID", kGetNextID, [this](auto& P, auto&, auto& M) -> json::value {
        // ATipoNext is narrowed to int after the int64 check, and the answered key goes back as
        // its Value.
        return std::int64_t(GetNextID(KeyArg(P, 0, M), StrArg(P, 1, M), int(IntArg(P, 2, M)), StrArg(P, 3, M)).Value);
    });
    add("Release", kRelease, [this](auto&, auto&, auto&) -> json::value {
        Release();
        return nullptr;
    });
    add("SetCurrentDataBase", kSetCurrentDataBase, [this](auto& P, auto&, auto& M) -> json::value {
        SetCurrentDataBase(StrArg(P, 0, M));
        return nullptr;
    });
    add("GetCurrentDataBase", kGetCurrentDataBase, [this](auto&, auto&, auto&) -> json::value { return json::value(GetCurrentDataBase()); });
    // Null passwords arrive as empty strings; who may change which password is decided inside
    // ChangePassword.
    add("ChangePassword", kChangePassword, [this](auto& P, auto&, auto& M) -> json::value {
        ChangePassword(KeyArg(P, 0, M), StrArg(P, 1, M), StrArg(P, 2, M));
        return nullptr;
    });
}

} // namespace kv
