// The WebSocket transport: Boost.Beast over Asio, plain and TLS, instantiated here only.
#include "remote/detail/WsTransport.hpp"

#include "remote/detail/AcceptRetry.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/KvException.hpp"
#include "remote/TlsCertificate.hpp"
#include "remote/detail/CertificateDigest.hpp"

namespace kv::ws {

namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;

using TLock = std::shared_ptr<std::recursive_mutex>;

// A connection's strand whose handlers run holding the connection's lock. A thread outside the
// I/O threads that holds the lock may then start an operation on the connection itself: the
// sender's thread writes its message at once instead of waking an I/O thread to write it, a
// wake-up that costs as much as the rest of a small call. Handlers a strand runs inline within
// another take the lock again, hence recursive.
template <class Inner>
class TLockedStrand {
public:
    TLockedStrand(Inner Ex, TLock Lock) noexcept : fEx(std::move(Ex)), fLock(std::move(Lock)) {}

    template <class F>
    void execute(F&& Fn) const {
        fEx.execute([lock = fLock, fn = std::forward<F>(Fn)]() mutable {
            std::lock_guard l(*lock);
            fn();
        });
    }
    template <class P>
    auto query(const P& Property) const noexcept -> decltype(net::query(std::declval<const Inner&>(), Property)) {
        return net::query(fEx, Property);
    }
    template <class P>
    auto require(const P& Property) const
        -> TLockedStrand<std::decay_t<decltype(net::require(std::declval<const Inner&>(), Property))>> {
        return {net::require(fEx, Property), fLock};
    }
    template <class P>
    auto prefer(const P& Property) const
        -> TLockedStrand<std::decay_t<decltype(net::prefer(std::declval<const Inner&>(), Property))>> {
        return {net::prefer(fEx, Property), fLock};
    }
    friend bool operator==(const TLockedStrand& A, const TLockedStrand& B) noexcept {
        return A.fEx == B.fEx && A.fLock == B.fLock;
    }
    friend bool operator!=(const TLockedStrand& A, const TLockedStrand& B) noexcept { return !(A == B); }

private:
    Inner fEx;
    TLock fLock;
};

net::any_io_executor NewLockedStrand(net::io_context& Ioc, const TLock& Lock) {
    return TLockedStrand<net::strand<net::io_context::executor_type>>(net::make_strand(Ioc), Lock);
}

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
using Clock = std::chrono::steady_clock;

// A server connection as its listener's guard sees it.
class IGuarded {
public:
    virtual ~IGuarded() = default;
    // No message of it is under way (read, not yet answered): closing it loses no work.
    virtual bool Idle() const = 0;
    // Closes it now, from any thread.
    virtual void Evict(const std::string& Reason) = 0;
};

// The guarded connections of one listener, oldest first, with its limits and log.
class TGuard {
public:
    using TEntry = std::list<std::weak_ptr<IGuarded>>::iterator;

    TGuard(TGuardLimits Limits, TWsListener::TLog Log) : fLimits(Limits), fLog(std::move(Log)) {}
    const TGuardLimits& Limits() const { return fLimits; }
    void Log(const std::string& Line) const { fLog(Line); }
    // An event strangers can repeat at will: logged once per interval for each Kind.
    void LogRepeated(const std::string& Kind, const std::string& Detail) {
        std::string line;
        {
            std::lock_guard l(fM);
            line = fRepeated[Kind].Note(Kind + Detail);
        }
        if (!line.empty()) fLog(line);
    }

