// Load on the real KvMainServer over loopback: 1, 8 and 50 sessions doing Get and Insert for
// 10 s each (calls per second, 99th-percentile latency, errors, lost writes), against the
// two-tier alternative: the same Get as a client of a Firebird server on 127.0.0.1 through
// fbclient (same rows, statement prepared once, one connection per session), and against the
// same operations on a TGenericDAO in this process. Prints goal rows: one session's Get within
// the two-tier Get, 50 sessions' Get throughput at least the two-tier one with 50 connections,
// no error and no lost write; one session's Insert against in-process, and one session's Get on
// a server that counts its calls for the metrics page against one that does not (each the
// median of the repetitions).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <firebird/Interface.h>
#include <firebird/Message.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

#include "../BenchReport.hpp"
#include "MainServerProcess.hpp"
#include "remote/RpcClient.hpp"
#include "dataobjects/SerializerJson.hpp"
#include "persistence/GenericDAO.hpp"
#include "support/FirebirdServer.hpp"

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
std::vector<double> gTwoTierGet1Us, gTwoTierGetOneTxn1Us;
std::map<int, std::vector<double>> gRemoteGetRate, gTwoTierGetRate;   // calls/s of all sessions, by sessions
long gRemoteFailures = 0;   // errors and lost writes of every remote run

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
        state.counters["total_calls/s"] = double(all.size()) / std::chrono::duration<double>(kRun).count();
    }
}

void BM_RemoteGet(benchmark::State& state) {
    auto c = Session();
    RunLoad(state, [&](std::size_t i) {
        auto v = c->Call("TTestServer.Get", json::array{"TItemRemoto", gIds[i % gIds.size()]});
        if (v.is_null()) throw std::runtime_error("Get answered null");
    });
    if (state.thread_index() == 0) {
        if (state.threads() == 1) gRemoteGet1Us.push_back(state.counters["mean_us"]);
        gRemoteGetRate[state.threads()].push_back(state.counters["total_calls/s"]);
        gRemoteFailures += long(state.counters["errors"]);
    }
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
        gRemoteFailures += long(state.counters["lost_writes"]) + long(state.counters["errors"]);
        if (state.threads() == 1) gRemoteInsert1Us.push_back(state.counters["mean_us"]);
    }
}

// The two-tier alternative: each session a client of the Firebird server with a connection of
// its own, the select of the server's Get prepared once, each row read into values (text
// blobs included) as a client would. Per call a read-only transaction of its own, as the
// application server runs a Get, or (OneTxn) one read-committed transaction for the session.
struct TTwoTier {
    kv::test::TFirebirdServer* Server = nullptr;
    std::string Database;
    std::vector<std::int64_t> Ids;
};
TTwoTier gTwoTier;

FB_MESSAGE(TTwoTierKey, Firebird::ThrowStatusWrapper, (FB_BIGINT, id));

template <bool OneTxn>
void TwoTierGet(benchmark::State& state);

// Firebird's own exceptions are not std::exception: told here, the run skipped.
template <bool OneTxn>
void BM_TwoTierGet(benchmark::State& state) {
    try {
        TwoTierGet<OneTxn>(state);
    } catch (const Firebird::FbException& e) {
        char buf[1024];
        Firebird::fb_get_master_interface()->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
        std::fprintf(stderr, "two-tier: %s\n", buf);
        state.SkipWithError("Firebird error");
    }
}

