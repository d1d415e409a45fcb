/*
 * Collects counters for one server's remote calls and renders them as the Prometheus text page.
 * Call paths add to relaxed atomics with no lock: outcomes per method, answers per error code, and
 * a latency histogram. Per-method counters live in a map under a mutex and are handed out by
 * reference, so callers look them up once and keep them. Text reads everything and formats
 * HELP/TYPE headers, labelled samples and the cumulative histogram.
 */
#include "remote/RpcMetrics.hpp"

#include <algorithm>
#include <cstdio>

#include "remote/RpcProtocol.hpp"

namespace kv {

namespace {

// The position of a code here is its slot in fErrors. With these 11 codes, any code not listed
// falls into slot 11, the "other" slot.
constexpr int kCodes[] = {rpcParseError,  rpcInvalidRequest, rpcMethodNotFound, rpcInvalidParams,
                          rpcInternalError, rpcServerError,  rpcAbort,          rpcLoginRequired,
                          rpcLoginFailed, rpcMessageTooBig,  rpcBusy};
constexpr std::size_t kOtherCode = std::size(kCodes);

// Each counter is an independent total and no other data is published through it, so no ordering
// between them is needed.
constexpr auto kRelaxed = std::memory_order_relaxed;

// A label value: backslash, quote and line break escaped.
std::string Label(std::string_view s) {
    std::string out;
    for (char c : s) {
        // Escapes a backslash or quote by putting a backslash before it, so a"b becomes a\"b.
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

// %.9g prints the shortest form a bound needs: 0.0025 gives "0.0025" and 1 gives "1".
std::string Number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

void Head(std::string& out, const char* AName, const char* AType, const char* AHelp) {
    out += "# HELP ";
    out += AName;
    out += ' ';
    out += AHelp;
    out += "\n# TYPE ";
    out += AName;
    out += ' ';
    out += AType;
    out += '\n';
}

// Writes the HELP and TYPE header, then the one unlabelled sample line.
void Sample(std::string& out, const char* AName, std::uint64_t AValue, const char* AType, const char* AHelp) {
    Head(out, AName, AType, AHelp);
    out += AName;
    out += ' ' + std::to_string(AValue) + '\n';
}

} // namespace

// Keeps the array in step with the code list. A new code in kCodes needs kErrorSlots raised with
// it.
static_assert(TRpcMetrics::kErrorSlots == kOtherCode + 1);

TRpcMethodStats& TRpcMetrics::Method(const std::string& AName) {
    std::lock_guard l(fMethodsMutex);
    // Entries are never removed, so the returned reference stays valid as long as the metrics
    // object does. Callers may keep it.
    auto& s = fMethods[AName];
    if (!s) s = std::make_unique<TRpcMethodStats>();
    return *s;
}

void TRpcMetrics::CallEnded(TRpcMethodStats& AMethod, int ACode, std::chrono::steady_clock::duration ATime) {
    (ACode == 0 ? AMethod.Ok : ACode == rpcAbort ? AMethod.Aborted : AMethod.Failed).fetch_add(1, kRelaxed);
    if (ACode) Error(ACode);
    double seconds = std::chrono::duration<double>(ATime).count();
    // lower_bound finds the first bound not below the time, matching the "le" meaning. For
    // example, 0.003 s and exactly 0.005 s both land in index 3 (0.005), while 12 s gives index
    // 14, the overflow slot.
    std::size_t b = std::size_t(std::lower_bound(kBuckets.begin(), kBuckets.end(), seconds) - kBuckets.begin());
    fLatency[b].fetch_add(1, kRelaxed);
    fLatencyNanos.fetch_add(std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(ATime).count()), kRelaxed);
}

void TRpcMetrics::Error(int ACode) {
    // A code missing from kCodes makes find return the end, which gives index kOtherCode.
    std::size_t i = std::size_t(std::find(std::begin(kCodes), std::end(kCodes), ACode) - std::begin(kCodes));
    fErrors[i].fetch_add(1, kRelaxed);
}

std::string TRpcMetrics::Text(std::size_t AConnections) const {
    std::string out;
    Sample(out, "kv_connections_open", AConnections, "gauge", "Open connections, logged in or not.");
    // The signed gauges are read as they stand and clamped at 0, so the page never shows a
    // negative count.
    Sample(out, "kv_sessions_open", std::uint64_t(std::max<std::int64_t>(0, SessionsOpen.load())), "gauge",
           "Sessions logged in.");
    Sample(out, "kv_logins_total", Logins.load(), "counter", "Logins accepted.");
    Sample(out, "kv_login_refusals_total", LoginRefusals.load(), "counter", "Logins refused.");
    Sample(out, "kv_rpc_calls_running", std::uint64_t(std::max<std::int64_t>(0, CallsRunning.load())), "gauge",
           "Calls running now.");
    Sample(out, "kv_rpc_calls_cancelled_total", CallsCancelled.load(), "counter",
           "Calls the client cancelled, running or queued.");
    Sample(out, "kv_rpc_received_bytes_total", BytesIn.load(), "counter", "Bytes of the messages received.");
    Sample(out, "kv_rpc_sent_bytes_total", BytesOut.load(), "counter", "Bytes of the messages sent.");

    Head(out, "kv_rpc_calls_total", "counter", "Calls answered, by method and outcome.");
    {
        std::lock_guard l(fMethodsMutex);
        for (const auto& [name, s] : fMethods) {
            std::string m = "kv_rpc_calls_total{method=\"" + Label(name) + "\",outcome=\"";
            out += m + "ok\"} " + std::to_string(s->Ok.load()) + '\n';
            out += m + "error\"} " + std::to_string(s->Failed.load()) + '\n';
            out += m + "cancelled\"} " + std::to_string(s->Aborted.load()) + '\n';
        }
    }
    Head(out, "kv_rpc_errors_total", "counter", "Error answers, by code.");
    // Runs one step past the listed codes so the last line is labelled "other".
    for (std::size_t i = 0; i <= kOtherCode; ++i)
        out += "kv_rpc_errors_total{code=\"" + (i < kOtherCode ? std::to_string(kCodes[i]) : std::string("other")) +
               "\"} " + std::to_string(fErrors[i].load()) + '\n';

    Head(out, "kv_rpc_call_duration_seconds", "histogram", "Time from the start of a call to its answer.");
    // Buckets are cumulative. Per-bucket counts of 1, 0 and 2 print as 1, 1 and 3.
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
        cumulative += fLatency[i].load();
        out += "kv_rpc_call_duration_seconds_bucket{le=\"" + Number(kBuckets[i]) + "\"} " + std::to_string(cumulative) + '\n';
    }
    // The overflow slot only feeds +Inf, whose total is also the _count.
    cumulative += fLatency[kBuckets.size()].load();
    out += "kv_rpc_call_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(cumulative) + '\n';
    // The sum is kept in nanoseconds and printed in seconds.
    out += "kv_rpc_call_duration_seconds_sum " + Number(double(fLatencyNanos.load()) / 1e9) + '\n';
    out += "kv_rpc_call_duration_seconds_count " + std::to_string(cumulative) + '\n';
    return out;
}

} // namespace kv