    TEntry Enter(std::weak_ptr<IGuarded> Connection) {
        std::lock_guard l(fM);
        return fList.insert(fList.end(), std::move(Connection));
    }
    // Once per entry, by its connection.
    void Leave(TEntry Entry) {
        std::lock_guard l(fM);
        fList.erase(Entry);
    }
    // Whether a new connection fits, closing the oldest idle one when the guard is full.
    bool MakeRoom() {
        {
            std::lock_guard l(fM);
            if (Prune() < std::min(fLimits.MaxGuarded, fFits)) return true;
        }
        return EvictOldestIdle("limite de " + std::to_string(fLimits.MaxGuarded) + " conexões sem login");
    }
    // Out of file handles: the guard holds from now on kHandleReserve fewer connections than it
    // holds now, so that a login has handles left for its database; false when none was idle.
    bool OutOfHandles() {
        std::size_t evict = 0;
        {
            std::lock_guard l(fM);
            std::size_t n = Prune();
            fFits = std::max<std::size_t>(1, std::min(fFits, n > kHandleReserve ? n - kHandleReserve : 1));
            evict = n > fFits ? n - fFits : 0;
        }
        bool any = false;
        for (std::size_t i = 0; i < std::max<std::size_t>(1, evict); ++i)
            any = EvictOldestIdle("sem descritores de arquivo livres") || any;
        return any;
    }
    // Frees the handle of the oldest idle guarded connection; false when none is idle.
    bool EvictOldestIdle(const std::string& Why) {
        std::shared_ptr<IGuarded> victim;
        {
            std::lock_guard l(fM);
            Prune();
            for (auto& w : fList)
                if (auto c = w.lock(); c && c->Idle()) {
                    victim = std::move(c);
                    break;
                }
        }
        if (!victim) return false;
        victim->Evict(Why);
        LogRepeated("Conexão sem login encerrada para dar lugar a outra", ": " + Why);
        return true;
    }

private:
    // Drops the entries of connections dropped with their I/O context; the count left. With fM.
    std::size_t Prune() {
        fList.remove_if([](const std::weak_ptr<IGuarded>& w) { return w.expired(); });
        return fList.size();
    }

    static constexpr std::size_t kHandleReserve = 16;

    TGuardLimits fLimits;
    TWsListener::TLog fLog;
    std::mutex fM;
    std::size_t fFits = std::numeric_limits<std::size_t>::max();   // lowered when handles ran out
    std::list<std::weak_ptr<IGuarded>> fList;
    std::map<std::string, TRareLog> fRepeated;
};

template <class Ws>
class TChannel : public IChannel, public IGuarded, public std::enable_shared_from_this<TChannel<Ws>> {
    static constexpr bool kTls = std::is_same_v<Ws, TlsStream>;
    static constexpr std::size_t kChunk = 64 * 1024;

public:
    // Server side: an accepted socket, on the locked strand of Lock, guarded until Trust.
    template <class... Extra>
    TChannel(tcp::socket&& Socket, TLock Lock, std::size_t MaxMessage, TTimeouts Timeouts,
             std::shared_ptr<TGuard> Guard, Extra&... extra)
        : fLock(std::move(Lock)), fWs(std::move(Socket), extra...), fMax(Guard->Limits().MaxMessage),
          fTrustedMax(MaxMessage), fTimeouts(Timeouts), fCloseTimer(fWs.get_executor()),
          fWriteTimer(fWs.get_executor()), fGuard(std::move(Guard)), fGuarded(true),
          fDeadline(Clock::now() + fGuard->Limits().Deadline) {}
    // Client side: a fresh socket on a locked strand of the context.
    template <class... Extra>
    TChannel(net::io_context& Ioc, std::size_t MaxMessage, TTimeouts Timeouts, Extra&... extra)
        : fLock(std::make_shared<std::recursive_mutex>()), fWs(NewLockedStrand(Ioc, fLock), extra...), fMax(MaxMessage),
          fTrustedMax(MaxMessage), fTimeouts(Timeouts), fCloseTimer(fWs.get_executor()),
          fWriteTimer(fWs.get_executor()) {}

    Ws& Stream() { return fWs; }

    std::string Peer() const override { return fPeer; }

