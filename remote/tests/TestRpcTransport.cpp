// The transport over real sockets on 127.0.0.1: login, calls, callbacks and cancel, bad input.
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include <future>

#include "RpcTestKit.hpp"

using kv::test::ErrorOf;

using namespace kvtest;
using namespace std::chrono_literals;

namespace {

// Runs Fn and returns the code of the ERpcError it raised (0 when none).
template <class Fn>
int ErrorCode(Fn&& fn, std::string* Message = nullptr) {
    // Only ERpcError is caught; any other exception reaches the test, so a wrong exception type
    // fails the test.
    try {
        fn();
    } catch (const kv::ERpcError& e) {
        if (Message) *Message = e.what();
        return e.Code();
    }
    return 0;
}

// Every refusal carries one shared message, except the authenticator's own exception, whose text
// reaches the client unchanged.
TEST(RpcLogin, AcceptsTheRightValuesAndRefusesTheRest) {
    auto probe = std::make_shared<TProbe>();
    auto server = StartServer(probe);
    struct Case {
        const char* User;
        const char* Password;
        const char* Customer;
        int Code;
        const char* Message;
    } cases[] = {
        {"ana", "segredo", "c1", 0, ""},
        {"ana", "errada", "c1", kv::rpcLoginFailed, "Usuário ou senha inválidos"},
        {"ninguem", "segredo", "c1", kv::rpcLoginFailed, "Usuário ou senha inválidos"},
        {"ana", "segredo", "c2", kv::rpcLoginFailed, "Usuário ou senha inválidos"},
        {"bloqueado", "x", "c1", kv::rpcLoginFailed, "Cliente bloqueado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.User + std::string("/") + c.Password + "/" + c.Customer);
        // A fresh client for each case, because a refused login closes its connection.
        kv::TRpcClient client(ClientFor(*server));
        client.Connect();
        std::string msg;
        // On success ErrorCode leaves msg untouched, so msg stays empty and matches the case's
        // empty text.
        EXPECT_EQ(ErrorCode([&] { client.Login(c.User, c.Password, c.Customer, "cs"); }, &msg), c.Code);
        EXPECT_EQ(msg, c.Message);
        if (c.Code) {
            // A refused connection is closed: nothing more is served on it.
            EXPECT_TRUE(WaitUntil([&] { return !client.Connected(); }));
            EXPECT_THROW(client.Call("Test.Echo", json::array{1}), kv::Exception);
        } else {
            EXPECT_EQ(client.Call("Test.Echo", json::array{1}), (json::array{1}));
        }
    }
}

TEST(RpcLogin, NothingIsServedBeforeLogin) {
    auto server = StartServer(std::make_shared<TProbe>());
    kv::TRpcClient client(ClientFor(*server));
    client.Connect();
    // Before the login, the call is answered with an error and the connection is not closed, so
    // the same connection can log in next.
    EXPECT_EQ(ErrorCode([&] { client.Call("Test.Echo", json::array{1}); }), kv::rpcLoginRequired);
    client.Login("ana", "segredo", "c1", "cs");   // the connection stays usable for the login
    // Method names match without regard to case, so the lower-case name reaches Test.Echo.
    EXPECT_EQ(client.Call("test.echo", json::array{2}), (json::array{2}));
}

TEST(RpcLogin, SilentConnectionIsClosedAfterTheLoginTimeout) {
    auto settings = FastSettings();
    settings.LoginTimeout = 200ms;
    auto server = StartServer(std::make_shared<TProbe>(), settings);
    TRawPeer peer(server->Port());
    // The raw peer counts as a session before any login, so the count reaches 1 before the timeout
    // closes the connection.
    EXPECT_TRUE(WaitUntil([&] { return server->SessionCount() == 1; }));
    EXPECT_THROW(peer.Read(), boost::system::system_error);   // the server's close frame
    EXPECT_TRUE(WaitUntil([&] { return server->SessionCount() == 0; }));
}

TEST(RpcCall, AnswersResultsAndErrors) {
    auto server = StartServer(std::make_shared<TProbe>());
    auto client = LoggedInClient(*server);
    // The params mix nested objects, null, a fraction, escaped quotes and non-ASCII text, so the
    // echo checks a full round trip through serialization.
    json::value params = json::parse(R"([{"Codigo":7,"Nome":"Açaí \"x\""},null,[1,2.5,"três"]])");
    EXPECT_EQ(client->Call("TEST.ECHO", params), params);   // names match without regard to case