template <bool OneTxn>
void TwoTierGet(benchmark::State& state) {
    using namespace Firebird;
    if (!gTwoTier.Server) {
        state.SkipWithError("no Firebird server");
        return;
    }
    IMaster* master = fb_get_master_interface();
    ThrowStatusWrapper st(master->getStatus());
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                        isc_tpb_wait};
    IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&st, isc_dpb_password, gTwoTier.Server->Password().c_str());
    dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
    IProvider* prov = master->getDispatcher();
    IAttachment* att = nullptr;
    {
        std::lock_guard l(gLoginMutex);
        att = prov->attachDatabase(&st, gTwoTier.Database.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    }
    dpb->dispose();
    ITransaction* session = OneTxn ? att->startTransaction(&st, sizeof tpb, tpb) : nullptr;
    ITransaction* preparing = OneTxn ? session : att->startTransaction(&st, sizeof tpb, tpb);
    IStatement* sel = att->prepare(&st, preparing, 0, "select * from T_ITEM_REMOTO where ID = ?", 3,
                                   IStatement::PREPARE_PREFETCH_METADATA);
    if (!OneTxn) preparing->commit(&st);
    IMessageMetadata* out = sel->getOutputMetadata(&st);
    std::vector<unsigned char> row(out->getMessageLength(&st));
    TTwoTierKey key(&st, master);
    RunLoad(state, [&](std::size_t i) {
        ITransaction* tra = OneTxn ? session : att->startTransaction(&st, sizeof tpb, tpb);
        key->id = gTwoTier.Ids[i % gTwoTier.Ids.size()];
        key->idNull = 0;
        IResultSet* rs = sel->openCursor(&st, tra, key.getMetadata(), key.getData(), out, 0);
        if (rs->fetchNext(&st, row.data()) != IStatus::RESULT_OK) throw std::runtime_error("two-tier Get: none");
        std::vector<std::string> values;
        for (unsigned c = 0, n = out->getCount(&st); c < n; ++c) {
            const unsigned char* v = row.data() + out->getOffset(&st, c);
            if (*reinterpret_cast<const short*>(row.data() + out->getNullOffset(&st, c))) {
                values.emplace_back();
                continue;
            }
            switch (out->getType(&st, c)) {
            case SQL_VARYING:
                values.emplace_back(reinterpret_cast<const char*>(v + 2), *reinterpret_cast<const unsigned short*>(v));
                break;
            case SQL_BLOB: {
                IBlob* blob = att->openBlob(&st, tra, reinterpret_cast<ISC_QUAD*>(const_cast<unsigned char*>(v)), 0, nullptr);
                std::string text;
                char buf[8192];
                unsigned got = 0;
                while (blob->getSegment(&st, sizeof buf, buf, &got) != IStatus::RESULT_NO_DATA) text.append(buf, got);
                blob->close(&st);
                values.push_back(std::move(text));
                break;
            }
            default: values.emplace_back(reinterpret_cast<const char*>(v), out->getLength(&st, c));
            }
        }
        rs->close(&st);
        if (!OneTxn) tra->commit(&st);
        benchmark::DoNotOptimize(values);
    });
    out->release();
    sel->free(&st);
    if (session) session->commit(&st);
    att->detach(&st);
    st.dispose();
    if (state.thread_index() == 0) {
        if (state.threads() == 1) (OneTxn ? gTwoTierGetOneTxn1Us : gTwoTierGet1Us).push_back(state.counters["mean_us"]);
        if (!OneTxn) gTwoTierGetRate[state.threads()].push_back(state.counters["total_calls/s"]);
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
BENCHMARK_TEMPLATE(BM_TwoTierGet, false)->Name("BM_TwoTierGet")->Iterations(1)->UseRealTime()->Threads(1)->Threads(8)->Threads(50);
BENCHMARK_TEMPLATE(BM_TwoTierGet, true)->Name("BM_TwoTierGet_OneTransaction")->Iterations(1)->UseRealTime()->Threads(1);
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
    // The two-tier side reads a copy of those rows through a Firebird server of its own.
    std::unique_ptr<kv::test::TFirebirdServer> fbServer;
    if (kv::test::TFirebirdServer::Installed()) {
        local.Conn->Close();
        fbServer = std::make_unique<kv::test::TFirebirdServer>(server.Dir() / "fbserver");
        std::filesystem::copy_file(params.Database, fbServer->Root() / "TwoTier.FDB");
        gTwoTier.Server = fbServer.get();
        gTwoTier.Database = fbServer->Address(fbServer->Root() / "TwoTier.FDB");
        for (auto id : local.Ids) gTwoTier.Ids.push_back(id.Value);
        local.Conn = kv::db::TFbConnection::Attach(params);
        local.DAO = std::make_unique<kv::TGenericDAO>(local.Conn.get());
    } else {
        std::fprintf(stderr, "%s missing: no two-tier baseline\n", kv::test::TFirebirdServer::kProgram);
        benchmark::AddCustomContext("two-tier", "skipped");
    }
    gLocal = &local;
    benchmark::RunSpecifiedBenchmarks();
    using kvbench::RatioRow;
    using kvbench::TBetter;
    auto median = [](const std::vector<double>& V) { return Median(V); };
    if (!gRemoteGet1Us.empty() && !gTwoTierGet1Us.empty())
        RatioRow("remote Get, 1 session (mean)", median(gRemoteGet1Us), "two-tier Get", median(gTwoTierGet1Us), "us", 1.0);
    if (!gRemoteGet1Us.empty() && !gTwoTierGetOneTxn1Us.empty())
        RatioRow("remote Get, 1 session (mean)", median(gRemoteGet1Us), "two-tier, 1 txn", median(gTwoTierGetOneTxn1Us), "us", 1.0);
    if (!gRemoteGetRate[50].empty() && !gTwoTierGetRate[50].empty())
        RatioRow("remote Get, 50 sessions", median(gRemoteGetRate[50]), "two-tier 50 conns", median(gTwoTierGetRate[50]),
                 "Get/s", 1.0, TBetter::Higher);
    if (!gRemoteGet1Us.empty())
        kvbench::LimitRow("remote load: errors and lost writes", double(gRemoteFailures), "failures", 0);
    if (!gRemoteInsert1Us.empty() && !gInProcessInsertUs.empty())
        RatioRow("remote Insert, 1 session (mean)", median(gRemoteInsert1Us), "in-process", median(gInProcessInsertUs), "us", 2.0);
    if (!gGetMetricsOffUs.empty() && !gGetMetricsOnUs.empty())
        RatioRow("remote Get, metrics page on", median(gGetMetricsOnUs), "metrics off", median(gGetMetricsOffUs), "us", 1.02);
    if (!gRemoteGet1Us.empty() && !gInProcessGetUs.empty())
        std::printf("Get, one session, medians: remote %.1f us, in-process %.1f us, ratio %.2f\n", median(gRemoteGet1Us),
                    median(gInProcessGetUs), median(gRemoteGet1Us) / median(gInProcessGetUs));
    gLocal = nullptr;
    local.DAO.reset();
    local.Conn.reset();
    if (plugin) ::dlclose(plugin);
    benchmark::Shutdown();
    return 0;
}