    // TLS handshake (when configured) and the WebSocket upgrade of an accepted connection.
    void AsyncAccept(std::function<void(beast::error_code)> Done) {
        auto self = this->shared_from_this();
        beast::error_code ec;
        auto ep = beast::get_lowest_layer(fWs).socket().remote_endpoint(ec);
        if (!ec) fPeer = ep.address().to_string() + ":" + std::to_string(ep.port());
        NoDelay();
        // Both handshakes end within the handshake time and before the login's deadline.
        beast::get_lowest_layer(fWs).expires_at(std::min(Clock::now() + fTimeouts.Handshake, fDeadline));
        auto upgrade = [self, Done](beast::error_code ec) {
            if (ec) return Done(ec);
            beast::get_lowest_layer(self->fWs).expires_never();
            self->SetStreamOptions(beast::role_type::server);
            self->fWs.async_accept([self, Done](beast::error_code ec) { Done(ec); });
        };
        if constexpr (kTls)
            fWs.next_layer().async_handshake(ssl::stream_base::server, upgrade);
        else
            upgrade({});
    }

    // Resolve, connect, TLS handshake (checked as PrepareClientTls set it), WebSocket upgrade.
    void AsyncConnect(const std::string& Host, unsigned short Port, std::function<void(beast::error_code)> Done) {
        auto self = this->shared_from_this();
        auto resolver = std::make_shared<tcp::resolver>(fWs.get_executor());
        fPeer = Host + ":" + std::to_string(Port);
        beast::get_lowest_layer(fWs).expires_after(fTimeouts.Handshake);
        resolver->async_resolve(Host, std::to_string(Port), [self, resolver, Host, Done](beast::error_code ec, tcp::resolver::results_type results) {
            if (ec) return Done(ec);
            beast::get_lowest_layer(self->fWs).async_connect(results, [self, Host, Done](beast::error_code ec, tcp::endpoint) {
                if (ec) return Done(ec);
                self->NoDelay();
                auto upgrade = [self, Host, Done](beast::error_code ec) {
                    if (ec) return Done(ec);
                    beast::get_lowest_layer(self->fWs).expires_never();
                    self->SetStreamOptions(beast::role_type::client);
                    self->fWs.async_handshake(Host, "/", [Done](beast::error_code ec) { Done(ec); });
                };
                if constexpr (kTls) {
                    self->fWs.next_layer().async_handshake(ssl::stream_base::client, upgrade);
                } else {
                    upgrade({});
                }
            });
        });
    }

    void StartReading(std::weak_ptr<IListener> Listener) override {
        net::dispatch(fWs.get_executor(), [self = this->shared_from_this(), Listener] {
            self->fListener = Listener;
            self->DoRead();
        });
    }

    // Starts the write on the caller's thread when no other is under way; OnWrite writes the rest
    // of the queue in order. A peer that lets the queue outgrow its bound is dropped.
    void Send(std::string Text) override {
        std::lock_guard l(*fLock);
        if (fEnded || fClosing) return;
        std::size_t bound = fGuard ? fGuard->Limits().MaxOutgoing : 0;
        if (bound && !fQueue.empty() && fQueued + Text.size() > bound)
            return Drop("cliente não lê: fila de saída acima de " + std::to_string(bound) + " bytes", true);
        fQueued += Text.size();
        fQueue.push_back(std::move(Text));
        if (fQueue.size() == 1) DoWrite();
    }

    // Closes after the queued writes, or drops the socket once the close time has passed.
    void Close(bool Force) override {
        net::post(fWs.get_executor(), [self = this->shared_from_this(), Force] {
            if (Force) return self->Drop("encerrada", false);
            self->fCloseRequested = true;
            self->ArmCloseTimer();
            if (self->fQueue.empty()) self->DoClose();
        });
    }

    void Resume() override {
        net::post(fWs.get_executor(), [self = this->shared_from_this()] { self->ReadOn(); });
    }

    void Trust() override {
        net::post(fWs.get_executor(), [self = this->shared_from_this()] {
            if (!self->fGuarded) return;
            self->fGuarded = false;
            self->fMax = self->fTrustedMax;
            self->LeaveGuard();
            self->ReadOn();
        });
    }

    // Listed with the guard it was admitted by, from the acceptor's strand.
    void EnterGuard() { fGuardEntry = fGuard->Enter(this->weak_from_this()); }

