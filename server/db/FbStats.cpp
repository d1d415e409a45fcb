/*
 * Keeps process-wide counters in relaxed atomics: attachments opened minus closed, statements
 * timed and their total nanoseconds. FbStats loads each counter separately, so under concurrent
 * updates its three values need not belong to one moment.
 */
#include "db/FbStats.hpp"

#include <atomic>

namespace kv::db {

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
std::atomic<std::int64_t> gAttachments{0};
std::atomic<std::uint64_t> gStatements{0};
std::atomic<std::uint64_t> gStatementNanos{0};
} // namespace

TFbStats FbStats() {
    return {gAttachments.load(kRelaxed), gStatements.load(kRelaxed), double(gStatementNanos.load(kRelaxed)) / 1e9};
}

void FbAttachmentOpened() { gAttachments.fetch_add(1, kRelaxed); }
void FbAttachmentClosed() { gAttachments.fetch_sub(1, kRelaxed); }

TFbStatementTimer::~TFbStatementTimer() {
    // The elapsed time is measured on the steady clock, so wall-clock changes cannot make it
    // negative.
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - fStart);
    gStatements.fetch_add(1, kRelaxed);
    gStatementNanos.fetch_add(std::uint64_t(nanos.count()), kRelaxed);
}

} // namespace kv::db
