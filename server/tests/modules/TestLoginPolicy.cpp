// The password-hash policy (one cost, bounded checks at once) and the slowing of repeated
// login failures from one address.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "modules/LoginThrottle.hpp"
#include "modules/PasswordHash.hpp"
#include "remote/RpcProtocol.hpp"

using namespace kv;
using namespace std::chrono;

namespace {

TEST(PasswordPolicy, OneCostForEveryHash) {
    std::string hash = HashPassword("segredo");
    EXPECT_TRUE(hash.starts_with("$argon2id$v=19$m=65536,t=2,p=1$")) << hash;
    EXPECT_TRUE(HasPolicyCost(hash));
    EXPECT_TRUE(HasPolicyCost(NoPasswordHash()));
    EXPECT_FALSE(HasPolicyCost("$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNo"));
    EXPECT_FALSE(HasPolicyCost("texto"));
    EXPECT_TRUE(VerifyPassword(hash, "segredo"));
    EXPECT_FALSE(VerifyPassword(hash, "Segredo"));
    EXPECT_FALSE(VerifyPassword("", "segredo"));
    EXPECT_FALSE(VerifyPassword("segredo", "segredo"));   // a stored value that is no hash matches nothing
    EXPECT_FALSE(VerifyPassword(NoPasswordHash(), ""));
}

// A refusal without a stored hash costs a check of the same cost as a wrong password.
TEST(PasswordPolicy, NoHashCostsAsMuchAsAWrongPassword) {
    std::string hash = HashPassword("segredo");
    auto time = [](auto&& f) {
        std::vector<double> ms;
        for (int i = 0; i < 7; ++i) {
            auto t = steady_clock::now();
            f();
            ms.push_back(duration<double, std::milli>(steady_clock::now() - t).count());
        }
        std::sort(ms.begin(), ms.end());
        return ms[3];
    };
    double wrong = time([&] { VerifyPassword(hash, "errada"); });
    double none = time([&] { VerifyPassword("", "errada"); });
    double nothing = time([&] { VerifyNothing("errada"); });
    // Before, a missing hash was refused within microseconds; now it costs a check too. A check
    // at the policy's cost takes tens of milliseconds on any machine, so lower bounds hold however
    // loaded the machine is (a ratio between two medians does not).
    EXPECT_GT(wrong, 5.0);
    EXPECT_GT(none, 5.0);
    EXPECT_GT(nothing, 5.0);
}

// Checks beyond the pool wait for a slot in arrival order; one whose deadline passes first is
// refused busy, never as a wrong password.
TEST(PasswordPolicy, ChecksBeyondThePoolWaitUntilTheirDeadline) {
    std::string hash = HashPassword("segredo");
    SetPasswordSlots(1);
    EXPECT_EQ(PasswordSlots(), 1u);
    std::atomic<bool> started{false};
    std::thread busy([&] {
        started = true;
        for (int i = 0; i < 4; ++i) VerifyPassword(hash, "errada");
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(milliseconds(5));
    auto t = steady_clock::now();
    std::string busyRefusal;
    try {
        VerifyPassword(hash, "segredo", steady_clock::now() + milliseconds(1));
    } catch (const ERpcError& e) {
        EXPECT_EQ(e.Code(), rpcBusy);
        busyRefusal = e.what();
    }
    EXPECT_EQ(busyRefusal, "Servidor ocupado: tente novamente");
    EXPECT_LT(steady_clock::now() - t, milliseconds(50));
    EXPECT_TRUE(VerifyPassword(hash, "segredo"));   // queued until a slot frees
    busy.join();

    // Many checks at once all finish (queued through the pool).
    SetPasswordSlots(2);
    std::vector<std::thread> many;
    for (int i = 0; i < 6; ++i)
        many.emplace_back([&] { VerifyPassword(hash, "errada"); });
    for (auto& th : many) th.join();
    SetPasswordSlots(0);
    EXPECT_GE(PasswordSlots(), 1u);
    EXPECT_LE(PasswordSlots(), 2u);
}

// A peer that checks again the moment its check ends queues behind one that was already
// waiting: the slot goes in arrival order, not to whoever grabs it first.
TEST(PasswordPolicy, ASlotGoesToTheLongestWaiting) {
    std::string hash = HashPassword("segredo");
    SetPasswordSlots(1);
    std::atomic<int> hogDone{0};
    std::atomic<bool> hogStarted{false};
    int probeAfter = -1;
    std::thread hog([&] {
        for (int i = 0; i < 6; ++i) {
            hogStarted = true;
            VerifyPassword(hash, "errada");
            ++hogDone;
        }
    });
    while (!hogStarted) std::this_thread::yield();
    std::this_thread::sleep_for(milliseconds(5));
    VerifyPassword(hash, "errada");
    probeAfter = hogDone;
    hog.join();
    SetPasswordSlots(0);
    EXPECT_LE(probeAfter, 2) << "the probe waited behind " << probeAfter << " checks of the other peer";
}

TEST(LoginThrottle, RepeatedFailuresFromOneAddressWaitLonger) {
    TLoginThrottle::TSettings s;
    s.FreeFailures = 3;
    s.FirstDelay = milliseconds(100);
    s.MaxDelay = milliseconds(400);
    s.Window = milliseconds(10000);
    TLoginThrottle t(s);
    auto now = steady_clock::now();
    const std::string peer = "10.0.0.7:40001";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.DelayFor(peer, now), milliseconds(0));
        t.Failed("10.0.0.7:" + std::to_string(40001 + i), now);   // another port, the same address
    }
    EXPECT_EQ(t.DelayFor(peer, now), milliseconds(100));
    t.Failed(peer, now);
    EXPECT_EQ(t.DelayFor(peer, now), milliseconds(200));
    t.Failed(peer, now);
    EXPECT_EQ(t.DelayFor(peer, now), milliseconds(400));
    t.Failed(peer, now);
    EXPECT_EQ(t.DelayFor(peer, now), milliseconds(400));   // capped
    for (int i = 0; i < 100; ++i) t.Failed(peer, now);
    EXPECT_EQ(t.DelayFor(peer, now), milliseconds(400));
    EXPECT_EQ(t.DelayFor("10.0.0.8:40001", now), milliseconds(0));   // other addresses are not slowed
    // A quiet window forgets the failures.
    EXPECT_EQ(t.DelayFor(peer, now + milliseconds(10000)), milliseconds(0));
    t.Failed(peer, now + milliseconds(10001));
    EXPECT_EQ(t.DelayFor(peer, now + milliseconds(10001)), milliseconds(0));

    TLoginThrottle::TSettings none;
    none.FreeFailures = 0;
    TLoginThrottle off(none);
    for (int i = 0; i < 50; ++i) off.Failed(peer, now);
    EXPECT_EQ(off.DelayFor(peer, now), milliseconds(0));
}

TEST(LoginThrottle, AddressesWithoutPortsAndABoundedTable) {
    EXPECT_EQ(TLoginThrottle::AddressOf("127.0.0.1:5000"), "127.0.0.1");
    EXPECT_EQ(TLoginThrottle::AddressOf("::1:5000"), "::1");
    EXPECT_EQ(TLoginThrottle::AddressOf("host"), "host");
    EXPECT_EQ(TLoginThrottle::AddressOf("host:abc"), "host:abc");
    TLoginThrottle::TSettings s;
    s.FreeFailures = 1;
    s.MaxPeers = 10;
    TLoginThrottle t(s);
    auto now = steady_clock::now();
    for (int i = 0; i < 1000; ++i) t.Failed("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ":1", now);
    EXPECT_GT(t.DelayFor("10.1.0.0:1", now), milliseconds(0));        // counted before the table filled
    EXPECT_EQ(t.DelayFor("10.1.3.200:1", now), milliseconds(0));      // not kept: the table is full
}

} // namespace
