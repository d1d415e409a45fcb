#pragma once
// Error codes of the remote calls and the exception a client raises for an error answer.
#include "remote/RemoteApi.hpp"
#include "base/KvException.hpp"

namespace kv {

// JSON-RPC 2.0 codes, then the system's own (the server range -32000 to -32099).
enum TRpcErrorCode : int {
    rpcParseError = -32700,
    rpcInvalidRequest = -32600,
    rpcMethodNotFound = -32601,
    rpcInvalidParams = -32602,
    rpcInternalError = -32603,
    rpcServerError = -32000,     // an exception of the called method; its message is the text
    rpcAbort = -32001,           // silent abort: the call was rolled back, not shown to the user
    rpcLoginRequired = -32002,
    rpcLoginFailed = -32003,
    rpcMessageTooBig = -32004,
    rpcBusy = -32005,
};

// An error answer of the server (or a refusal of the transport) with its code.
class KV_REMOTE_API ERpcError : public Exception {
public:
    ERpcError(int ACode, const std::string& AMessage) : Exception(AMessage), fCode(ACode) {}
    int Code() const { return fCode; }

private:
    int fCode;
};

} // namespace kv