    bool Idle() const override { return !fBusy.load(); }

    void Evict(const std::string& Reason) override {
        std::lock_guard l(*fLock);
        Drop(Reason, false);
    }

private:
    // Each message is one small write waiting for its answer: Nagle's delay would hold it for
    // the peer's delayed acknowledgement (tens of milliseconds a call).
    void NoDelay() {
        beast::error_code ignored;
        beast::get_lowest_layer(fWs).socket().set_option(tcp::no_delay(true), ignored);
    }

    void SetStreamOptions(beast::role_type Role) {
        websocket::stream_base::timeout t{};
        t.handshake_timeout = fTimeouts.Handshake;
        if (fDeadline != Clock::time_point::max())
            t.handshake_timeout = std::min<Clock::duration>(t.handshake_timeout, std::max<Clock::duration>(fDeadline - Clock::now(), {}));
        t.idle_timeout = fTimeouts.Idle;
        t.keep_alive_pings = true;
        fWs.set_option(t);
        fWs.set_option(websocket::stream_base::decorator([Role](auto& m) {
            m.set(Role == beast::role_type::server ? beast::http::field::server : beast::http::field::user_agent, "KvRemote");
        }));
        // The limit is kept by the read loop, which drops a long message and goes on.
        fWs.read_message_max(0);
        fWs.auto_fragment(false);
    }

    void DoRead() {
        fWs.async_read_some(fBuffer, kChunk, beast::bind_front_handler(&TChannel::OnRead, this->shared_from_this()));
    }

    // The bytes read are counted as they arrive: a message is refused at its limit whatever its
    // frames announce, and at most one chunk past the limit is ever held.
    void OnRead(beast::error_code ec, std::size_t n) {
        if (ec) return Ended(ec.message());
        fMessageSize += n;
        if (fMessageSize > fMax) {
            fOversized = true;
            fBuffer.consume(fBuffer.size());
            // Before the login a long message ends the connection once it is answered: its rest
            // is neither read nor waited for.
            if (fGuarded) {
                fGuard->LogRepeated("Conexão sem login encerrada: mensagem maior que o limite de " +
                                        std::to_string(fMax) + " bytes",
                                    " (" + fPeer + ")");
                if (auto listener = fListener.lock()) listener->OnOversized();
                fCloseRequested = fDropWhenWritten = true;
                ArmCloseTimer();
                if (fQueue.empty()) Drop("mensagem maior que o limite", false);
                return;
            }
        }
        if (fWs.is_message_done()) {
            auto listener = fListener.lock();
            bool deliver = listener && !fOversized;
            if (listener && fOversized) listener->OnOversized();
            std::string text = deliver ? beast::buffers_to_string(fBuffer.data()) : std::string();
            fBuffer.consume(fBuffer.size());
            fMessageSize = 0;
            fOversized = false;
            if (deliver) {
                // Before the login one message at a time: the next waits for Resume.
                if (fGuarded) {
                    fPaused = true;
                    fBusy = true;
                }
                listener->OnMessage(std::move(text));
                if (fPaused) return;
            }
        }
        DoRead();
    }

    void ReadOn() {
        if (!fPaused || fEnded || fCloseRequested) return;
        fPaused = false;
        fBusy = false;
        DoRead();
    }

    void DoWrite() {
        fWs.text(true);
        fWriting = true;
        if (fGuard && fGuard->Limits().WriteTimeout.count() > 0) {
            fWriteTimer.expires_after(fGuard->Limits().WriteTimeout);
            fWriteTimer.async_wait([self = this->shared_from_this(), seq = ++fWriteSeq](beast::error_code ec) {
                if (ec || !self->fWriting || self->fWriteSeq != seq) return;
                auto ms = self->fGuard->Limits().WriteTimeout.count();
                self->Drop("cliente não lê: escrita parada há " + std::to_string(ms) + " ms", true);
            });
        }
        fWs.async_write(net::buffer(fQueue.front()), beast::bind_front_handler(&TChannel::OnWrite, this->shared_from_this()));
    }

