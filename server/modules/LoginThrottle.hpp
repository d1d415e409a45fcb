#pragma once
// Slows repeated login failures from one peer address: the first FreeFailures failures within
// the window cost nothing more; each further one doubles the wait before that address's next
// check, from FirstDelay up to MaxDelay. The window restarts after Window without a failure.
// Addresses are counted without their port; the table holds at most MaxPeers addresses.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kv {

class TLoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    struct TSettings {
        unsigned FreeFailures = 10;   // 0 turns the throttle off
        std::chrono::milliseconds FirstDelay{250};
        std::chrono::milliseconds MaxDelay{4000};
        std::chrono::milliseconds Window{60000};
        std::size_t MaxPeers = 10000;
    };

    TLoginThrottle() = default;
    explicit TLoginThrottle(TSettings ASettings) : fS(ASettings) {}
    void SetSettings(TSettings ASettings);

    // The wait before this peer's next check ("address:port" or an address).
    std::chrono::milliseconds DelayFor(std::string_view APeer, Clock::time_point ANow = Clock::now());
    void Failed(std::string_view APeer, Clock::time_point ANow = Clock::now());

    // "1.2.3.4:5678" -> "1.2.3.4", "::1:5678" -> "::1"; anything else as it is.
    static std::string AddressOf(std::string_view APeer);

private:
    struct TEntry {
        unsigned Failures = 0;
        Clock::time_point Last;
    };
    void Prune(Clock::time_point ANow);

    TSettings fS;
    std::mutex fM;
    std::unordered_map<std::string, TEntry> fPeers;
};

} // namespace kv
