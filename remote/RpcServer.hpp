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
#include "remote/RpcMetrics.hpp"

namespace kv {

struct TRpcServerSettings {
    std::string Address = "127.0.0.1";
    std::uint16_t Port = 211;                 // 0 picks a free port (see TRpcServer::Port)
    std::string CertificateFile;              // both set: TLS
    std::string PrivateKeyFile;
    std::size_t MaxMessageSize = 16 * 1024 * 1024;
    std::size_t MaxSessions = 1000;           // logged in at once
    std::size_t MaxQueuedCalls = 8;           // per session, beyond the running one
    int IoThreads = 2;
    // What a connection may cost before its login: one message at a time of at most this size,
    // and at most MaxPendingConnections such connections (past it the oldest idle one is closed).
    std::size_t MaxLoginMessageSize = 64 * 1024;
    std::size_t MaxPendingConnections = 256;
    std::size_t MaxLoginsPerAddress = 4;      // logins under way from one address; more: "servidor ocupado"
    std::size_t MaxOutgoingBytes = 32 * 1024 * 1024;   // queued to one peer; past it the peer is dropped
    std::chrono::milliseconds WriteTimeout{60000};     // one message's write; 0: none
    std::chrono::milliseconds CloseTimeout{2000};      // a close, queued writes included
    std::chrono::milliseconds HandshakeTimeout{10000};
    std::chrono::milliseconds IdleTimeout{60000};       // a silent peer is pinged, then dropped
    std::chrono::milliseconds LoginTimeout{30000};      // from the accept of the connection to its login
    std::chrono::milliseconds CallbackTimeout{120000};  // wait for the client's answer
    std::chrono::milliseconds LoginFailureDelay{1000};  // before a refusal is answered
    bool Metrics = false;                     // count sessions, calls, errors and bytes (TRpcServer::Metrics)
};

// One line of the server's log. Fields a line has nothing for stay empty (Session 0, a negative
// duration); Message alone is the line in the plain text form.
struct TRpcLogRecord {
    enum TLevel { lvInfo, lvWarning, lvError };
    std::string Message;
    TLevel Level = lvInfo;
    std::uint64_t Session = 0;   // numbers the connections of this server from 1
    std::string Peer{};          // address:port of the client
    std::string Method{};        // the call the line is about
    double DurationMs = -1;
};

using TRpcLogSink = std::function<void(const TRpcLogRecord& Record)>;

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
    // The counters; none unless the settings ask for them.
    const TRpcMetrics* Metrics() const;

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