    void OnWrite(beast::error_code ec, std::size_t) {
        fWriting = false;
        fWriteTimer.cancel();
        if (ec || fEnded) {
            fQueue.clear();   // the write no longer uses the buffer
            fQueued = 0;
            return Ended(ec ? ec.message() : "encerrada");
        }
        fQueued -= fQueue.front().size();
        fQueue.pop_front();
        if (!fQueue.empty())
            DoWrite();
        else if (fDropWhenWritten)
            Drop("mensagem maior que o limite", false);
        else if (fCloseRequested)
            DoClose();
    }

    // A server connection's close ends within the close time of its request, the queue's
    // writes included; a client's close handshake within the handshake time.
    void ArmCloseTimer() {
        if (fCloseTimerArmed) return;
        fCloseTimerArmed = true;
        fCloseTimer.expires_after(fGuard ? fGuard->Limits().CloseTimeout : fTimeouts.Handshake);
        fCloseTimer.async_wait([self = this->shared_from_this()](beast::error_code ec) {
            if (!ec) self->Drop("sem resposta ao encerramento", false);
        });
    }

    void DoClose() {
        if (fClosing || fEnded) return;
        fClosing = true;
        ArmCloseTimer();
        // A read paused before the login is not there to see the end: the close's own does.
        fWs.async_close(websocket::close_code::normal,
                        [self = this->shared_from_this()](beast::error_code) { self->Drop("encerrada", false); });
    }

    // Ends the connection at once; a limit's reason is logged.
    void Drop(const std::string& Reason, bool Log) {
        if (Log && fGuard && !fEnded) fGuard->Log("Conexão " + fPeer + " derrubada: " + Reason);
        DropSocket();
        Ended(Reason);
    }

    void DropSocket() {
        beast::error_code ignored;
        beast::get_lowest_layer(fWs).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(fWs).close();
    }

    void LeaveGuard() {
        if (fGuardEntry) fGuard->Leave(*std::exchange(fGuardEntry, std::nullopt));
    }

    void Ended(const std::string& Reason) {
        fCloseTimer.cancel();
        fWriteTimer.cancel();
        LeaveGuard();
        if (fEnded) return;
        fEnded = true;
        fBusy = false;
        if (!fWriting) {
            fQueue.clear();
            fQueued = 0;
        }
        if (auto listener = fListener.lock()) listener->OnClosed(Reason);
    }

