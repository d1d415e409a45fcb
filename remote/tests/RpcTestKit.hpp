#pragma once
// A server with a small table of test methods, and a raw WebSocket peer that can misbehave.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "remote/RpcClient.hpp"
#include "remote/RpcProtocol.hpp"
#include "remote/RpcServer.hpp"

namespace kvtest {

namespace json = boost::json;

// What the test methods saw, shared with the test body.
struct TProbe {
    std::atomic<int> Callbacks{0};
    std::atomic<int> Aborted{0};         // calls that ended by EAbort (the "rollback")
    std::atomic<int> Committed{0};
    std::atomic<int> StatesFreed{0};
};

// Login "ana"/"segredo"/"c1"/"cs" is accepted; user "bloqueado" raises a message; user "lento" is
// refused after 1 s; others refused.
kv::TRpcServerSettings FastSettings();
kv::TRpcAuthenticator TestAuthenticator(std::shared_ptr<TProbe> Probe);
std::unique_ptr<kv::TRpcServer> StartServer(std::shared_ptr<TProbe> Probe, kv::TRpcServerSettings Settings = FastSettings());
kv::TRpcClientSettings ClientFor(const kv::TRpcServer& Server);
std::unique_ptr<kv::TRpcClient> LoggedInClient(const kv::TRpcServer& Server);

bool WaitUntil(const std::function<bool()>& Pred, std::chrono::milliseconds Timeout = std::chrono::seconds(10));

class TRawPeer {
public:
    explicit TRawPeer(unsigned short Port);
    void Send(const std::string& Text);
    json::object Read();
    json::object Call(const std::string& Text) {
        Send(Text);
        return Read();
    }
    void Login();
    // Drops the TCP connection without a close frame.
    void Drop();
    boost::asio::ip::tcp::socket& Socket() { return fWs.next_layer(); }

private:
    boost::asio::io_context fIoc;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> fWs{fIoc};
};

} // namespace kvtest
