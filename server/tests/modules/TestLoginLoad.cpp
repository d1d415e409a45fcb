// Logins under load, run alone (RUN_SERIAL: they measure time and memory of the real server):
// the pool of password checks, the timing of the three refusals, the slowing of one address.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "KvTestSupport.hpp"
#include "MainServerProcess.hpp"
#include "remote/RpcClient.hpp"
#include "base/KvException.hpp"

using namespace kvtest;

namespace {

const std::string kRefused = "Usuário ou senha inválidos";

// Resident memory of a process, in MiB: now (VmRSS) or its peak (VmHWM).
double ProcessMiB(pid_t APid, const char* AKey) {
    std::ifstream in("/proc/" + std::to_string(APid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(AKey, 0) == 0) return std::stod(line.substr(std::strlen(AKey))) / 1024.0;
    return -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

// Each Argon2id check takes 64 MiB: 50 wrong passwords at once once took the server to 1.09 GB.
// The checks go through a small pool; the rest wait their turn within the login timeout.
TEST(LoginLoad, FiftyConcurrentWrongPasswordsStayUnder300MB) {
    // All from one address: its cap of logins at once lifted, and the turn waited long enough on a
    // loaded machine, so that all fifty reach the pool.
    TMainServerProcess server({"MaxLoginsPerAddress=64", "PasswordCheckWaitSeconds=60"});
    std::atomic<int> refused{0}, other{0};
    std::atomic<double> peak{0};
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done) {
            double now = ProcessMiB(server.Pid(), "VmRSS:");
            if (now > peak) peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<std::thread> clients;
    for (int i = 0; i < 50; ++i)
        clients.emplace_back([&] {
            try {
                auto s = server.ClientSettings();
                s.CallTimeout = std::chrono::seconds(60);
                kv::TRpcClient client(s);
                client.Connect();
                client.Login(TMainServerProcess::kAdmin, "errada", "", "");
                ++other;
            } catch (const kv::Exception& e) {
                (std::string(e.what()) == kRefused ? refused : other)++;
            }
        });
    for (auto& t : clients) t.join();
    done = true;
    sampler.join();
    double hwm = ProcessMiB(server.Pid(), "VmHWM:");
    EXPECT_EQ(refused, 50);
    EXPECT_EQ(other, 0);
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 300.0) << "sampled RSS peak " << peak << " MiB";
    EXPECT_LT(hwm, 300.0) << "VmHWM " << hwm << " MiB";
    std::printf("50 concurrent wrong passwords: RSS peak %.1f MiB (VmHWM %.1f MiB)\n", double(peak), hwm);
    // And the server still logs in the administrator.
    auto s = server.ClientSettings();
    kv::TRpcClient client(s);
    client.Connect();
    EXPECT_NO_THROW(client.Login(TMainServerProcess::kAdmin, TMainServerProcess::kAdminPassword, "", ""));
}

// A wrong password for a real user was refused 55-80 ms later than an unknown user or tenant.
// Every refusal path now verifies a hash of the same cost, and the refusal is answered
// LoginFailureDelay after the request (not after the work): with the default delay the three
// medians lie within 10 ms; with a delay shorter than the check, each path still spends a check.
namespace {
struct TRefusalKind {
    const char* Name;
    std::string User, Customer;
    std::vector<double> Ms;
};

std::vector<TRefusalKind> TimeRefusals(TMainServerProcess& AServer, int ARounds) {
    auto s = AServer.ClientSettings();
    s.CallTimeout = std::chrono::seconds(60);
    kv::TRpcClient keep(s);   // a user logged in meanwhile, as on a working server
    keep.Connect();
    keep.Login(TMainServerProcess::kAdmin, TMainServerProcess::kAdminPassword, "", "");
    std::vector<TRefusalKind> kinds{{"wrong password", TMainServerProcess::kAdmin, "", {}},
                                    {"unknown user", "ninguem", "", {}},
                                    {"unknown tenant", TMainServerProcess::kAdmin, "naoexiste", {}}};
    for (int round = 0; round < ARounds + 1; ++round)
        for (auto& k : kinds) {
            kv::TRpcClient client(s);
            client.Connect();
            auto t = std::chrono::steady_clock::now();
            EXPECT_EQ(kv::test::ErrorOf([&] { client.Login(k.User, "errada", k.Customer, ""); }), kRefused);
            if (round > 0)   // the first round warms the server up
                k.Ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
        }
    for (auto& k : kinds) std::printf("refusal, %s: median %.1f ms\n", k.Name, Median(k.Ms));
    return kinds;
}
} // namespace

TEST(LoginLoad, TheThreeRefusalsTakeTheSameTime) {
    // The program's default delay is 1000 ms; 1500 leaves room for a check on a loaded machine.
    TMainServerProcess server({"LoginFailureDelayMs=1500"});
    auto kinds = TimeRefusals(server, 8);
    double lo = 1e9, hi = 0;
    for (auto& k : kinds) {
        lo = std::min(lo, Median(k.Ms));
        hi = std::max(hi, Median(k.Ms));
    }
    EXPECT_LT(hi - lo, 10.0);
    EXPECT_GE(lo, 1495.0);
}

TEST(LoginLoad, EveryRefusalPathVerifiesAHash) {
    TMainServerProcess server;   // a refusal delay of 20 ms: the work shows
    auto kinds = TimeRefusals(server, 10);
    double wrong = Median(kinds[0].Ms);
    // A check at the policy's cost takes tens of milliseconds; before, the unknown user and the
    // unknown tenant were refused that much sooner.
    EXPECT_GT(wrong, 30.0);
    for (auto& k : kinds) EXPECT_GT(Median(k.Ms), 0.5 * wrong) << k.Name;   // without a check: well under 0.2
}

// Repeated failures from one address wait longer each time; the server slows them, not others.
TEST(LoginLoad, RepeatedFailuresFromOneAddressAreSlowed) {
    TMainServerProcess server({"LoginThrottleFailures=1", "LoginThrottleDelayMs=1000"});
    auto s = server.ClientSettings();
    s.CallTimeout = std::chrono::seconds(60);
    std::vector<double> ms;
    auto fail = [&](const std::string& AUser) {
        kv::TRpcClient client(s);
        client.Connect();
        auto t = std::chrono::steady_clock::now();
        EXPECT_EQ(kv::test::ErrorOf([&] { client.Login(AUser, "errada", "", ""); }), kRefused);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
        std::printf("failure %zu: %.1f ms\n", ms.size(), ms.back());
    };
    for (int i = 0; i < 4; ++i) fail(i % 2 ? "ninguem" : TMainServerProcess::kAdmin);   // any user: the address counts
    // One free failure, then answers held 1000, 2000 and 4000 ms (the cap) from the request: lower
    // bounds that a loaded machine cannot break, as a slow password check can break a difference.
    EXPECT_GE(ms[1], 1000.0);
    EXPECT_GE(ms[2], 2000.0);
    EXPECT_GE(ms[3], 4000.0);
    EXPECT_LT(ms[3], ms[0] + 4000.0 + 3000.0);
    // The administrator's right password from the same address waits too, then logs in.
    kv::TRpcClient client(s);
    client.Connect();
    EXPECT_NO_THROW(client.Login(TMainServerProcess::kAdmin, TMainServerProcess::kAdminPassword, "", ""));
}
