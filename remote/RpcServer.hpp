#pragma once
// The server end of remote calls: JSON-RPC 2.0 over WebSocket (wss when a certificate is
// configured), one session per connection, served only after its login.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "remote/RpcMethods.hpp"

namespace kv {

struct TRpcServerSettings {
    std::string Address = "127.0.0.1";
    std::uint16_t Port = 211;                 // 0 picks a free port (see TRpcServer::Port)
    std::string CertificateFile;              // both set: TLS
    std::string PrivateKeyFile;
    std::size_t MaxMessageSize = 16 * 1024 * 1024;
    std::size_t MaxSessions = 1000;
    std::size_t MaxQueuedCalls = 8;           // per session, beyond the running one
    int IoThreads = 2;
    std::chrono::milliseconds HandshakeTimeout{10000};
    std::chrono::milliseconds IdleTimeout{60000};       // a silent peer is pinged, then dropped
    std::chrono::milliseconds LoginTimeout{30000};      // from connection to login
    std::chrono::milliseconds CallbackTimeout{120000};  // wait for the client's answer
    std::chrono::milliseconds LoginFailureDelay{1000};  // before a refusal is answered
};

using TRpcLogSink = std::function<void(const std::string& Line)>;

class KV_REMOTE_API TRpcServer {
public:
    TRpcServer(TRpcServerSettings Settings, TRpcAuthenticator Authenticator, TRpcLogSink Log = {});
    ~TRpcServer();
    TRpcServer(const TRpcServer&) = delete;
    TRpcServer& operator=(const TRpcServer&) = delete;

    // Binds and listens; raises an Exception naming the address when that fails.
    void Start();
    // Closes the listener and every session; waits for running calls to end.
    void Stop();
    std::uint16_t Port() const;
    // Open connections, logged in or not.
    std::size_t SessionCount() const;

    struct Impl;

private:
    std::shared_ptr<Impl> fImpl;
};

// One session without a connection, for fuzzing the server in process: each message takes the
// path of one that arrived on a connection (parsing, login, queue, the session's own thread).
// Not safe to use from several threads.
class KV_REMOTE_API TRpcLocalSession {
public:
    TRpcLocalSession(TRpcServerSettings Settings, TRpcAuthenticator Authenticator);
    // Ends the session as a lost client would and waits for its thread.
    ~TRpcLocalSession();
    TRpcLocalSession(const TRpcLocalSession&) = delete;
    TRpcLocalSession& operator=(const TRpcLocalSession&) = delete;

    // Hands one message to the session; the messages it sent until nothing is queued or
    // running, or the running call waits for the answer to a callback.
    std::vector<std::string> Feed(std::string Message);
    // The server closed the session (a refused login, for one).
    bool Closed() const;

    struct Impl;

private:
    std::unique_ptr<Impl> fImpl;
};

} // namespace kv