    TLock fLock;   // held by every handler of this connection (TLockedStrand)
    Ws fWs;
    std::size_t fMax;          // of the message being read
    std::size_t fTrustedMax;   // once trusted
    TTimeouts fTimeouts;
    net::steady_timer fCloseTimer;
    net::steady_timer fWriteTimer;
    std::string fPeer;
    std::weak_ptr<IListener> fListener;
    beast::flat_buffer fBuffer;
    std::size_t fMessageSize = 0;
    bool fOversized = false;
    std::deque<std::string> fQueue;
    std::size_t fQueued = 0;   // bytes in fQueue
    bool fWriting = false;
    std::uint64_t fWriteSeq = 0;
    bool fCloseRequested = false;
    bool fDropWhenWritten = false;
    bool fCloseTimerArmed = false;
    bool fClosing = false;
    bool fEnded = false;
    // Server side only.
    std::shared_ptr<TGuard> fGuard;
    bool fGuarded = false;
    Clock::time_point fDeadline = Clock::time_point::max();
    std::optional<TGuard::TEntry> fGuardEntry;   // while listed
    bool fPaused = false;                        // a guarded read waits for Resume
    std::atomic<bool> fBusy{false};              // read by the guard from the acceptor's thread
};

// TLS contexts: the server presents its certificate; the client verifies against its CA.
std::shared_ptr<ssl::context> NewTlsContext(ssl::context::method Method) {
    auto ctx = std::make_shared<ssl::context>(Method);
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    return ctx;
}

std::shared_ptr<ssl::context> MakeServerTls(const std::string& CertificateFile, const std::string& PrivateKeyFile) {
    auto ctx = NewTlsContext(ssl::context::tls_server);
    boost::system::error_code ec;
    ctx->use_certificate_chain_file(CertificateFile, ec);
    if (ec) throw Exception("Certificado TLS inválido: " + CertificateFile + ": " + ec.message());
    ctx->use_private_key_file(PrivateKeyFile, ssl::context::pem, ec);
    if (ec) throw Exception("Chave TLS inválida: " + PrivateKeyFile + ": " + ec.message());
    return ctx;
}

std::shared_ptr<ssl::context> MakeClientTls(const std::string& CaFile) {
    auto ctx = NewTlsContext(ssl::context::tls_client);
    boost::system::error_code ec;
    if (!CaFile.empty()) ctx->load_verify_file(CaFile, ec);
    if (ec) throw Exception("Certificado da autoridade (CA) inválido: " + CaFile + ": " + ec.message());
    ctx->set_verify_mode(ssl::verify_peer | ssl::verify_fail_if_no_peer_cert);
    return ctx;
}

// The client's check of the server: against the CA file with the server's name, or else by the
// pinned fingerprint of the certificate alone (a self-signed one names no authority). Seen gets
// the fingerprint presented, for the refusal to name it.
void PrepareClientTls(beast::ssl_stream<beast::tcp_stream>& Tls, const TConnectOptions& O,
                      const std::shared_ptr<std::string>& Seen) {
    boost::system::error_code ipError;
    net::ip::make_address(O.Host, ipError);
    if (ipError) SSL_set_tlsext_host_name(Tls.native_handle(), O.Host.c_str());
    if (!O.CaFile.empty()) {
        Tls.set_verify_callback(ssl::host_name_verification(O.Host));
        return;
    }
    Tls.set_verify_callback([Seen, Pin = O.PinnedSha256](bool, ssl::verify_context& Ctx) {
        X509_STORE_CTX* store = Ctx.native_handle();
        if (X509_STORE_CTX_get_error_depth(store) > 0) return true;
        *Seen = X509Fingerprint(X509_STORE_CTX_get_current_cert(store));
        return SameFingerprint(*Seen, Pin);
    });
}

} // namespace

// ---- listener ----

struct TWsListener::Impl {
    TListenOptions O;
    TAdmit Admit;
    TAccepted Accepted;
    TLog Log;
    // One context per I/O thread, connections dealt round the threads: a thread woken for a
    // connection never wakes another to share its work, a wake-up that costs as much as a
    // small call.
    std::vector<std::unique_ptr<net::io_context>> Iocs;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> Work;
    std::vector<std::thread> Threads;
    std::optional<tcp::acceptor> Acceptor;
    std::size_t NextIoc = 0;   // on the acceptor's strand
    std::shared_ptr<ssl::context> Tls;
    std::shared_ptr<TGuard> Guard;
    // Accepts run one after the other (each starts the next): what only they touch needs no lock.
    std::optional<TAcceptRetry> Retry;

    void DoAccept() {
        auto lock = std::make_shared<std::recursive_mutex>();
        auto& ioc = *Iocs[NextIoc++ % Iocs.size()];
        Acceptor->async_accept(NewLockedStrand(ioc, lock), [this, lock](beast::error_code ec, tcp::socket Socket) {
            OnAccept(ec, std::move(Socket), lock);
        });
    }

    static bool OutOfHandles(const beast::error_code& ec) {
        return ec == net::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system ||
               ec == net::error::no_buffer_space || ec == net::error::no_memory;
    }

