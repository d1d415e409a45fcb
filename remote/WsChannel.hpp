#pragma once
// Internal to KvRemote: one WebSocket connection (plain or TLS), its reads and its queue of
// writes, all on the connection's strand. Only the transport's .cpp files include this.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace kv::ws {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// Receives what arrives on a channel, on the channel's strand.
class IListener {
public:
    virtual ~IListener() = default;
    virtual void OnMessage(std::string Text) = 0;
    // A message longer than the limit arrived; its bytes were read and dropped.
    virtual void OnOversized() = 0;
    // The connection ended (normal close, error or timeout); called once.
    virtual void OnClosed(const std::string& Reason) = 0;
};

class IChannel {
public:
    virtual ~IChannel() = default;
    virtual void Send(std::string Text) = 0;
    // Closes after the queued writes; Force drops the socket at once.
    virtual void Close(bool Force = false) = 0;
    virtual void StartReading(std::weak_ptr<IListener> Listener) = 0;
    virtual std::string Peer() const = 0;
};

struct TTimeouts {
    std::chrono::milliseconds Handshake;
    std::chrono::milliseconds Idle;
};

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

template <class Ws>
class TChannel : public IChannel, public std::enable_shared_from_this<TChannel<Ws>> {
    static constexpr bool kTls = std::is_same_v<Ws, TlsStream>;
    static constexpr std::size_t kChunk = 64 * 1024;

public:
    // Server side: an accepted socket.
    template <class... Extra>
    TChannel(tcp::socket&& Socket, std::size_t MaxMessage, TTimeouts Timeouts, Extra&... extra)
        : fWs(std::move(Socket), extra...), fMax(MaxMessage), fTimeouts(Timeouts), fCloseTimer(fWs.get_executor()) {}
    // Client side: a fresh socket on a strand of the context.
    template <class... Extra>
    TChannel(net::io_context& Ioc, std::size_t MaxMessage, TTimeouts Timeouts, Extra&... extra)
        : fWs(net::make_strand(Ioc), extra...), fMax(MaxMessage), fTimeouts(Timeouts), fCloseTimer(fWs.get_executor()) {}

    Ws& Stream() { return fWs; }

    std::string Peer() const override { return fPeer; }

    // TLS handshake (when configured) and the WebSocket upgrade of an accepted connection.
    void AsyncAccept(std::function<void(beast::error_code)> Done) {
        auto self = this->shared_from_this();
        beast::error_code ec;
        auto ep = beast::get_lowest_layer(fWs).socket().remote_endpoint(ec);
        if (!ec) fPeer = ep.address().to_string() + ":" + std::to_string(ep.port());
        NoDelay();
        beast::get_lowest_layer(fWs).expires_after(fTimeouts.Handshake);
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

    // Resolve, connect, TLS handshake with the server's name checked, WebSocket upgrade.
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
                    auto& tls = self->fWs.next_layer();
                    boost::system::error_code ipError;
                    net::ip::make_address(Host, ipError);
                    if (ipError) SSL_set_tlsext_host_name(tls.native_handle(), Host.c_str());
                    tls.set_verify_callback(ssl::host_name_verification(Host));
                    tls.async_handshake(ssl::stream_base::client, upgrade);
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

    void Send(std::string Text) override {
        net::post(fWs.get_executor(), [self = this->shared_from_this(), t = std::move(Text)]() mutable {
            if (self->fEnded || self->fClosing) return;
            self->fQueue.push_back(std::move(t));
            if (self->fQueue.size() == 1) self->DoWrite();
        });
    }

    void Close(bool Force) override {
        net::post(fWs.get_executor(), [self = this->shared_from_this(), Force] {
            if (Force) return self->DropSocket();
            self->fCloseRequested = true;
            if (self->fQueue.empty()) self->DoClose();
        });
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

    void OnRead(beast::error_code ec, std::size_t n) {
        if (ec) return Ended(ec.message());
        fMessageSize += n;
        if (fMessageSize > fMax) {
            fOversized = true;
            fBuffer.consume(fBuffer.size());
        }
        if (fWs.is_message_done()) {
            auto listener = fListener.lock();
            if (listener) {
                if (fOversized)
                    listener->OnOversized();
                else
                    listener->OnMessage(beast::buffers_to_string(fBuffer.data()));
            }
            fBuffer.consume(fBuffer.size());
            fMessageSize = 0;
            fOversized = false;
        }
        DoRead();
    }

    void DoWrite() {
        fWs.text(true);
        fWs.async_write(net::buffer(fQueue.front()), beast::bind_front_handler(&TChannel::OnWrite, this->shared_from_this()));
    }

    void OnWrite(beast::error_code ec, std::size_t) {
        if (ec) return Ended(ec.message());
        fQueue.pop_front();
        if (!fQueue.empty())
            DoWrite();
        else if (fCloseRequested)
            DoClose();
    }

    void DoClose() {
        if (fClosing || fEnded) return;
        fClosing = true;
        // A peer that never answers the close frame loses its socket after the handshake time.
        fCloseTimer.expires_after(fTimeouts.Handshake);
        fCloseTimer.async_wait([self = this->shared_from_this()](beast::error_code ec) {
            if (!ec) self->DropSocket();
        });
        fWs.async_close(websocket::close_code::normal, [self = this->shared_from_this()](beast::error_code ec) {
            if (ec) self->DropSocket();
        });
    }

    void DropSocket() {
        beast::error_code ignored;
        beast::get_lowest_layer(fWs).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(fWs).close();
    }

    void Ended(const std::string& Reason) {
        fCloseTimer.cancel();
        if (fEnded) return;
        fEnded = true;
        fQueue.clear();
        if (auto listener = fListener.lock()) listener->OnClosed(Reason);
    }

    Ws fWs;
    std::size_t fMax;
    TTimeouts fTimeouts;
    net::steady_timer fCloseTimer;
    std::string fPeer;
    std::weak_ptr<IListener> fListener;
    beast::flat_buffer fBuffer;
    std::size_t fMessageSize = 0;
    bool fOversized = false;
    std::deque<std::string> fQueue;
    bool fCloseRequested = false;
    bool fClosing = false;
    bool fEnded = false;
};

// TLS contexts: the server presents its certificate; the client verifies against its CA.
std::shared_ptr<ssl::context> MakeServerTls(const std::string& CertificateFile, const std::string& PrivateKeyFile);
std::shared_ptr<ssl::context> MakeClientTls(const std::string& CaFile);

} // namespace kv::ws
