// What a peer can make the server hold: before its login one short message at a time, a bounded
// number of such connections, logins of one address; after it, a bounded outgoing queue.
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include "RpcTestKit.hpp"

using namespace kvtest;
using namespace std::chrono_literals;

namespace {

std::string LoginAs(const std::string& AUser) {
    return R"({"jsonrpc":"2.0","id":1,"method":"login","params":{"user":")" + AUser +
           R"(","password":"segredo","customerId":"c1","customerPassword":"cs"}})";
}

// The server closed the connection: reading ends in an error.
bool ClosedByServer(TRawPeer& APeer) {
    try {
        for (int i = 0; i < 100; ++i) APeer.Read();
    } catch (const std::exception&) {
        return true;
    }
    return false;
}

TEST(RpcLimits, BeforeLoginAMessageIsShortAndTheNextWaits) {
    auto settings = FastSettings();
    settings.MaxLoginMessageSize = 1024;
    auto server = StartServer(std::make_shared<TProbe>(), settings);
    std::string echo2k = R"({"jsonrpc":"2.0","id":7,"method":"Test.Echo","params":[")" + std::string(2000, 'x') + "\"]}";
    {
        // Past the limit before the login: answered, then the connection is closed.
        TRawPeer peer(server->Port());
        auto answer = peer.Call(echo2k);
        EXPECT_EQ(answer.at("error").at("code").as_int64(), kv::rpcMessageTooBig);
        EXPECT_EQ(answer.at("error").at("message").as_string(), "Mensagem maior que o limite de 1024 bytes antes do login");
        EXPECT_TRUE(ClosedByServer(peer));
    }
    {
        // Two messages sent at once are answered in turn; after the login the full limit holds.
        TRawPeer peer(server->Port());
        peer.Send(R"({"jsonrpc":"2.0","id":2,"method":"Test.Echo","params":[1]})");
        peer.Send(LoginAs("ana"));
        EXPECT_EQ(peer.Read().at("error").at("code").as_int64(), kv::rpcLoginRequired);
        EXPECT_TRUE(peer.Read().contains("result"));
        EXPECT_EQ(peer.Call(echo2k).at("result").at(0).as_string().size(), 2000u);
    }
}

// Past MaxPendingConnections the oldest connection that sent nothing makes room; one whose login
// is under way is kept; the logged-in ones do not count.
TEST(RpcLimits, PendingConnectionsMakeRoomForNewOnes) {
    auto settings = FastSettings();
    settings.MaxPendingConnections = 2;
    auto server = StartServer(std::make_shared<TProbe>(), settings);
    auto logged = LoggedInClient(*server);
    TRawPeer slow(server->Port());
    slow.Send(LoginAs("lento"));   // under way for 1 s
    std::this_thread::sleep_for(100ms);
    TRawPeer idle(server->Port());
    std::this_thread::sleep_for(100ms);
    auto client = LoggedInClient(*server);   // makes room: the idle one goes
    EXPECT_TRUE(ClosedByServer(idle));
    EXPECT_EQ(slow.Read().at("error").at("code").as_int64(), kv::rpcLoginFailed);
    EXPECT_EQ(client->Call("Test.Echo", 1), json::value(1));
    EXPECT_EQ(logged->Call("Test.Echo", 2), json::value(2));
}

TEST(RpcLimits, LoginsOfOneAddressAreBoundedAndBusyIsNoFailure) {
    auto settings = FastSettings();
    settings.MaxLoginsPerAddress = 1;
    settings.LoginFailureDelay = 2s;
    auto server = StartServer(std::make_shared<TProbe>(), settings);
    TRawPeer slow(server->Port());
    slow.Send(LoginAs("lento"));
    std::this_thread::sleep_for(200ms);
    TRawPeer second(server->Port());
    auto t = std::chrono::steady_clock::now();
    auto busy = second.Call(LoginAs("ana"));
    EXPECT_EQ(busy.at("error").at("code").as_int64(), kv::rpcBusy);
    EXPECT_EQ(busy.at("error").at("message").as_string(), "Servidor ocupado: tente novamente");
    EXPECT_LT(std::chrono::steady_clock::now() - t, 1500ms);   // not held like a refusal (2 s)
    EXPECT_EQ(slow.Read().at("error").at("code").as_int64(), kv::rpcLoginFailed);
    EXPECT_NO_THROW(LoggedInClient(*server));
}

// MaxSessions counts logged-in sessions: a connection without login does not take the place.
TEST(RpcLimits, MaxSessionsCountsLoggedInSessions) {
    auto settings = FastSettings();
    settings.MaxSessions = 1;
    auto server = StartServer(std::make_shared<TProbe>(), settings);
    TRawPeer idle(server->Port());
    auto first = LoggedInClient(*server);
    kv::TRpcClient second(ClientFor(*server));
    std::string refusal;
    try {
        second.Connect();
        second.Login("ana", "segredo", "c1", "cs");
    } catch (const std::exception& e) {
        refusal = e.what();
    }
    EXPECT_FALSE(refusal.empty());
    EXPECT_EQ(first->Call("Test.Echo", 1), json::value(1));
}

// A logged-in peer that sends and never reads: dropped once its queue passes the bound; and a
// stop does not wait for one that holds a full queue.
TEST(RpcLimits, APeerThatNeverReadsIsDroppedAndDoesNotHoldTheStop) {
    struct Case {
        const char* Name;
        std::size_t MaxOutgoing;
        bool Dropped;
    } cases[] = {{"bounded queue", 1 << 20, true}, {"stop while it holds the queue", 1u << 30, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto settings = FastSettings();
        settings.MaxOutgoingBytes = c.MaxOutgoing;
        settings.CloseTimeout = 500ms;
        auto probe = std::make_shared<TProbe>();
        auto server = StartServer(probe, settings);
        auto other = LoggedInClient(*server);
        TRawPeer peer(server->Port());
        peer.Socket().set_option(boost::asio::socket_base::receive_buffer_size(4096));
        peer.Login();
        std::string call = R"({"jsonrpc":"2.0","id":3,"method":"Test.Echo","params":[")" + std::string(100'000, 'x') + "\"]}";
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            try {
                for (int i = 0; i < 400 && !stop; ++i) peer.Send(call);
            } catch (const std::exception&) {
            }
        });
        if (c.Dropped) {
            EXPECT_TRUE(WaitUntil([&] { return probe->StatesFreed == 1; }));
            EXPECT_EQ(other->Call("Test.Echo", 1), json::value(1));
        } else {
            std::this_thread::sleep_for(1s);
            auto t = std::chrono::steady_clock::now();
            server->Stop();
            EXPECT_LT(std::chrono::steady_clock::now() - t, 5s);
        }
        stop = true;
        peer.Drop();
        writer.join();
    }
}

} // namespace
