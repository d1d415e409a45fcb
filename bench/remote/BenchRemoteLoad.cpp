// Load on the real KvMainServer over loopback: 1, 8 and 50 sessions doing Get and Insert for
// 10 s each (calls per second, 99th-percentile latency, errors, lost writes), against the same
// operations on a TGenericDAO in this process. Prints the remote/in-process ratios of one
// session's Get and Insert, and one session's Get on a server that counts its calls for the
// metrics page against one that does not (each the median of the repetitions).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "MainServerProcess.hpp"
#include "remote/RpcClient.hpp"
#include "dataobjects/SerializerJson.hpp"
#include "persistence/GenericDAO.hpp"

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

namespace {

// KV_LOAD_MS shortens each run, e.g. for many interleaved repetitions on a busy machine
// (--benchmark_repetitions=8 --benchmark_enable_random_interleaving=true).
const auto kRun = std::chrono::milliseconds(std::getenv("KV_LOAD_MS") ? std::atoi(std::getenv("KV_LOAD_MS")) : 10000);
constexpr int kMaxThreads = 64;

kvtest::TMainServerProcess* gServer = nullptr;
kvtest::TMainServerProcess* gMetricsServer = nullptr;   // the same, with the metrics page
std::vector<std::int64_t> gIds;
std::vector<std::int64_t> gMetricsIds;
std::vector<double> gGetMetricsOffUs, gGetMetricsOnUs;   // one mean per repetition
std::mutex gLoginMutex;                                   // logins one at a time (Argon2id memory)
std::vector<std::vector<double>> gLatencies(kMaxThreads);  // per thread, microseconds
std::atomic<long> gErrors{0};
std::atomic<long> gInserted{0};
std::vector<double> gRemoteGet1Us, gInProcessGetUs, gRemoteInsert1Us, gInProcessInsertUs;   // one mean per repetition

json::value Item(const std::string& Nome) {
    return json::object{{"type", "TestRemoteModule.TItemRemoto"},
                        {"id", 1},
                        {"fields", json::object{{"Codigo", -1}, {"Nome", Nome}, {"Quantidade", 1}}}};
}

std::unique_ptr<kv::TRpcClient> Session(const kvtest::TMainServerProcess* AServer = gServer) {
    std::lock_guard l(gLoginMutex);
    auto c = std::make_unique<kv::TRpcClient>(AServer->ClientSettings());
    c->Connect();
    c->Login(kvtest::TMainServerProcess::kAdmin, kvtest::TMainServerProcess::kAdminPassword, "", "");
    return c;
}

double Percentile99(std::vector<double>& V) {
    if (V.empty()) return 0;
    std::sort(V.begin(), V.end());
    return V[std::min(V.size() - 1, std::size_t(double(V.size()) * 0.99))];
}

// One session per benchmark thread for kRun; thread 0 reports the p99 of all threads.
template <class Op>
void RunLoad(benchmark::State& state, Op&& op) {
    auto& lat = gLatencies[state.thread_index()];
    lat.clear();
    for (auto _ : state) {
        auto end = Clock::now() + kRun;
        while (Clock::now() < end) {
            auto t0 = Clock::now();
            try {
                op(lat.size());
            } catch (const std::exception& e) {
                if (gErrors++ == 0) std::fprintf(stderr, "error: %s\n", e.what());
            }
            lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }
    state.counters["calls/s"] = benchmark::Counter(double(lat.size()) / std::chrono::duration<double>(kRun).count());
    if (state.thread_index() == 0) {
        std::vector<double> all;
        for (int i = 0; i < state.threads(); ++i) all.insert(all.end(), gLatencies[i].begin(), gLatencies[i].end());
        double mean = 0;
        for (double v : all) mean += v;
        state.counters["mean_us"] = all.empty() ? 0 : mean / double(all.size());
        state.counters["p99_us"] = Percentile99(all);
        state.counters["errors"] = double(gErrors.exchange(0));
    }
}

void BM_RemoteGet(benchmark::State& state) {
    auto c = Session();
    RunLoad(state, [&](std::size_t i) {
        auto v = c->Call("TTestServer.Get", json::array{"TItemRemoto", gIds[i % gIds.size()]});
        if (v.is_null()) throw std::runtime_error("Get answered null");
    });
    if (state.thread_index() == 0 && state.threads() == 1) gRemoteGet1Us.push_back(state.counters["mean_us"]);
}

double Median(std::vector<double> V) {
    if (V.empty()) return 0;
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

// One session's Get on a server without and with the metrics page, same database content.
template <bool Metrics>
void BM_RemoteGetMetrics(benchmark::State& state) {
    auto c = Session(Metrics ? gMetricsServer : gServer);
    const auto& ids = Metrics ? gMetricsIds : gIds;
    RunLoad(state, [&](std::size_t i) {
        if (c->Call("TTestServer.Get", json::array{"TItemRemoto", ids[i % ids.size()]}).is_null())
            throw std::runtime_error("Get answered null");
    });
    (Metrics ? gGetMetricsOnUs : gGetMetricsOffUs).push_back(state.counters["mean_us"]);
}

// A call that touches no database: what the transport and the dispatch cost alone.
void BM_RemoteRoundTrip(benchmark::State& state) {
    auto c = Session();
    RunLoad(state, [&](std::size_t) { c->Call("TTestServer.Eventos", json::array{}); });
}

void BM_RemoteInsert(benchmark::State& state) {
    auto c = Session();
    std::string prefix = "carga-" + std::to_string(state.threads()) + "-";
    auto storedCount = [&] {
        return c->Call("TTestServer.GetCount", json::array{"TItemRemoto", "Nome like '" + prefix + "%'"}).as_int64();
    };
    // Earlier repetitions stored rows under the same names.
    std::int64_t before = state.thread_index() == 0 ? storedCount() : 0;
    if (state.thread_index() == 0) gInserted = 0;
    RunLoad(state, [&](std::size_t) {
        c->Call("TTestServer.Insert", json::array{Item(prefix + std::to_string(state.thread_index()))});
        ++gInserted;
    });
    if (state.thread_index() == 0) {
        // Every acknowledged insert must be stored (the other threads have ended their loops).
        state.counters["lost_writes"] = double(gInserted.load() - (storedCount() - before));
        if (state.threads() == 1) gRemoteInsert1Us.push_back(state.counters["mean_us"]);
    }
}

// The same operations on a TGenericDAO in this process, on a database of its own.
struct TInProcess {
    std::unique_ptr<kv::db::TFbConnection> Conn;
    std::unique_ptr<kv::TGenericDAO> DAO;
    kv::TDataObjectClass Cls = nullptr;
    std::vector<kv::TPrimaryKey> Ids;
};
TInProcess* gLocal = nullptr;

void BM_InProcessGet(benchmark::State& state) {
    RunLoad(state, [&](std::size_t i) {
        if (!gLocal->DAO->Get(gLocal->Ids[i % gLocal->Ids.size()], gLocal->Cls)) throw std::runtime_error("Get: none");
    });
    gInProcessGetUs.push_back(state.counters["mean_us"]);
}

void BM_InProcessInsert(benchmark::State& state) {
    json::value item = Item("local");
    RunLoad(state, [&](std::size_t) {
        auto obj = kv::UnmarshalDataObject(item, gLocal->Cls);
        gLocal->DAO->Insert(obj.get());
    });
    gInProcessInsertUs.push_back(state.counters["mean_us"]);
}

BENCHMARK(BM_InProcessGet)->Iterations(1)->UseRealTime();
BENCHMARK(BM_InProcessInsert)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RemoteRoundTrip)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RemoteGet)->Iterations(1)->UseRealTime()->Threads(1)->Threads(8)->Threads(50);
BENCHMARK(BM_RemoteInsert)->Iterations(1)->UseRealTime()->Threads(1)->Threads(8)->Threads(50);
BENCHMARK_TEMPLATE(BM_RemoteGetMetrics, false)->Name("BM_RemoteGet_MetricsOff")->Iterations(1)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RemoteGetMetrics, true)->Name("BM_RemoteGet_MetricsOn")->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("KV_BIN_DIR"))
        ::setenv("KV_BIN_DIR", std::filesystem::canonical("/proc/self/exe").parent_path().c_str(), 1);
    benchmark::Initialize(&argc, argv);
    kvtest::TMainServerProcess server({"IoThreads=2", "MaxSessions=200"}, {"inproc"});
    gServer = &server;
    kvtest::TMainServerProcess metricsServer({"IoThreads=2", "MaxSessions=200", "MetricsPort=0"});
    gMetricsServer = &metricsServer;
    for (auto [srv, ids] : {std::pair{gServer, &gIds}, std::pair{gMetricsServer, &gMetricsIds}}) {
        auto c = Session(srv);
        for (int i = 0; i < 200; ++i)
            ids->push_back(c->Call("TTestServer.Insert", json::array{Item("leitura " + std::to_string(i))}).as_int64());
    }
    // The in-process side opens the tenant database that the server never touches.
    void* plugin = ::dlopen((server.Dir() / "modules" / "KvTestRemoteModule.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    TInProcess local;
    kv::db::SetFirebirdLockDir((server.Dir() / "lock-inproc").string());
    kv::db::TFbConnectParams params;
    params.Database = (server.Dir() / "CustomersDB" / "inproc" / "Kv.FDB").string();
    local.Conn = kv::db::TFbConnection::Attach(params);
    local.DAO = std::make_unique<kv::TGenericDAO>(local.Conn.get());
    local.Cls = kv::GetClass("TestRemoteModule.TItemRemoto");
    for (int i = 0; i < 200; ++i) {
        auto obj = kv::UnmarshalDataObject(Item("leitura"), local.Cls);
        local.Ids.push_back(local.DAO->Insert(obj.get()));
    }
    gLocal = &local;
    benchmark::RunSpecifiedBenchmarks();
    auto ratio = [](const char* Op, const std::vector<double>& RemoteUs, const std::vector<double>& LocalUs, double Goal) {
        double remote = Median(RemoteUs), local = Median(LocalUs);
        if (remote > 0 && local > 0)
            std::printf("%s, one session, medians of %zu runs: remote %.1f us, in-process %.1f us, ratio %.2f (goal <= %.1f)\n",
                        Op, RemoteUs.size(), remote, local, remote / local, Goal);
    };
    ratio("Get", gRemoteGet1Us, gInProcessGetUs, 1.5);
    ratio("Insert", gRemoteInsert1Us, gInProcessInsertUs, 2.0);
    double off = Median(gGetMetricsOffUs), on = Median(gGetMetricsOnUs);
    if (off > 0 && on > 0)
        std::printf("Get, one session, median of %zu runs: metrics on %.1f us, off %.1f us, ratio %.3f (goal <= 1.02)\n",
                    gGetMetricsOnUs.size(), on, off, on / off);
    gLocal = nullptr;
    local.DAO.reset();
    local.Conn.reset();
    if (plugin) ::dlclose(plugin);
    benchmark::Shutdown();
    return 0;
}
