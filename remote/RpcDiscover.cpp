/*
 * Builds the rpc.discover document. The error table becomes components/errors, and each method
 * refers to every error there by $ref. Parameter and result schemas are parsed from the JSON text
 * of each method's TRpcMethodDoc. DataObjectSchemas fills components/schemas for the $refs in
 * those schemas.
 */
#include "remote/RpcDiscover.hpp"

#include <boost/json.hpp>

#include "remote/ObjectSchema.hpp"
#include "remote/RpcProtocol.hpp"

namespace kv {

namespace json = boost::json;

namespace {

struct TErrorDoc {
    const char* Name;
    int Code;
    const char* Message;
};

// What each code of the protocol means to a caller.
constexpr TErrorDoc kErrors[] = {
    {"ParseError", rpcParseError, "Mensagem que não é JSON"},
    {"InvalidRequest", rpcInvalidRequest, "Mensagem que não é uma chamada JSON-RPC 2.0"},
    {"MethodNotFound", rpcMethodNotFound, "Método não publicado para esta sessão"},
    {"InvalidParams", rpcInvalidParams, "Parâmetros que o método não aceita"},
    {"InternalError", rpcInternalError, "Erro interno do servidor"},
    {"ServerError", rpcServerError, "Exceção do método chamado; a mensagem é o texto para o usuário"},
    {"Abort", rpcAbort, "Chamada cancelada e desfeita; não é mostrada ao usuário"},
    {"LoginRequired", rpcLoginRequired, "Chamada antes do login"},
    {"LoginFailed", rpcLoginFailed, "Login recusado"},
    {"MessageTooBig", rpcMessageTooBig, "Mensagem maior que o limite do servidor"},
    {"Busy", rpcBusy, "Chamadas demais aguardando nesta sessão"},
};

// boost::json::parse throws on malformed text, so one bad schema string makes the whole document
// fail.
json::value Schema(const char* AText) { return json::parse(AText); }

json::object Method(const TRpcPublished& AMethod, const json::array& AErrors) {
    json::array params;
    // Without a doc the result keeps this empty schema, which accepts any value.
    json::object result{{"name", "result"}, {"schema", json::object{}}};
    json::object m{{"name", AMethod.Name}, {"paramStructure", "by-position"}};
    if (const TRpcMethodDoc* doc = AMethod.Doc) {
        for (const TRpcParamDoc& p : doc->Params)
            params.push_back(json::object{{"name", p.Name}, {"required", p.Required}, {"schema", Schema(p.Schema)}});
        result["schema"] = Schema(doc->Result);
        // An empty summary is left out; Summary is read through its first character, so it must
        // not be null.
        if (*doc->Summary) m["summary"] = doc->Summary;
    } else {
        m["summary"] = "Parâmetros não descritos pelo módulo";
    }
    m["params"] = std::move(params);
    m["result"] = std::move(result);
    // Every method lists all the protocol's errors, whether or not it can raise them.
    m["errors"] = AErrors;
    return m;
}

} // namespace

// rpc.discover takes no parameters and returns an object.
const TRpcMethodDoc kRpcDiscoverDoc{{}, R"({"type":"object"})", "Esta descrição: o que a sessão pode chamar"};

json::object RpcDiscoverDocument(const TRpcMethodTable& ATable, std::string_view ATitle, std::string_view AVersion) {
    json::object errors;
    json::array refs;
    for (const TErrorDoc& e : kErrors) {
        errors[e.Name] = json::object{{"code", e.Code}, {"message", e.Message}};
        refs.push_back(json::object{{"$ref", std::string("#/components/errors/") + e.Name}});
    }
    json::array methods;
    // Methods appear in the order Published() yields them.
    for (const auto& [key, m] : ATable.Published()) methods.push_back(Method(m, refs));
    return json::object{
        {"openrpc", "1.2.6"},
        {"info", json::object{{"title", ATitle}, {"version", AVersion}}},
        {"methods", std::move(methods)},
        {"components", json::object{{"schemas", DataObjectSchemas()}, {"errors", std::move(errors)}}}};
}

} // namespace kv
