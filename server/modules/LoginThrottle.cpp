/*
 * Counts login failures per peer address behind one mutex: Failed records a failure, DelayFor
 * turns the recent count into a wait, and both key the table through AddressOf, so one host's
 * connections from different ports share one count.
 */
#include "modules/LoginThrottle.hpp"

#include <algorithm>
#include <cctype>

namespace kv {

using namespace std::chrono;

void TLoginThrottle::SetSettings(TSettings ASettings) {
    std::lock_guard l(fM);
    fS = ASettings;
    // Counts made under the old settings are dropped, not reread under the new window.
    fPeers.clear();
}

std::string TLoginThrottle::AddressOf(std::string_view APeer) {
    std::size_t colon = APeer.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == APeer.size()) return std::string(APeer);
    std::string_view port = APeer.substr(colon + 1);
    if (!std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::string(APeer);
    return std::string(APeer.substr(0, colon));
}

milliseconds TLoginThrottle::DelayFor(std::string_view APeer, Clock::time_point ANow) {
    std::lock_guard l(fM);
    if (fS.FreeFailures == 0) return milliseconds(0);
    auto it = fPeers.find(AddressOf(APeer));
    if (it == fPeers.end()) return milliseconds(0);
    const TEntry& e = it->second;
    // With the defaults, 12 failures in the window give extra 2, so 250 ms × 4 = 1000 ms; the cap
    // of 16 keeps the shift small, and MaxDelay bounds the result.
    if (ANow - e.Last >= fS.Window || e.Failures < fS.FreeFailures) return milliseconds(0);
    unsigned extra = std::min(e.Failures - fS.FreeFailures, 16u);
    milliseconds d = fS.FirstDelay * (1LL << extra);
    return std::min(d, fS.MaxDelay);
}

void TLoginThrottle::Failed(std::string_view APeer, Clock::time_point ANow) {
    std::lock_guard l(fM);
    if (fS.FreeFailures == 0) return;
    std::string address = AddressOf(APeer);
    auto it = fPeers.find(address);
    if (it == fPeers.end()) {
        if (fPeers.size() >= fS.MaxPeers) Prune(ANow);
        // Pruning drops only addresses idle for a whole window; if the table is still full, this
        // new address goes uncounted.
        if (fPeers.size() >= fS.MaxPeers) return; // a flood of addresses: the oldest stay counted
        it = fPeers.emplace(std::move(address), TEntry{}).first;
    }
    TEntry& e = it->second;
    if (ANow - e.Last >= fS.Window) e.Failures = 0;
    ++e.Failures;
    e.Last = ANow;
}

void TLoginThrottle::Prune(Clock::time_point ANow) {
    for (auto it = fPeers.begin(); it != fPeers.end();)
        it = ANow - it->second.Last >= fS.Window ? fPeers.erase(it) : std::next(it);
}

} // namespace kv