    // Runs on the new connection's locked strand.
    void OnAccept(beast::error_code ec, tcp::socket Socket, const TLock& Lock) {
        if (ec == net::error::operation_aborted || !Acceptor->is_open()) return;
        if (ec) {
            // Out of handles, an idle connection without login gives its own up for the next.
            if (OutOfHandles(ec) && Guard->OutOfHandles()) return DoAccept();
            return Retry->Failed(ec, [this] { DoAccept(); });
        }
        Retry->Succeeded();
        if (!Admit()) {
            Socket.close(ec);
        } else if (!Guard->MakeRoom()) {
            Socket.close(ec);
            Guard->LogRepeated("Conexão recusada: " + std::to_string(O.Guard.MaxGuarded) +
                                   " conexões sem login, todas com uma mensagem em andamento", "");
        } else if (Tls) {
            Handshake(std::make_shared<TChannel<TlsStream>>(std::move(Socket), Lock, O.MaxMessage, O.Timeouts, Guard, *Tls));
        } else {
            Handshake(std::make_shared<TChannel<PlainStream>>(std::move(Socket), Lock, O.MaxMessage, O.Timeouts, Guard));
        }
        DoAccept();
    }

    template <class Ws>
    void Handshake(std::shared_ptr<TChannel<Ws>> Channel) {
        auto since = Clock::now();
        Channel->EnterGuard();
        Channel->AsyncAccept([this, Channel, since](beast::error_code ec) {
            if (ec) {
                Guard->LogRepeated("Conexão recusada no início", ": " + Channel->Peer() + ": " + ec.message());
                Channel->Close(true);
                return;
            }
            Accepted(Channel, since);
        });
    }
};

TWsListener::TWsListener(const TListenOptions& Options, TAdmit Admit, TAccepted Accepted, TLog Log)
    : fImpl(std::make_unique<Impl>()) {
    Impl& I = *fImpl;
    I.O = Options;
    I.Admit = std::move(Admit);
    I.Accepted = std::move(Accepted);
    I.Log = std::move(Log);
    I.Guard = std::make_shared<TGuard>(Options.Guard, I.Log);
    if (!Options.CertificateFile.empty() || !Options.PrivateKeyFile.empty())
        I.Tls = MakeServerTls(Options.CertificateFile, Options.PrivateKeyFile);
    boost::system::error_code ec;
    auto address = net::ip::make_address(Options.Address, ec);
    if (ec) throw Exception("Endereço inválido para escutar: " + Options.Address);
    tcp::endpoint ep(address, Options.Port);
    for (int i = 0; i < std::max(1, Options.IoThreads); ++i) I.Iocs.push_back(std::make_unique<net::io_context>(1));
    I.Acceptor.emplace(net::make_strand(*I.Iocs.front()));
    I.Retry.emplace(I.Acceptor->get_executor(), I.Log);
    I.Acceptor->open(ep.protocol(), ec);
    if (!ec) I.Acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) I.Acceptor->bind(ep, ec);
    if (!ec) I.Acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec)
        throw Exception("Não foi possível escutar em " + Options.Address + ":" + std::to_string(Options.Port) + ": " +
                        ec.message());
    for (auto& ioc : I.Iocs) {
        I.Work.push_back(net::make_work_guard(*ioc));
        I.Threads.emplace_back([&ioc = *ioc] { ioc.run(); });
    }
    net::dispatch(I.Acceptor->get_executor(), [&I] { I.DoAccept(); });
}

TWsListener::~TWsListener() { Stop(); }

std::uint16_t TWsListener::Port() const { return fImpl->Acceptor->local_endpoint().port(); }

void TWsListener::StopAccepting() {
    std::promise<void> closed;
    net::dispatch(fImpl->Acceptor->get_executor(), [this, &closed] {
        boost::system::error_code ignored;
        fImpl->Acceptor->close(ignored);
        closed.set_value();
    });
    closed.get_future().wait();
}

void TWsListener::Post(std::function<void()> Fn) { net::post(*fImpl->Iocs.front(), std::move(Fn)); }

void TWsListener::Stop() {
    if (fImpl->Threads.empty()) return;
    fImpl->Work.clear();
    for (auto& ioc : fImpl->Iocs) ioc->stop();
    for (auto& t : fImpl->Threads) t.join();
    fImpl->Threads.clear();
}

