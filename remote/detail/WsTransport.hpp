#pragma once
// Internal to KvRemote: the WebSocket transport as the RPC ends see it. Boost.Beast and Asio
// stay in WsChannel.cpp, the one file that instantiates them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kv::ws {

// Receives what arrives on a channel, on the channel's strand, holding the channel's lock: a lock
// of the listener taken in these must not be held while calling Send.
class IListener {
public:
    virtual ~IListener() = default;
    virtual void OnMessage(std::string Text) = 0;
    // A message longer than the limit arrived; its bytes were read and dropped.
    virtual void OnOversized() = 0;
    // The connection ended (normal close, error or timeout); called once.
    virtual void OnClosed(const std::string& Reason) = 0;
};

// One connection. Thread-safe: Send starts its write on the calling thread when no other write
// is under way and queues it otherwise; the other calls are carried to the connection's strand.
class IChannel {
public:
    virtual ~IChannel() = default;
    virtual void Send(std::string Text) = 0;
    // Closes after the queued writes; Force drops the socket at once.
    virtual void Close(bool Force = false) = 0;
    virtual void StartReading(std::weak_ptr<IListener> Listener) = 0;
    virtual std::string Peer() const = 0;
    // A server connection starts guarded: messages up to TGuardLimits::MaxMessage, one at a time
    // (the next is not read before Resume), an oversized one answered and the connection closed.
    // Trust lifts that for a logged-in session. Other connections ignore both.
    virtual void Resume() {}
    virtual void Trust() {}
};

struct TTimeouts {
    std::chrono::milliseconds Handshake;
    std::chrono::milliseconds Idle;
};

// What a stranger can make the server hold: a guarded connection (TLS and WebSocket handshakes,
// then until its login) and any server connection's outgoing queue.
struct TGuardLimits {
    std::size_t MaxMessage = 64 * 1024;   // bytes of one message before the login
    // Guarded connections at once; past it the oldest idle one (no message under way) is
    // closed to make room, or, when none is idle, the new one is refused.
    std::size_t MaxGuarded = 256;
    std::chrono::milliseconds Deadline{30000};   // from accept to the login
    std::size_t MaxOutgoing = 0;                 // bytes queued to a peer; 0: no bound
    std::chrono::milliseconds WriteTimeout{0};   // one message's write; 0: none
    std::chrono::milliseconds CloseTimeout{2000};   // from a close request to the socket's end
};

struct TListenOptions {
    std::string Address;
    std::uint16_t Port = 0;
    std::string CertificateFile;   // with PrivateKeyFile: TLS
    std::string PrivateKeyFile;
    int IoThreads = 1;
    std::size_t MaxMessage = 0;
    TTimeouts Timeouts{};
    TGuardLimits Guard{};
};

// Accepts connections on its own I/O threads, each connection served by one of them; each
// connection that completes its handshake goes to Accepted with the time it was accepted.
// Admit answers false to refuse a connection at once (a session limit). A failed accept (out of
// file handles) closes the oldest idle guarded connection or pauses, and is logged once per
// interval.
class TWsListener {
public:
    using TAccepted = std::function<void(std::shared_ptr<IChannel>, std::chrono::steady_clock::time_point)>;
    using TAdmit = std::function<bool()>;
    using TLog = std::function<void(const std::string&)>;
    // Listens at once; raises when the TLS files or the address cannot be used.
    TWsListener(const TListenOptions& Options, TAdmit Admit, TAccepted Accepted, TLog Log);
    ~TWsListener();
    TWsListener(const TWsListener&) = delete;
    TWsListener& operator=(const TWsListener&) = delete;

    std::uint16_t Port() const;
    // No connection is accepted once this returns.
    void StopAccepting();
    // Runs Fn on one of the I/O threads.
    void Post(std::function<void()> Fn);
    // Ends the I/O threads; the channels still open are dropped.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> fImpl;
};

struct TConnectOptions {
    std::string Host;
    std::uint16_t Port = 0;
    bool UseTls = false;
    // With TLS: the server's certificate is checked against CaFile with the server's name, or,
    // without CaFile, must have the fingerprint PinnedSha256 (TlsCertificate.hpp).
    std::string CaFile;
    std::string PinnedSha256;
    std::size_t MaxMessage = 0;
    TTimeouts Timeouts{};
};

// A client connection with its own I/O thread, which ends with this object.
class TWsConnection {
public:
    // Connects within the handshake timeout; raises with the reason otherwise, EServerCertificate
    // for a certificate other than the pinned one.
    explicit TWsConnection(const TConnectOptions& Options);
    ~TWsConnection();
    TWsConnection(const TWsConnection&) = delete;
    TWsConnection& operator=(const TWsConnection&) = delete;

    IChannel& Channel() const;
    // Runs the connection's I/O on the calling thread until Done holds or Deadline passes, and
    // returns Done: the message a caller waits for is then read by that caller, not handed over
    // by the I/O thread (a wake-up saved per call). Done must be safe to evaluate from the I/O
    // thread too. One thread at a time.
    bool Drive(const std::function<bool()>& Done, std::chrono::steady_clock::time_point Deadline);

private:
    struct Impl;
    std::unique_ptr<Impl> fImpl;
};

} // namespace kv::ws
