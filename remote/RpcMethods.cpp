/*
 * Adapts a running call to the TKvCallback form and keys the method table by LowerCase of the
 * name, applied in both Add and Find so the two agree.
 */
#include "remote/RpcMethods.hpp"

#include <boost/json/value.hpp>

#include "services/KvStrings.hpp"

namespace kv {

TKvCallback TRpcCall::AsKvCallback() {
    return TKvCallback([this](const boost::json::value& Arg) { return Callback(Arg); }, [this] { return Cancelled(); });
}

void TRpcMethodTable::Add(std::string_view Name, TRpcMethod Method) {
    fMethods[LowerCase(Name)] = std::move(Method);
}

const TRpcMethod* TRpcMethodTable::Find(std::string_view Name) const {
    auto it = fMethods.find(LowerCase(Name));
    return it == fMethods.end() ? nullptr : &it->second;
}

} // namespace kv
