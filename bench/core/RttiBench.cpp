// Reading and writing properties through the reflection registry against
// direct member access, in the same run. Prints the ratios and the heap
// allocations per access (counted by the replaced operator new below).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "dataobjects/ClassesIstrel.hpp"

namespace {
// Counts every call of the replaced operator new in the process; relaxed order is enough because
// only the total is read.
std::atomic<uint64_t> gAllocations{0};
}

// The replaced operator new allocates with malloc, so free is the match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // A request of zero bytes still asks malloc for one byte, so a valid new of size zero does not
    // get a null pointer and throw bad_alloc.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Both deletes, sized and unsized, go to free to match the malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kv {

// A record registered with the reflection registry below, so its fields can be reached both
// directly and through TRttiProperty.
class TBenchRecord : public TBaseDataObject {
    KV_CLASS_DECL(TBenchRecord, TBaseDataObject)
public:
    TBenchRecord() = default;
    int32_t Quantidade{};
    double Valor{};
    std::string Nome;
};

// Registers the three fields under the names that TRows looks up with GetProperty.
KV_CLASS(TBenchRecord, "BenchClasses", (Annotation("BENCH")),
    CodigoProp(Annotation("ID")),
    Prop("Quantidade", &TBenchRecord::Quantidade, Annotation("QUANTIDADE")),
    Prop("Valor", &TBenchRecord::Valor, Annotation("VALOR")),
    Prop("Nome", &TBenchRecord::Nome, Annotation("NOME", 40)))

} // namespace kv

namespace {
using kv::TBenchRecord;

constexpr size_t kRows = 1024;

// Holds the 1,024 records and two property handles looked up once here, so the timed loops measure
// the access and not the lookup by name.
struct TRows {
    std::vector<std::unique_ptr<TBenchRecord>> Items;
    const kv::TRttiProperty* Quantidade;
    const kv::TRttiProperty* Valor;
    TRows() {
        for (size_t i = 0; i < kRows; ++i) {
            auto r = std::make_unique<TBenchRecord>();
            r->Quantidade = int32_t(i);
            r->Valor = double(i) * 1.5;
            r->Nome = "item";
            Items.push_back(std::move(r));
        }
        const auto& cls = TBenchRecord::StaticClass();
        Quantidade = cls.GetProperty("Quantidade");
        Valor = cls.GetProperty("Valor");
    }
};

// Built on first use and shared by every benchmark.
TRows& Rows() {
    static TRows rows;
    return rows;
}

// Runs `body` over every row per iteration; reports time and allocations per access.
template <class F>
void PerRow(benchmark::State& state, F body) {
    // Rows() runs before the counter is read, so building the records on first use is not counted
    // against any access.
    auto& rows = Rows();
    uint64_t before = gAllocations.load();
    for (auto _ : state)
        for (auto& r : rows.Items) body(*r, rows);
    // Each iteration touches every row, so the items processed are iterations times 1,024.
    state.SetItemsProcessed(int64_t(state.iterations() * kRows));
    // Allocations per access: 2,048 allocations over 2 iterations of 1,024 rows give 1.0; zero
    // means the access never allocated.
    state.counters["allocs/access"] =
        double(gAllocations.load() - before) / double(state.iterations() * kRows);
}

void DirectReadInt(benchmark::State& s) {
    PerRow(s, [](TBenchRecord& r, TRows&) { benchmark::DoNotOptimize(r.Quantidade); });
}
void RttiGetOrdinal(benchmark::State& s) {
    PerRow(s, [](TBenchRecord& r, TRows& rows) { benchmark::DoNotOptimize(rows.Quantidade->GetOrdinal(&r)); });
}
void RttiGetValueInt(benchmark::State& s) {
    PerRow(s, [](TBenchRecord& r, TRows& rows) { benchmark::DoNotOptimize(rows.Quantidade->GetValue(&r).AsOrdinal()); });
}
void DirectReadFloat(benchmark::State& s) {
    PerRow(s, [](TBenchRecord& r, TRows&) { benchmark::DoNotOptimize(r.Valor); });
}
void RttiGetFloat(benchmark::State& s) {
    PerRow(s, [](TBenchRecord& r, TRows& rows) { benchmark::DoNotOptimize(rows.Valor->GetFloat(&r)); });
}
void DirectWriteInt(benchmark::State& s) {
    PerRow(s, [](TBenchRecord& r, TRows&) {
        // ClobberMemory forces each write out to memory, so the compiler cannot merge the
        // increments of one row.
        r.Quantidade = r.Quantidade + 1;
        benchmark::ClobberMemory();
    });
}
void RttiSetValueInt(benchmark::State& s) {
    PerRow(s, [](TBenchRecord& r, TRows& rows) {
        // The new value goes through a TValue built from the integer, so that conversion is part
        // of what is timed.
        rows.Quantidade->SetValue(&r, kv::TValue::FromInteger(r.Quantidade + 1));
        benchmark::ClobberMemory();
    });
}

BENCHMARK(DirectReadInt);
BENCHMARK(RttiGetOrdinal);
BENCHMARK(RttiGetValueInt);
BENCHMARK(DirectReadFloat);
BENCHMARK(RttiGetFloat);
BENCHMARK(DirectWriteInt);
BENCHMARK(RttiSetValueInt);

// Keeps each run's time per access so the ratios can be printed at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps each run's adjusted CPU time divided by the rows per iteration: 2,048 ns per iteration
    // gives 2 ns per access.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            Times[r.benchmark_name()] = r.GetAdjustedCPUTime() / double(kRows);
            // A run without the counter records zero allocations.
            Allocs[r.benchmark_name()] = r.counters.count("allocs/access") ? double(r.counters.at("allocs/access")) : 0;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Times, Allocs;
};
} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nregistry / direct (CPU time per access, goal: numeric read within 10x, no allocation):\n");
    const char* pairs[][2] = {{"RttiGetOrdinal", "DirectReadInt"},
                              {"RttiGetValueInt", "DirectReadInt"},
                              {"RttiGetFloat", "DirectReadFloat"},
                              {"RttiSetValueInt", "DirectWriteInt"}};
    for (auto& p : pairs) {
        // A pair is skipped when a filter left either side out of the run.
        if (!reporter.Times.count(p[0]) || !reporter.Times.count(p[1])) continue;
        std::printf("  %-16s / %-16s %6.2fx   (%.2f ns vs %.2f ns, %.3f allocations per access)\n", p[0], p[1],
                    reporter.Times[p[0]] / reporter.Times[p[1]], reporter.Times[p[0]], reporter.Times[p[1]],
                    reporter.Allocs[p[0]]);
    }
    benchmark::Shutdown();
    return 0;
}