// ---- client connection ----

// The I/O thread runs the context one handler at a time and steps aside while a caller drives
// it: a handler it ran that ends the caller's wait wakes the caller with an empty handler.
struct TWsConnection::Impl {
    net::io_context Ioc;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> Work;
    std::thread Io;
    std::shared_ptr<ssl::context> Tls;
    std::shared_ptr<IChannel> Channel;

    std::mutex DriveM;
    std::condition_variable DriveCv;
    const std::function<bool()>* Driver = nullptr;   // the wait of the driving caller
    bool Stopped = false;

    void RunIo() {
        for (;;) {
            Ioc.run_one();
            std::unique_lock l(DriveM);
            if (Driver && (*Driver)()) net::post(Ioc, [] {});
            DriveCv.wait(l, [&] { return !Driver || Stopped; });
            if (Stopped || Ioc.stopped()) return;
        }
    }

    void Teardown() {
        if (Channel) Channel->Close(true);
        {
            std::lock_guard l(DriveM);
            Stopped = true;
        }
        DriveCv.notify_all();
        Work.reset();
        Ioc.stop();
        if (Io.joinable()) Io.join();
    }
};

TWsConnection::TWsConnection(const TConnectOptions& O) : fImpl(std::make_unique<Impl>()) {
    Impl& I = *fImpl;
    I.Tls = O.UseTls ? MakeClientTls(O.CaFile) : nullptr;
    I.Work.emplace(I.Ioc.get_executor());
    I.Io = std::thread([&I] { I.RunIo(); });
    auto done = std::make_shared<std::promise<beast::error_code>>();
    auto onDone = [done](beast::error_code ec) { done->set_value(ec); };
    auto seen = std::make_shared<std::string>();
    if (I.Tls) {
        auto ch = std::make_shared<TChannel<TlsStream>>(I.Ioc, O.MaxMessage, O.Timeouts, *I.Tls);
        PrepareClientTls(ch->Stream().next_layer(), O, seen);
        I.Channel = ch;
        ch->AsyncConnect(O.Host, O.Port, onDone);
    } else {
        auto ch = std::make_shared<TChannel<PlainStream>>(I.Ioc, O.MaxMessage, O.Timeouts);
        I.Channel = ch;
        ch->AsyncConnect(O.Host, O.Port, onDone);
    }
    std::string server = O.Host + ":" + std::to_string(O.Port);
    auto result = done->get_future();
    if (result.wait_for(O.Timeouts.Handshake + std::chrono::seconds(1)) != std::future_status::ready) {
        I.Teardown();
        throw Exception("Tempo esgotado ao conectar ao servidor " + server);
    }
    if (auto ec = result.get()) {
        I.Teardown();
        // Written by the handshake, which has ended.
        if (I.Tls && O.CaFile.empty() && !seen->empty() && !SameFingerprint(*seen, O.PinnedSha256))
            throw EServerCertificate(server, *seen, O.PinnedSha256);
        throw Exception("Não foi possível conectar ao servidor " + server + ": " + ec.message());
    }
}

TWsConnection::~TWsConnection() { fImpl->Teardown(); }

IChannel& TWsConnection::Channel() const { return *fImpl->Channel; }

bool TWsConnection::Drive(const std::function<bool()>& Done, std::chrono::steady_clock::time_point Deadline) {
    Impl& I = *fImpl;
    {
        // Checked once registered: what the I/O thread ran before is seen here, what it runs
        // after is checked there.
        std::lock_guard l(I.DriveM);
        I.Driver = &Done;
    }
    struct TRelease {
        Impl& I;
        ~TRelease() {
            {
                std::lock_guard l(I.DriveM);
                I.Driver = nullptr;
            }
            I.DriveCv.notify_all();
        }
    } release{I};
    while (!Done()) {
        if (I.Ioc.stopped() || std::chrono::steady_clock::now() >= Deadline) return false;
        I.Ioc.run_one_until(Deadline);
    }
    return true;
}

} // namespace kv::ws
