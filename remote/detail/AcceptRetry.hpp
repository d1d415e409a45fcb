#pragma once
// Internal to KvRemote: what a listener does when accept fails. Out of file handles
// (EMFILE, ENFILE) the failure repeats at once for as long as the handles are taken: retried
// without a pause it spins a core and writes a log line each time. Each failure in a row doubles
// the pause (up to kMaxPause); the first success resets it; the log gets one line per interval
// with the count of failures since the last one.
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

namespace kv::ws {

// A repeated event logged at most once per interval, with how often it happened since the
// last line. Not thread-safe.
class TRareLog {
public:
    using Clock = std::chrono::steady_clock;
    explicit TRareLog(std::chrono::seconds AInterval = std::chrono::seconds(10)) : fInterval(AInterval) {}
    // The line to write now ("<ALine> (N vezes)"), or empty within the interval.
    std::string Note(const std::string& ALine) {
        ++fCount;
        auto now = Clock::now();
        if (fLast != Clock::time_point{} && now - fLast < fInterval) return {};
        std::string line = ALine + " (" + std::to_string(fCount) + (fCount == 1 ? " vez" : " vezes") + " em " +
                           std::to_string(fInterval.count()) + " s)";
        fLast = now;
        fCount = 0;
        return line;
    }

private:
    std::chrono::seconds fInterval;
    Clock::time_point fLast{};
    std::size_t fCount = 0;
};

class TAcceptRetry {
public:
    static constexpr std::chrono::milliseconds kFirstPause{5};
    static constexpr std::chrono::milliseconds kMaxPause{1000};

    TAcceptRetry(const boost::asio::any_io_executor& AExecutor, std::function<void(const std::string&)> ALog)
        : fTimer(AExecutor), fLog(std::move(ALog)) {}

    // Logs (at most once per interval) and calls AAgain after the pause, on the timer's executor.
    void Failed(const boost::system::error_code& AError, std::function<void()> AAgain) {
        if (auto line = fRare.Note("Falha ao aceitar conexão: " + AError.message()); !line.empty()) fLog(line);
        fPause = fPause.count() ? std::min(fPause * 2, kMaxPause) : kFirstPause;
        fTimer.expires_after(fPause);
        fTimer.async_wait([again = std::move(AAgain)](const boost::system::error_code& ec) {
            if (!ec) again();
        });
    }
    void Succeeded() { fPause = {}; }

private:
    boost::asio::steady_timer fTimer;
    std::function<void(const std::string&)> fLog;
    std::chrono::milliseconds fPause{0};
    TRareLog fRare;
};

} // namespace kv::ws