    std::string msg;
    // A plain kv::Exception raised in a method reaches the client as rpcServerError, with the
    // exception's text as the message.
    EXPECT_EQ(ErrorCode([&] { client->Call("Test.Fail", nullptr); }, &msg), kv::rpcServerError);
    EXPECT_EQ(msg, "Falha de teste: registro inválido");
    EXPECT_EQ(ErrorCode([&] { client->Call("Test.Nada", nullptr); }, &msg), kv::rpcMethodNotFound);
    EXPECT_EQ(msg, "Método não encontrado: Test.Nada");
    // EAbort reaches the client as its own type, not as an ERpcError.
    EXPECT_THROW(client->Call("Test.Abort", nullptr), kv::EAbort);
    // A second login on a logged-in session is answered as an invalid request and does not end the
    // session.
    EXPECT_EQ(ErrorCode([&] { client->Login("ana", "segredo", "c1", "cs"); }), kv::rpcInvalidRequest);
    // After every kind of failure the session goes on.
    EXPECT_EQ(client->Call("Test.Echo", "ok"), json::value("ok"));
}

TEST(RpcCallback, ProgressIsAnsweredOnTheCallingThread) {
    auto probe = std::make_shared<TProbe>();
    auto server = StartServer(probe);
    auto client = LoggedInClient(*server);
    std::vector<std::int64_t> seen;
    auto caller = std::this_thread::get_id();
    bool sameThread = true;
    // The handler must run inside Call on this thread, because the caller drives its own I/O while
    // it waits; sameThread turns false if any other thread ran it.
    auto result = client->Call("Test.Progress", json::array{3}, [&](const json::value& v) -> json::value {
        sameThread = sameThread && std::this_thread::get_id() == caller;
        seen.push_back(v.at("pos").as_int64());
        return "continua";
    });
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_TRUE(sameThread);
    // Each callback answer becomes one element of the method's result: three callbacks give three
    // copies.
    EXPECT_EQ(result, (json::array{"continua", "continua", "continua"}));
    EXPECT_EQ(probe->Committed, 1);
}

