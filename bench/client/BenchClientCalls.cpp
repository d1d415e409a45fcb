// The client's proxy calls against the real KvMainServer over loopback:
// - TProxyAdapter::GetByCondition of 1,000 municipalities (GUI thread, worker, event loop) against
//   TRpcClient::Call + UnmarshalDataObject on one thread; prints the ratio (goal: within 1.1x);
// - the longest gap of the GUI event loop while a 1 s call runs (goal: under 50 ms);
// - cancel latency: from the user's confirmed abort to the caller getting EAbort (goal: under
//   250 ms), against the uncancelled time of the same call.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>

#include "MainServerProcess.hpp"
#include "remote/RpcClient.hpp"
#include "base/KvException.hpp"
#include "dataobjects/SerializerJson.hpp"
#include "entities/ClassesGeral.hpp"
#include "proxy/KvClientClasses.hpp"
#include "proxy/SessionWorker.hpp"
#include "wait/uWaitFormE.hpp"

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

namespace {

kvtest::TMainServerProcess* gServer = nullptr;
const char* const kCondition = "Codigo <= 1000";
double gAdapterUs = 0, gDirectUs = 0;

kv::TSessionLogin Admin() { return {kvtest::TMainServerProcess::kAdmin, kvtest::TMainServerProcess::kAdminPassword, "", ""}; }

kv::TRpcClientSettings Settings() {
    auto s = gServer->ClientSettings();
    return s;
}

void BM_AdapterGetByCondition(benchmark::State& state) {
    auto session = std::make_shared<kv::TSessionWorker>(Settings(), Admin());
    kv::TProxyAdapter adapter(session, "TCadastros");
    std::size_t n = 0;
    for (auto _ : state) n = adapter.GetByCondition(&kv::TMunicipio::StaticClass(), kCondition).size();
    state.counters["objects"] = double(n);
}

void BM_RpcCallAndUnmarshal(benchmark::State& state) {
    kv::TRpcClient client(Settings());
    client.Connect();
    client.Login(kvtest::TMainServerProcess::kAdmin, kvtest::TMainServerProcess::kAdminPassword, "", "");
    std::size_t n = 0;
    for (auto _ : state) {
        json::value r = client.Call("TCadastros.GetByCondition", json::array{"TMunicipio", kCondition});
        kv::TDataObjectArray list;
        for (const auto& v : r.as_array()) list.push_back(kv::UnmarshalDataObject(v, &kv::TMunicipio::StaticClass()));
        n = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["objects"] = double(n);
}

// Runs Lento for the given milliseconds through a proxy; AAbortAfterMs >= 0 confirms the abort
// in the wait window at that time. Milliseconds from the abort (or the start) to the answer.
double LentoCall(kv::TProxyContext AContext, int AMs, int AAbortAfterMs, double* AMaxGapMs = nullptr) {
    QElapsedTimer gapClock;
    double maxGap = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        maxGap = std::max(maxGap, gapClock.nsecsElapsed() / 1e6);
        gapClock.restart();
    });
    Clock::time_point abortAt{};
    QTimer abort;
    abort.setSingleShot(true);
    QObject::connect(&abort, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = dynamic_cast<kv::TWaitFormE*>(w); f && f->isVisible() && f->OnAbort) {
                abortAt = Clock::now();
                f->OnAbort();   // what "Sim" on the question does
            }
    });
    kv::TServerProxy p(AContext, "Lento");
    p.AddParam(int32_t(AMs));
    auto start = Clock::now();
    gapClock.start();
    tick.start();
    if (AAbortAfterMs >= 0) abort.start(AAbortAfterMs);
    try {
        p.ExecuteMethod();
    } catch (const kv::EAbort&) {
    }
    auto end = Clock::now();
    tick.stop();
    if (AMaxGapMs) *AMaxGapMs = maxGap;
    auto from = AAbortAfterMs >= 0 && abortAt != Clock::time_point{} ? abortAt : start;
    return std::chrono::duration<double, std::milli>(end - from).count();
}

kv::TProxyContext LentoContext(std::shared_ptr<kv::TSessionWorker> ASession) {
    kv::TProxyContext c;
    c.Connection = std::move(ASession);
    c.ServerClassName = "TTesteCliente";
    return c;
}

void BM_EventLoopGapDuring1sCall(benchmark::State& state) {
    auto session = std::make_shared<kv::TSessionWorker>(Settings(), Admin());
    double worst = 0;
    for (auto _ : state) {
        double gap = 0;
        LentoCall(LentoContext(session), 1000, -1, &gap);
        worst = std::max(worst, gap);
    }
    state.counters["max_gap_ms"] = worst;
}

void BM_CancelLatency(benchmark::State& state) {
    auto session = std::make_shared<kv::TSessionWorker>(Settings(), Admin());
    double worst = 0, uncancelled = 0;
    for (auto _ : state) worst = std::max(worst, LentoCall(LentoContext(session), 3000, 600));
    uncancelled = LentoCall(LentoContext(session), 3000, -1);
    state.counters["cancel_ms"] = worst;
    state.counters["uncancelled_ms"] = uncancelled;
    state.counters["relogins"] = session->Logins() - 1;
}

} // namespace

BENCHMARK(BM_AdapterGetByCondition)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_RpcCallAndUnmarshal)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_EventLoopGapDuring1sCall)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CancelLatency)->Unit(benchmark::kMillisecond)->Iterations(5);

namespace {
// Keeps each run's mean time so the ratio can be printed after the table.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.benchmark_name() == "BM_AdapterGetByCondition/min_time:3.000/real_time") gAdapterUs = r.GetAdjustedRealTime();
            if (r.benchmark_name() == "BM_RpcCallAndUnmarshal/min_time:3.000/real_time") gDirectUs = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};
} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    kvtest::TMainServerProcess server({}, {}, {"libBaseModuleRes.so", "CadastrosServer.so", "KvClientTestModule.so"});
    gServer = &server;
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (gDirectUs > 0)
        std::printf("TProxyAdapter::GetByCondition / (TRpcClient::Call + UnmarshalDataObject): %.3f (goal <= 1.1)\n",
                    gAdapterUs / gDirectUs);
    benchmark::Shutdown();
    return 0;
}
