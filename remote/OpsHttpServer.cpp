/*
 * Serves operator HTTP requests. The constructor parses the address, then opens, binds and
 * listens, starts the accept loop and runs the shared io_context on kThreads threads. Each
 * accepted socket becomes a TOpsConnection that reads one request and gets its reply from
 * Impl::Answer, which looks up Routes. It writes the reply with the connection closing, then shuts
 * the socket down. Failed accepts go to TAcceptRetry, which logs through Log and re-arms Accept.
 * The destructor stops the io_context and joins the threads.
 */
#include "remote/OpsHttpServer.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <optional>
#include <thread>
#include <vector>

#include "base/KvException.hpp"
#include "remote/detail/AcceptRetry.hpp"

namespace kv {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

struct TOpsHttpServer::Impl {
    TOpsRoutes Routes;
    TOpsLog Log;
    net::io_context Ioc;
    std::optional<tcp::acceptor> Acceptor;
    std::optional<ws::TAcceptRetry> Retry;   // touched by the accepts only, one after the other
    std::vector<std::thread> Threads;

    void Accept();
    TOpsReply Answer(const http::request<http::string_body>& Req) const;
};

namespace {

// Nothing stores a connection: the shared_from_this captured by each pending handler keeps it
// alive until its write completes.
class TOpsConnection : public std::enable_shared_from_this<TOpsConnection> {
public:
    TOpsConnection(tcp::socket Socket, const TOpsHttpServer::Impl& Server) : fStream(std::move(Socket)), fServer(Server) {
        fParser.header_limit(TOpsHttpServer::kMaxHeader);
        // A zero body limit makes any request that carries a body fail to parse, so it is answered
        // 400.
        fParser.body_limit(0);
    }

    void Start() {
        fStream.expires_after(std::chrono::seconds(TOpsHttpServer::kTimeoutSeconds));
        http::async_read(fStream, fBuffer, fParser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // Every read error, including the timeout and a header over kMaxHeader, gets the same
            // 400 and is not treated as HEAD.
            if (ec) return self->Reply({400, "text/plain; charset=utf-8", "Bad request\n"}, false);
            const auto& req = self->fParser.get();
            self->Reply(self->fServer.Answer(req), req.method() == http::verb::head);
        });
    }

private:
    void Reply(TOpsReply AReply, bool AHead) {
        fResponse.result(unsigned(AReply.Status));
        fResponse.set(http::field::content_type, AReply.ContentType);
        fResponse.set(http::field::cache_control, "no-store");
        // Sets "Connection: close", because the socket is shut down after this one answer.
        fResponse.keep_alive(false);
        fResponse.body() = std::move(AReply.Body);
        fResponse.prepare_payload();
        if (AHead) fResponse.body().clear();   // the length stays that of the body
        fStream.expires_after(std::chrono::seconds(TOpsHttpServer::kTimeoutSeconds));
        http::async_write(fStream, fResponse, [self = shared_from_this()](beast::error_code, std::size_t) {
            beast::error_code ignored;
            // The shutdown runs whether or not the write failed; the socket closes when the last
            // shared_ptr to the connection drops.
            self->fStream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        });
    }

    beast::tcp_stream fStream;
    beast::flat_buffer fBuffer;
    http::request_parser<http::string_body> fParser;
    // 11 is HTTP/1.1.
    http::response<http::string_body> fResponse{http::status::ok, 11};
    const TOpsHttpServer::Impl& fServer;
};

} // namespace

TOpsReply TOpsHttpServer::Impl::Answer(const http::request<http::string_body>& Req) const {
    if (Req.method() != http::verb::get && Req.method() != http::verb::head)
        return {405, "text/plain; charset=utf-8", "Method not allowed\n"};
    std::string_view target(Req.target().data(), Req.target().size());
    // The query string is dropped before lookup: "/metrics?x=1" is matched as "/metrics", exactly
    // and case-sensitively.
    target = target.substr(0, target.find('?'));
    auto it = Routes.find(std::string(target));
    if (it == Routes.end()) return {404, "text/plain; charset=utf-8", "Not found\n"};
    try {
        // The handler runs on an I/O thread; any std::exception it raises becomes a 500 with its
        // what() text.
        return it->second();
    } catch (const std::exception& e) {
        return {500, "text/plain; charset=utf-8", std::string(e.what()) + "\n"};
    }
}

void TOpsHttpServer::Impl::Accept() {
    Acceptor->async_accept(net::make_strand(Ioc), [this](beast::error_code ec, tcp::socket Socket) {
        // The acceptor was cancelled or closed, as at shutdown, so the loop ends without
        // re-arming.
        if (ec == net::error::operation_aborted || !Acceptor->is_open()) return;
        // Retry gets the continuation that re-arms Accept and decides when to call it.
        if (ec) return Retry->Failed(ec, [this] { Accept(); });
        Retry->Succeeded();
        // Each connection gets its own strand, so its handlers never run at once even though two
        // threads run Ioc.
        std::make_shared<TOpsConnection>(std::move(Socket), *this)->Start();
        // Re-armed at once, so the next client can connect while this one is served.
        Accept();
    });
}

TOpsHttpServer::TOpsHttpServer(const std::string& AAddress, std::uint16_t APort, TOpsRoutes ARoutes, TOpsLog ALog)
    : fImpl(std::make_unique<Impl>()) {
    Impl& I = *fImpl;
    I.Routes = std::move(ARoutes);
    // An empty log is replaced by a no-op, so the Retry callback can always call Log.
    I.Log = ALog ? std::move(ALog) : [](const std::string&) {};
    beast::error_code ec;
    auto address = net::ip::make_address(AAddress, ec);
    if (ec) throw Exception("Endereço inválido para escutar: " + AAddress);
    tcp::endpoint ep(address, APort);
    I.Acceptor.emplace(net::make_strand(I.Ioc));
    I.Retry.emplace(I.Acceptor->get_executor(), [&I](const std::string& ALine) { I.Log("Métricas: " + ALine); });
    I.Acceptor->open(ep.protocol(), ec);
    // Each step runs only if the ones before it succeeded, so ec holds the first failure for the
    // message below.
    if (!ec) I.Acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) I.Acceptor->bind(ep, ec);
    if (!ec) I.Acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec) throw Exception("Não foi possível escutar em " + AAddress + ":" + std::to_string(APort) + ": " + ec.message());
    // The accept is pending before the threads start, so run() has work and does not return at
    // once.
    I.Accept();
    for (int i = 0; i < kThreads; ++i) I.Threads.emplace_back([&I] { I.Ioc.run(); });
}

// The threads end after the handler they run; what is pending goes with the io_context.
TOpsHttpServer::~TOpsHttpServer() {
    // stop makes every run() return; the threads are joined before fImpl destroys the io_context
    // they use.
    fImpl->Ioc.stop();
    for (auto& t : fImpl->Threads) t.join();
}

// Reads the bound endpoint, so with APort 0 this returns the port actually picked.
std::uint16_t TOpsHttpServer::Port() const { return fImpl->Acceptor->local_endpoint().port(); }

} // namespace kv