// Three ways to stop at the second callback: answering true, throwing EAbort in the handler, or
// calling Cancel inside it. Each must end the call with EAbort on the client and a rollback on the
// server.
TEST(RpcCallback, CancelRollsBackTheCallAndTheSessionGoesOn) {
    struct Case {
        const char* Name;
        std::function<json::value(kv::TRpcClient&, const json::value&)> Handler;
    } cases[] = {
        {"answer true", [](kv::TRpcClient&, const json::value& v) -> json::value { return v.at("pos").as_int64() == 2; }},
        {"handler raises EAbort",
         [](kv::TRpcClient&, const json::value& v) -> json::value {
             if (v.at("pos").as_int64() == 2) throw kv::EAbort();
             return false;
         }},
        {"explicit cancel",
         [](kv::TRpcClient& c, const json::value& v) -> json::value {
             if (v.at("pos").as_int64() == 2) c.Cancel();
             return false;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto probe = std::make_shared<TProbe>();
        auto server = StartServer(probe);
        auto client = LoggedInClient(*server);
        EXPECT_THROW(client->Call("Test.Progress", json::array{100},
                                  [&](const json::value& v) { return c.Handler(*client, v); }),
                     kv::EAbort);
        EXPECT_EQ(probe->Aborted, 1);
        EXPECT_EQ(probe->Committed, 0);
        // With params [100], a bound of three callbacks shows that the call stopped long before
        // its end.
        EXPECT_LE(probe->Callbacks, 3);
        // The session stays usable after the abort.
        EXPECT_EQ(client->Call("Test.Echo", 5), json::value(5));
    }
}

TEST(RpcCallback, CancelFromAnotherThreadEndsALongCall) {
    auto probe = std::make_shared<TProbe>();
    auto server = StartServer(probe);
    auto client = LoggedInClient(*server);
    // The cancel comes from another thread while the calling thread is blocked in Call. Test.Long
    // checks Cancelled every 10 ms, so the call ends well before its 10 s.
    auto canceller = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(100ms);
        client->Cancel();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(client->Call("Test.Long", nullptr), kv::EAbort);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(probe->Aborted, 1);
}

// The calling thread reads its call's answer itself: whatever else ends its wait has to reach it
// there, and the server stops the call it gave up on.
TEST(RpcCallback, ACallGivenUpByTheClientEndsOnBothSides) {
    // Abandon ends the whole client session, so Connected turns false, while a timeout gives up
    // only the one call and the session goes on. In both cases the server must still see the call
    // aborted.
    struct Case {
        const char* Name;
        std::chrono::milliseconds CallTimeout;
        bool Abandon;   // from another thread while the call runs
        std::string Message;
        bool SessionGoesOn;
    } cases[] = {
        {"abandoned", 10s, true, "perdida: sessão abandonada pelo cliente", false},
        {"timed out", 300ms, false, "Tempo esgotado aguardando a resposta do servidor", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto probe = std::make_shared<TProbe>();
        auto server = StartServer(probe);
        auto settings = ClientFor(*server);
        settings.CallTimeout = c.CallTimeout;
        kv::TRpcClient client(settings);
        client.Connect();
        client.Login("ana", "segredo", "c1", "cs");
        std::future<void> abandon;
        if (c.Abandon)
            abandon = std::async(std::launch::async, [&] {
                std::this_thread::sleep_for(100ms);
                client.Abandon();
            });
        auto start = std::chrono::steady_clock::now();
        std::string error = ErrorOf([&] { client.Call("Test.Long", nullptr); });
        EXPECT_NE(error.find(c.Message), std::string::npos) << error;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        // The server learns of it only through Cancelled, so Aborted is polled instead of being
        // checked at once.
        EXPECT_TRUE(WaitUntil([&] { return probe->Aborted == 1; }));
        EXPECT_EQ(client.Connected(), c.SessionGoesOn);
        if (c.SessionGoesOn) {
            EXPECT_EQ(client.Call("Test.Echo", 2), json::value(2));
        }
    }
}

TEST(RpcSession, ClientDroppedMidCallRollsBackAndFreesTheSession) {
    auto probe = std::make_shared<TProbe>();
    auto server = StartServer(probe);
    auto other = LoggedInClient(*server);
    {
        TRawPeer peer(server->Port());
        peer.Login();
        // With [1000], Test.Progress keeps asking for callbacks; the peer reads the first one and
        // drops the connection without answering.
        peer.Send(R"({"jsonrpc":"2.0","id":2,"method":"Test.Progress","params":[1000]})");
        auto cb = peer.Read();
        ASSERT_EQ(cb.at("method").as_string(), "callback");
        peer.Drop();
    }
    // The dropped session's state is freed, and the pending call ends as a rollback, not a commit.
    EXPECT_TRUE(WaitUntil([&] { return probe->StatesFreed == 1; }));
    EXPECT_EQ(probe->Aborted, 1);
    EXPECT_EQ(probe->Committed, 0);
    // Only the other client's session remains.
    EXPECT_TRUE(WaitUntil([&] { return server->SessionCount() == 1; }));
    EXPECT_EQ(other->Call("Test.Echo", 1), json::value(1));
}

TEST(RpcSession, BadMessagesAreAnsweredWithErrorsAndTheSessionsGoOn) {
    auto settings = FastSettings();
    // A 1024-byte limit lets the one 4000-byte case test the oversized answer.
    settings.MaxMessageSize = 1024;
    auto server = StartServer(std::make_shared<TProbe>(), settings);
    auto other = LoggedInClient(*server);
    TRawPeer peer(server->Port());
    peer.Login();
    // The id comes back only when the message parsed as an object with a usable id; otherwise it
    // is null. The 100 nested arrays are valid JSON yet must be refused as a parse error, so the
    // server bounds nesting below that depth.
    struct Case {
        std::string Message;
        int Code;
        json::value Id;
    } cases[] = {
        {"isto não é json", kv::rpcParseError, nullptr},
        {R"({"jsonrpc":"2.0","id":3,"method":"Test.Echo")", kv::rpcParseError, nullptr},
        {"[1,2,3]", kv::rpcInvalidRequest, nullptr},
        {R"({"id":4,"method":"Test.Echo"})", kv::rpcInvalidRequest, 4},
        {R"({"jsonrpc":"2.0","id":5,"method":42})", kv::rpcInvalidRequest, 5},
        {R"({"jsonrpc":"2.0","id":{"x":1},"method":"Test.Echo"})", kv::rpcInvalidRequest, nullptr},
        {std::string(R"({"jsonrpc":"2.0","id":6,"method":"Test.Echo","params":[")") + std::string(4000, 'x') + "\"]}",
         kv::rpcMessageTooBig, nullptr},
        {std::string(100, '[') + std::string(100, ']'), kv::rpcParseError, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message.substr(0, 60));
        auto answer = peer.Call(c.Message);
        EXPECT_EQ(answer.at("error").at("code").as_int64(), c.Code);
        EXPECT_EQ(answer.at("id"), c.Id);
        // After each bad message the other session still answers.
        EXPECT_EQ(other->Call("Test.Echo", 1), json::value(1));
    }
    // The peer that sent every bad message is still served.
    auto ok = peer.Call(R"({"jsonrpc":"2.0","id":9,"method":"Test.Echo","params":["ainda aqui"]})");
    EXPECT_EQ(ok.at("result"), (json::array{"ainda aqui"}));
}

TEST(RpcServer, StopEndsOpenSessionsAndReleasesTheirState) {
    auto probe = std::make_shared<TProbe>();
    auto server = StartServer(probe);
    auto client = LoggedInClient(*server);
    server->Stop();
    // Stop frees the state before it returns, so the count is checked without waiting.
    EXPECT_EQ(probe->StatesFreed, 1);
    EXPECT_EQ(server->SessionCount(), 0u);
    EXPECT_THROW(client->Call("Test.Echo", 1), kv::Exception);
}

TEST(RpcServer, UnreachableServerIsAClearError) {
    uint16_t port;
    {
        auto server = StartServer(std::make_shared<TProbe>());
        port = server->Port();
    }
    kv::TRpcClientSettings s;
    s.Port = port;
    s.UseTls = false;
    kv::TRpcClient client(s);
    std::string err = ErrorOf([&] { client.Connect(); });
    // Host is left at its default, and the error must name the address and port that were tried.
    EXPECT_NE(err.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << err;
}

} // namespace
