// A 200 MB CSV file read record by record: TCsvFileReader against Python's
// C-accelerated csv module on the same file, in the same run. Goals: at least
// 1000 MB/s, and at least 3x Python. Both sides are timed in CPU time of the
// reading thread (with its reads from the page cache): on a shared machine the
// wall clock also counts the time spent waiting for a core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include <time.h>

#include "../BenchReport.hpp"
#include "KvTestSupport.hpp"
#include "import/CSVReader.hpp"

namespace {

// Shared between main and both benchmarks: main fills gFile and gBytes before any benchmark runs,
// and the readers leave their results here for the final report.
std::string gFile;
size_t gBytes = 0;
long gRecords = 0;
// 1e300 means no timed run finished; each iteration keeps the minimum, so main reports the best
// run and prints a rate only when a value fell below 1e300.
double gKvSeconds = 1e300, gPySeconds = 1e300;

// Statement-like rows: numbers, dates, amounts, accented names, quoted values
// holding separators, doubled quotes and line breaks.
void Generate(const std::string& path, size_t targetBytes) {
    // A fixed seed makes every run write the same file, so both readers see identical input.
    std::mt19937 rng(20201231);
    const char* names[] = {"Jo\xC3\xA3o da Silva", "Maria Concei\xC3\xA7\xC3\xA3o", "ACME Ltda", "Padaria P\xC3\xA3o Quente",
                           "Com\xC3\xA9rcio S\xC3\xA3o Jos\xC3\xA9"};
    // The quoted memos hold a comma, doubled quotes and a CRLF inside quotes, so some records span
    // two physical lines and the record count differs from the line count.
    const char* memos[] = {"PAGTO BOLETO", "\"TED, conta 1234\"", "\"Nota \"\"fiscal\"\" 55\"",
                           "\"linha 1\r\nlinha 2\"", "DEPOSITO"};
    std::string out;
    out.reserve(1 << 20);
    std::ofstream f(path, std::ios::binary);
    out += "id,data,conta,nome,historico,valor,saldo,obs\r\n";
    char buf[256];
    size_t written = 0;
    // Rows are added until the written bytes plus the buffer reach the target, so the file ends at
    // most one row past it.
    for (long id = 1; written + out.size() < targetBytes; ++id) {
        // The amount field can come out negative, such as "-5.07"; the last field is empty two
        // times in three and "conferido" otherwise.
        int n = std::snprintf(buf, sizeof buf, "%ld,%02u/%02u/2020,%u-%u,%s,%s,%d.%02u,%u.%02u,%s\r\n", id,
                              unsigned(rng() % 28 + 1), unsigned(rng() % 12 + 1), unsigned(rng() % 90000 + 10000),
                              unsigned(rng() % 10), names[rng() % 5], memos[rng() % 5], int(rng() % 20000) - 10000,
                              unsigned(rng() % 100), unsigned(rng() % 1000000), unsigned(rng() % 100),
                              rng() % 3 ? "" : "conferido");
        out.append(buf, size_t(n));
        // Rows collect in a string and go to the file about once per MiB rather than once per row.
        if (out.size() > (1u << 20)) {
            f << out;
            written += out.size();
            out.clear();
        }
    }
    // Writes the last partial chunk; for a small target this is the only write, header included.
    f << out;
}

double ThreadSeconds() {
    timespec t;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_KvCsvFileReader(benchmark::State& state) {
    for (auto _ : state) {
        // The timed span covers constructing and opening the reader as well as reading.
        double start = ThreadSeconds();
        kv::TCsvFileReader r;
        r.SetFile(gFile);
        r.Open();
        long records = 0;
        size_t chars = 0;
        while (!r.Eof()) {
            ++records;
            // Summing every field's length makes each field be produced; DoNotOptimize keeps the
            // sum alive.
            for (int i = 0; i < r.FieldCount(); ++i) chars += r.GetFields(i).Value.size();
            r.Next();
        }
        benchmark::DoNotOptimize(chars);
        gKvSeconds = std::min(gKvSeconds, ThreadSeconds() - start);
        gRecords = records; // the column line counts as a record, as in Python
    }
    state.SetBytesProcessed(int64_t(state.iterations() * gBytes));
}

void BM_PythonCsvModule(benchmark::State& state) {
    const char* python = std::getenv("KV_PYTHON") ? std::getenv("KV_PYTHON") : "python3";
    // The script times itself with the thread's CPU clock and prints "seconds count" on one line,
    // so interpreter start-up is not counted.
    const std::string cmd = std::string(python) +
                            " -c \"import csv,sys,time\n"
                            "t=time.thread_time();n=0\n"
                            "with open(sys.argv[1],newline='',encoding='utf-8') as f:\n"
                            "    for row in csv.reader(f): n+=1\n"
                            "print(time.thread_time()-t, n)\" '" + gFile + "'";
    for (auto _ : state) {
        FILE* p = ::popen(cmd.c_str(), "r");
        double seconds = 0;
        long records = 0;
        // A failed start or output that does not parse as two numbers ends the benchmark.
        if (!p || std::fscanf(p, "%lf %ld", &seconds, &records) != 2) {
            if (p) ::pclose(p);
            state.SkipWithError("python3 with its csv module did not run");
            return;
        }
        ::pclose(p);
        // gRecords comes from BM_KvCsvFileReader, so this check relies on that benchmark running
        // first, as its registration order gives.
        if (records != gRecords) state.SkipWithError("Python read another number of records");
        // The manual time reported is Python's own thread time, which UseManualTime makes the
        // benchmark use.
        state.SetIterationTime(seconds);
        gPySeconds = std::min(gPySeconds, seconds);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * gBytes));
}

} // namespace

BENCHMARK(BM_KvCsvFileReader)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PythonCsvModule)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

int main(int argc, char** argv) {
    kv::test::TTempDir dir("kv_bench_import");
    gFile = (dir.Path() / "statement.csv").string();
    // The target is 200 MiB, 209,715,200 bytes; the rate uses the real, slightly larger size.
    Generate(gFile, size_t(200) << 20);
    gBytes = std::filesystem::file_size(gFile);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gKvSeconds < 1e300) {
        // Uses decimal megabytes: 209.7 MB read in 0.2 s gives about 1049 MB/s, which meets the
        // 1000 MB/s goal.
        const double mb = gBytes / 1e6, ours = mb / gKvSeconds;
        std::printf("\nCSV %.1f MB, %ld records: TCsvFileReader %.0f MB/s", mb, gRecords, ours);
        if (gPySeconds < 1e300) std::printf(", Python csv %.0f MB/s", mb / gPySeconds);
        std::printf("\n");
        kvbench::LimitRow("CSV read, 200 MB", ours, "MB/s", 1000, kvbench::TBetter::Higher);
        if (gPySeconds < 1e300)
            kvbench::RatioRow("CSV read, 200 MB, against Python", ours, "Python csv", mb / gPySeconds, "MB/s", 3,
                              kvbench::TBetter::Higher);
    }
    return 0;
}
