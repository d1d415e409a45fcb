#pragma once
// The client end of remote calls: a synchronous client for one worker thread. Calls block;
// callback requests of a running call are answered on the calling thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "remote/RemoteApi.hpp"
#include "dataobjects/WaitScreen.hpp"

namespace boost::json { class value; }

namespace kv {

struct TRpcClientSettings {
    std::string Host = "127.0.0.1";
    std::uint16_t Port = 211;
    bool UseTls = true;
    // With TLS the server is verified against CaFile (its name included) or, without one, by the
    // pinned SHA-256 fingerprint of its certificate; with neither, Connect raises
    // EServerCertificate naming the fingerprint for the user to accept.
    std::string CaFile;
    std::string PinnedSha256;
    std::size_t MaxMessageSize = 16 * 1024 * 1024;
    std::chrono::milliseconds ConnectTimeout{10000};
    std::chrono::milliseconds IdleTimeout{60000};
    std::chrono::milliseconds CallTimeout{300000};   // silence allowed during a call
};

// Answers one callback request; returning true (or raising EAbort) cancels the call.
using TRpcCallbackHandler = TKvCallback::TCallBackMethod;

class KV_REMOTE_API TRpcClient {
public:
    explicit TRpcClient(TRpcClientSettings Settings);
    ~TRpcClient();
    TRpcClient(const TRpcClient&) = delete;
    TRpcClient& operator=(const TRpcClient&) = delete;

    // Raises an Exception naming the server when it can't be reached or the handshake fails;
    // EServerCertificate (TlsCertificate.hpp) when its certificate is not the pinned one.
    void Connect();
    // Raises ERpcError with rpcLoginFailed when refused (the server then closes).
    void Login(const std::string& User, const std::string& Password, const std::string& CustomerID,
               const std::string& CustomerPwd);
    // Runs "<ServerClass>.<Method>"; an error answer raises ERpcError, the silent abort EAbort.
    boost::json::value Call(const std::string& Method, const boost::json::value& Params,
                            const TRpcCallbackHandler& OnCallback = {});
    // From any thread: asks the server to abandon the running call (it then answers EAbort).
    void Cancel();
    // From any thread: closes the connection at once; a running call fails as a lost connection.
    // The server then rolls back what that call did. Connect and Login make a new session.
    void Abandon();
    void Disconnect();
    bool Connected() const;

    struct Impl;

private:
    std::shared_ptr<Impl> fImpl;
};

} // namespace kv
