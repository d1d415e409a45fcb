// The list control's rows over 100,000 seeded states, against the real KvMainServer:
// - first rows shown and the full fetch through GetRows pages, against TProxyAdapter::GetByCondition
//   of the same rows (goals: first rows under 150 ms; full fetch within 1.2x);
// - sort by a text column in pt_BR order, a search's first and next keystroke and a page scroll,
//   against QStandardItemModel + QSortFilterProxyModel holding the same rows (goal: sort and
//   filter at least 1.5x faster).
// Each sort and filter starts from a fresh model, so caches built by an earlier run don't count.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <boost/json.hpp>
#include <cstdio>

#include "../BenchTimed.hpp"
#include "MainServerProcess.hpp"
#include "entities/ClassesGeral.hpp"
#include "grid/GridRowsModel.hpp"
#include "proxy/KvClientClasses.hpp"
#include "proxy/SessionWorker.hpp"

namespace json = boost::json;

namespace {

// The number of TEstado rows SemearEstados creates under kTag before any benchmark runs.
constexpr int kRows = 100000;
// 64u << 20 is 67,108,864 bytes. The same limit goes both to the server's settings and to the
// client's, so neither side refuses the large message.
constexpr std::size_t kMessageLimit = 64u << 20;   // GetByCondition of 100,000 objects is one message
// Query selects only rows whose codUF equals this tag, so the benchmarks see exactly the seeded
// rows.
const char* const kTag = "BENCH";
kvtest::TMainServerProcess* gServer = nullptr;
// Shared by every benchmark and by the seeding in main, which resets it before the server is
// destroyed.
std::shared_ptr<kv::TSessionWorker> gSession;
// Every row as the grid holds it, fetched once; fresh models are filled from it.
std::vector<kv::TGridPage> gPages;

// The fields are: server class, data class, displayed properties and condition, giving codUF =
// 'BENCH'.
kv::TGridQuery Query() { return {"TTesteCliente", "TEstado", "Nome, Sigla", std::string("codUF = '") + kTag + "'"}; }

// Runs the event loop until the model has what is asked for.
void WaitFor(const kv::TGridRowsModel& AModel, bool AAll) {
    // With AAll the loop waits until loading ends; otherwise it waits until any row exists. Each
    // pass blocks at most 5 ms for events, and there is no overall timeout.
    while (AAll ? AModel.Loading() : AModel.rowCount() == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// Rebuilds a model from gPages alone, with no server call, so sort and filter runs start from
// identical data.
std::unique_ptr<kv::TGridRowsModel> FreshModel() {
    auto m = std::make_unique<kv::TGridRowsModel>();
    for (const auto& p : gPages) m->AppendPage(p);
    return m;
}

// Copies the three display texts of every row from a fresh grid model, so the standard model holds
// the same strings the grid shows.
std::unique_ptr<QStandardItemModel> StandardModel() {
    auto m = std::make_unique<QStandardItemModel>(0, 3);
    auto fresh = FreshModel();
    for (int r = 0; r < fresh->rowCount(); ++r) {
        QList<QStandardItem*> row;
        for (int c = 0; c < 3; ++c) row << new QStandardItem(fresh->DisplayText(r, c));
        m->appendRow(row);
    }
    return m;
}

// A new model per iteration, timed until its first row arrives. Clear is inside the timed body, so
// its cost counts too.
void BM_FirstRowsShown(benchmark::State& state) {
    kvbench::Timed(state, "first", [] {
        kv::TGridRowsModel m;
        m.Load(gSession, Query());
        WaitFor(m, false);
        m.Clear();
    });
}

// Timed until loading ends, so every GetRows page is included. The counter records the last
// iteration's row count.
void BM_FullFetchPages(benchmark::State& state) {
    int rows = 0;
    kvbench::Timed(state, "fetch", [&] {
        kv::TGridRowsModel m;
        m.Load(gSession, Query());
        WaitFor(m, true);
        rows = m.rowCount();
    });
    state.counters["rows"] = rows;
}

// Fetches the same condition as a single GetByCondition call, which relies on kMessageLimit for
// its 100,000 objects.
void BM_FullFetchGetByCondition(benchmark::State& state) {
    kv::TProxyAdapter adapter(gSession, "TTesteCliente");
    adapter.SetThreaded(false);
    std::size_t n = 0;
    kvbench::Timed(state, "getbycondition", [&] {
        n = adapter.GetByCondition(&kv::TEstado::StaticClass(), Query().Condition).size();
    });
    state.counters["rows"] = double(n);
}

// Times one operation on a fresh subject per iteration.
template <class Make, class Op>
void Fresh(benchmark::State& state, const std::string& AName, Make AMake, Op AOp) {
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto subject = AMake();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        AOp(*subject);
        total += double(t.nsecsElapsed()) / 1e9;
        state.PauseTiming();
        subject.reset();
        state.ResumeTiming();
    }
    kvbench::Seconds()[AName] = total / double(state.iterations());
}

// Model is declared before Proxy, so it is built first and destroyed last, outliving the proxy
// that points at it.
struct TStandard {
    std::unique_ptr<QStandardItemModel> Model = StandardModel();
    QSortFilterProxyModel Proxy;
    TStandard() {
        Proxy.setSourceModel(Model.get());
        Proxy.setSortLocaleAware(true);
        Proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
        Proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        // Column 1 is the column the grid's SetSearch and sort use below, so both sides sort and
        // filter the same text.
        Proxy.setFilterKeyColumn(1);
    }
};

void BM_SortText_Grid(benchmark::State& state) {
    Fresh(state, "sort", FreshModel, [](kv::TGridRowsModel& m) { m.sort(1, Qt::AscendingOrder); });
}
void BM_SortText_Standard(benchmark::State& state) {
    Fresh(state, "sort_std", [] { return std::make_unique<TStandard>(); }, [](TStandard& s) { s.Proxy.sort(1); });
}
// The first keystroke of a search ("a") and the next one ("an" -> "ana").
void BM_FilterFirstKeystroke_Grid(benchmark::State& state) {
    Fresh(state, "filter1", FreshModel, [](kv::TGridRowsModel& m) { m.SetSearch(1, QStringLiteral("a")); });
}
void BM_FilterFirstKeystroke_Standard(benchmark::State& state) {
    Fresh(state, "filter1_std", [] { return std::make_unique<TStandard>(); }, [](TStandard& s) {
        s.Proxy.setFilterFixedString(QStringLiteral("a"));
        // Reading rowCount inside the timed call makes the filtered count be produced there.
        benchmark::DoNotOptimize(s.Proxy.rowCount());
    });
}
// The setup applies "an" while timing is paused, so only the step from "an" to "ana" is measured.
void BM_FilterKeystroke_Grid(benchmark::State& state) {
    Fresh(
        state, "filter",
        [] {
            auto m = FreshModel();
            m->SetSearch(1, QStringLiteral("an"));
            return m;
        },
        [](kv::TGridRowsModel& m) { m.SetSearch(1, QStringLiteral("ana")); });
}
void BM_FilterKeystroke_Standard(benchmark::State& state) {
    Fresh(
        state, "filter_std",
        [] {
            auto s = std::make_unique<TStandard>();
            s->Proxy.setFilterFixedString(QStringLiteral("an"));
            benchmark::DoNotOptimize(s->Proxy.rowCount());
            return s;
        },
        [](TStandard& s) {
            s.Proxy.setFilterFixedString(QStringLiteral("ana"));
            benchmark::DoNotOptimize(s.Proxy.rowCount());
        });
}

// Shows an 800x600 view and lets it lay out once. Each iteration then moves down one page and
// repaints synchronously, wrapping to the top when the next step would pass the end. For example,
// value 90, pageStep 20 and maximum 100 give 110 > 100, so the value goes back to 0.
void ScrollPages(benchmark::State& state, QAbstractItemModel& AModel, const std::string& AName) {
    QTableView view;
    view.setModel(&AModel);
    view.resize(800, 600);
    view.show();
    QCoreApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    kvbench::Timed(state, AName, [&] {
        bar->setValue(bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep());
        view.viewport()->repaint();
    });
}
// The model is declared before ScrollPages builds its view, so it outlives the view.
void BM_PageScroll_Grid(benchmark::State& state) {
    auto m = FreshModel();
    ScrollPages(state, *m, "scroll");
}
void BM_PageScroll_Standard(benchmark::State& state) {
    TStandard s;
    ScrollPages(state, s.Proxy, "scroll_std");
}

} // namespace

// Fixed iteration counts are used. main prints its figures from Seconds, not from this table.
BENCHMARK(BM_FirstRowsShown)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FullFetchPages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullFetchGetByCondition)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortText_Grid)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortText_Standard)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FilterFirstKeystroke_Grid)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FilterFirstKeystroke_Standard)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FilterKeystroke_Grid)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FilterKeystroke_Standard)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PageScroll_Grid)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PageScroll_Standard)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // The server gets the larger message limit as a setting string; the client settings below are
    // given the same value.
    kvtest::TMainServerProcess server({"MaxMessageSize=" + std::to_string(kMessageLimit)}, {},
                                      {"libBaseModuleRes.so", "CadastrosServer.so", "KvClientTestModule.so"});
    gServer = &server;
    auto s = server.ClientSettings();
    s.MaxMessageSize = kMessageLimit;
    gSession = std::make_shared<kv::TSessionWorker>(
        s, kv::TSessionLogin{kvtest::TMainServerProcess::kAdmin, kvtest::TMainServerProcess::kAdminPassword, "", ""});
    {
        kv::TProxyAdapter adapter(gSession, "TTesteCliente");
        // Seeds kRows states tagged with kTag before anything reads them.
        kv::TServerProxy seed(adapter.ProxyContext(), "SemearEstados", false);
        seed.AddParam(kRows);
        seed.AddParam(std::string(kTag));
        seed.ExecuteMethod();
    }
    {
        // One full load through the grid confirms the seeding by printing the row count.
        kv::TGridRowsModel m;
        m.Load(gSession, Query());
        WaitFor(m, true);
        std::printf("seeded %d rows\n", m.rowCount());
    }
    // The pages as they arrive, kept to fill fresh models without the server.
    {
        kv::TRpcClient c(s);
        c.Connect();
        c.Login(kvtest::TMainServerProcess::kAdmin, kvtest::TMainServerProcess::kAdminPassword, "", "");
        // Offsets advance by kPageRows until a page comes back short. If kPageRows were 1,000,
        // pages at offsets 0 through 99,000 would be full, and the page at offset 100,000 would
        // return 0 rows and end the loop, leaving an empty last page in gPages.
        for (int off = 0;; off += kv::TGridRowsModel::kPageRows) {
            auto q = Query();
            json::value r = c.Call("TTesteCliente.GetRows",
                                   json::array{q.ClassName, q.Properties, q.Condition, "", off, kv::TGridRowsModel::kPageRows});
            // The reply is serialized back to text because DecodeGridPage takes the message text.
            gPages.push_back(kv::DecodeGridPage(json::serialize(r)));
            if (gPages.back().RowCount < kv::TGridRowsModel::kPageRows) break;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    auto& t = kvbench::Seconds();
    // operator[] inserts 0 for any name whose benchmark did not run, so a filtered-out pair prints
    // 0 or a non-finite ratio.
    std::printf("first rows shown: %.1f ms (goal < 150 ms)\n", t["first"] * 1e3);
    std::printf("full fetch: pages %.0f ms, GetByCondition %.0f ms: %.2fx (goal <= 1.2x)\n", t["fetch"] * 1e3,
                t["getbycondition"] * 1e3, t["fetch"] / t["getbycondition"]);
    std::printf("sort by text: grid %.0f ms, standard %.0f ms: %.2fx faster (goal >= 1.5x)\n", t["sort"] * 1e3,
                t["sort_std"] * 1e3, t["sort_std"] / t["sort"]);
    std::printf("first filter keystroke: grid %.1f ms, standard %.1f ms: %.2fx faster\n", t["filter1"] * 1e3,
                t["filter1_std"] * 1e3, t["filter1_std"] / t["filter1"]);
    std::printf("next filter keystroke: grid %.1f ms, standard %.1f ms: %.2fx faster (goal >= 1.5x)\n", t["filter"] * 1e3,
                t["filter_std"] * 1e3, t["filter_std"] / t["filter"]);
    std::printf("page scroll: grid %.2f ms, standard %.2f ms\n", t["scroll"] * 1e3, t["scroll_std"] * 1e3);
    // Released before the server goes out of scope at the end of main.
    gSession.reset();
    return 0;
}
