// A session without a socket, as the session fuzzer drives it: the same login, calls,
// callbacks and refusals as over a connection, each message answered before the next.
#include <gtest/gtest.h>

#include "RpcTestKit.hpp"

using namespace kvtest;

namespace {

const char* kLogin = R"({"jsonrpc":"2.0","id":1,"method":"login","params":)"
                     R"({"user":"ana","password":"segredo","customerId":"c1","customerPassword":"cs"}})";

json::object Only(const std::vector<std::string>& Answers) {
    EXPECT_EQ(Answers.size(), 1u);
    return Answers.empty() ? json::object{} : json::parse(Answers.front()).as_object();
}

TEST(RpcLocalSession, ServesCallsAndCallbacksAfterTheLogin) {
    auto probe = std::make_shared<TProbe>();
    {
        kv::TRpcLocalSession s(FastSettings(), TestAuthenticator(probe));
        EXPECT_EQ(Only(s.Feed(kLogin))["result"], true);
        EXPECT_EQ(Only(s.Feed(R"({"jsonrpc":"2.0","id":2,"method":"Test.Echo","params":[7]})"))["result"],
                  (json::array{7}));
        // A call that calls back returns with the callback request; the answer resumes it.
        auto cb = Only(s.Feed(R"({"jsonrpc":"2.0","id":3,"method":"Test.Progress","params":[1]})"));
        EXPECT_EQ(cb["method"], "callback");
        auto done = Only(s.Feed(R"({"jsonrpc":"2.0","id":)" + json::serialize(cb["id"]) + R"(,"result":"ok"})"));
        EXPECT_EQ(done["result"], (json::array{"ok"}));
        // Left waiting for a callback answer: ending the session aborts the call.
        EXPECT_EQ(Only(s.Feed(R"({"jsonrpc":"2.0","id":4,"method":"Test.Progress","params":[2]})"))["method"],
                  "callback");
        EXPECT_FALSE(s.Closed());
    }
    EXPECT_EQ(probe->Committed, 1);
    EXPECT_EQ(probe->Aborted, 1);
    EXPECT_EQ(probe->StatesFreed, 1);
}

TEST(RpcLocalSession, RefusedLoginClosesTheSession) {
    kv::TRpcLocalSession s(FastSettings(), TestAuthenticator(std::make_shared<TProbe>()));
    EXPECT_EQ(Only(s.Feed(R"({"jsonrpc":"2.0","id":1,"method":"Test.Echo","params":[]})"))["error"].at("code"),
              kv::rpcLoginRequired);
    auto refused = Only(s.Feed(R"({"jsonrpc":"2.0","id":2,"method":"login","params":{"user":"ana"}})"));
    EXPECT_EQ(refused["error"].at("code"), kv::rpcLoginFailed);
    EXPECT_TRUE(s.Closed());
    EXPECT_TRUE(s.Feed(kLogin).empty());
}

} // namespace
