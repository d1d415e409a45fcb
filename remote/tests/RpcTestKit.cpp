/*
 * Sets up what the RPC tests share: a per-login session state whose test methods record what they
 * saw in a shared TProbe, an authenticator that accepts one fixed set of credentials, a started
 * server, and client settings aimed at it. The server creates a TTestState for each accepted login
 * and releases it when the session ends, which the tests observe through StatesFreed. TRawPeer
 * talks blocking WebSocket directly, so tests can send malformed, oversized or unanswered messages
 * that the client library would never produce.
 */
#include "RpcTestKit.hpp"

namespace kvtest {

using namespace std::chrono_literals;

namespace {

struct TTestState : kv::TRpcSessionState {
    explicit TTestState(std::shared_ptr<TProbe> P) : Probe(std::move(P)) {
        Methods.Add("Test.Echo", [](const json::value& Params, kv::TRpcCall&) { return Params; });
        Methods.Add("Test.Fail", [](const json::value&, kv::TRpcCall&) -> json::value {
            throw kv::Exception("Falha de teste: registro inválido");
        });
        Methods.Add("Test.Abort", [](const json::value&, kv::TRpcCall&) -> json::value { throw kv::EAbort(); });
        // Sends params[0] progress callbacks; an abort counts as a rollback.
        Methods.Add("Test.Progress", [this](const json::value& Params, kv::TRpcCall& Call) -> json::value {
            // Params must be an array whose first element is an int64; at(0) throws on an empty
            // array and as_int64 throws on any other type.
            std::int64_t n = Params.as_array().at(0).as_int64();
            json::array answers;
            try {
                for (std::int64_t i = 1; i <= n; ++i) {
                    // Each Callback blocks until the client answers it. With params [3] the result
                    // is the three answers in order, and Callbacks counts only the ones that were
                    // answered.
                    answers.push_back(Call.Callback(json::object{{"pos", i}}));
                    ++Probe->Callbacks;
                }
            } catch (const kv::EAbort&) {
                // Counts the abort, then rethrows, so the server still sees EAbort and Committed
                // is never reached.
                ++Probe->Aborted;
                throw;
            }
            ++Probe->Committed;
            return answers;
        });
        // Works until the client cancels (or 10 s pass).
        Methods.Add("Test.Long", [this](const json::value&, kv::TRpcCall& Call) -> json::value {
            // 1000 rounds of 10 ms bound the call to about 10 s, and a cancel is noticed within
            // one round.
            for (int i = 0; i < 1000; ++i) {
                if (Call.Cancelled()) {
                    ++Probe->Aborted;
                    throw kv::EAbort();
                }
                std::this_thread::sleep_for(10ms);
            }
            return "fim";
        });
    }
    // The tests read this count to know that the server released the session's state.
    ~TTestState() override { ++Probe->StatesFreed; }
    std::shared_ptr<TProbe> Probe;
};

} // namespace

kv::TRpcServerSettings FastSettings() {
    kv::TRpcServerSettings s;
    // Port 0 lets the system choose a free port, which is read back through Server.Port(); the
    // short failure delay keeps tests with refused logins fast.
    s.Port = 0;
    s.LoginFailureDelay = 50ms;
    s.CallbackTimeout = 5s;
    return s;
}

kv::TRpcAuthenticator TestAuthenticator(std::shared_ptr<TProbe> Probe) {
    return [Probe](const kv::TRpcLogin& L) -> std::unique_ptr<kv::TRpcSessionState> {
        if (L.User == "bloqueado") throw kv::Exception("Cliente bloqueado");
        if (L.User == "lento") {
            // Keeps a login under way for 1 s, so a test can hold one open, and then refuses it.
            std::this_thread::sleep_for(1s);
            return nullptr;
        }
        // All four values must match. Any other combination, a missing field included, returns
        // nullptr, which is a refusal.
        if (L.User == "ana" && L.Password == "segredo" && L.CustomerID == "c1" && L.CustomerPwd == "cs")
            return std::make_unique<TTestState>(Probe);
        return nullptr;
    };
}

std::unique_ptr<kv::TRpcServer> StartServer(std::shared_ptr<TProbe> Probe, kv::TRpcServerSettings Settings) {
    auto server = std::make_unique<kv::TRpcServer>(Settings, TestAuthenticator(std::move(Probe)));
    server->Start();
    return server;
}

kv::TRpcClientSettings ClientFor(const kv::TRpcServer& Server) {
    kv::TRpcClientSettings c;
    c.Port = Server.Port();
    c.UseTls = false;   // the test servers listen in the clear unless given a certificate
    c.CallTimeout = 10s;
    return c;
}

std::unique_ptr<kv::TRpcClient> LoggedInClient(const kv::TRpcServer& Server) {
    auto c = std::make_unique<kv::TRpcClient>(ClientFor(Server));
    c->Connect();
    c->Login("ana", "segredo", "c1", "cs");
    return c;
}

bool WaitUntil(const std::function<bool()>& Pred, std::chrono::milliseconds Timeout) {
    auto end = std::chrono::steady_clock::now() + Timeout;
    // Polls every 10 ms. The last check after the deadline still counts a condition that became
    // true during the final sleep.
    while (std::chrono::steady_clock::now() < end) {
        if (Pred()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return Pred();
}

TRawPeer::TRawPeer(unsigned short Port) {
    boost::asio::ip::tcp::resolver r(fIoc);
    // No thread runs fIoc, so the connect, the handshake and every later call on fWs block the
    // caller.
    boost::asio::connect(fWs.next_layer(), r.resolve("127.0.0.1", std::to_string(Port)));
    fWs.handshake("127.0.0.1", "/");
    fWs.text(true);
}

void TRawPeer::Send(const std::string& Text) { fWs.write(boost::asio::buffer(Text)); }

json::object TRawPeer::Read() {
    boost::beast::flat_buffer b;
    // A close frame or a dropped connection makes this read throw, which is how tests detect that
    // the server closed the connection.
    fWs.read(b);
    return json::parse(boost::beast::buffers_to_string(b.data())).as_object();
}

void TRawPeer::Login() {
    auto r = Call(R"({"jsonrpc":"2.0","id":1,"method":"login","params":)"
                  R"({"user":"ana","password":"segredo","customerId":"c1","customerPassword":"cs"}})");
    // A refused login fails the test here instead of at some later call.
    if (!r.contains("result")) throw std::runtime_error("login refused: " + json::serialize(r));
}

void TRawPeer::Drop() {
    boost::system::error_code ec;
    // Errors go into ec and are ignored, so Drop also works on a socket the server has already
    // closed.
    fWs.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    fWs.next_layer().close(ec);
}

} // namespace kvtest
