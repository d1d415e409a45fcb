#pragma once
// Counters of one server's remote calls, for the metrics page. The call path only adds to
// atomics; a method's counters are found under a lock once per session and method, then kept by
// the session's table. Safe to use from several threads.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "remote/RemoteApi.hpp"

namespace kv {

struct TRpcMethodStats {
    std::atomic<std::uint64_t> Ok{0};
    std::atomic<std::uint64_t> Failed{0};
    std::atomic<std::uint64_t> Aborted{0};   // cancelled and rolled back
};

class KV_REMOTE_API TRpcMetrics {
public:
    // Upper bounds of the latency buckets, in seconds.
    static constexpr std::array<double, 14> kBuckets{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                     0.1,    0.25,  0.5,    1,     2.5,  5,     10};

    TRpcMethodStats& Method(const std::string& AName);
    // A call answered: 0 for a result, else the error code it was answered with.
    void CallEnded(TRpcMethodStats& AMethod, int ACode, std::chrono::steady_clock::duration ATime);
    // An error answered, to a call or to a message that was not one.
    void Error(int ACode);

    std::atomic<std::int64_t> SessionsOpen{0};   // logged in
    std::atomic<std::uint64_t> Logins{0};
    std::atomic<std::uint64_t> LoginRefusals{0};
    std::atomic<std::int64_t> CallsRunning{0};
    std::atomic<std::uint64_t> CallsCancelled{0};   // by the client, running or queued
    std::atomic<std::uint64_t> BytesIn{0};
    std::atomic<std::uint64_t> BytesOut{0};

    // The counters in the Prometheus text format; AConnections is the open connections.
    std::string Text(std::size_t AConnections) const;

    // One per code of the protocol (RpcProtocol.hpp), and the last for any other.
    static constexpr std::size_t kErrorSlots = 12;

private:
    std::array<std::atomic<std::uint64_t>, kBuckets.size() + 1> fLatency{};   // the last: beyond every bound
    std::atomic<std::uint64_t> fLatencyNanos{0};
    std::array<std::atomic<std::uint64_t>, kErrorSlots> fErrors{};
    mutable std::mutex fMethodsMutex;
    std::map<std::string, std::unique_ptr<TRpcMethodStats>> fMethods;
};

} // namespace kv
