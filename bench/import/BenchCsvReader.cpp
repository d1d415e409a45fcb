// A 200 MB CSV file read record by record: TCsvFileReader against Python's
// C-accelerated csv module on the same file, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "KvTestSupport.hpp"
#include "import/CSVReader.hpp"

namespace {

std::string gFile;
size_t gBytes = 0;
long gRecords = 0;
double gKvSeconds = 1e300, gPySeconds = 1e300;

// Statement-like rows: numbers, dates, amounts, accented names, quoted values
// holding separators, doubled quotes and line breaks.
void Generate(const std::string& path, size_t targetBytes) {
    std::mt19937 rng(20201231);
    const char* names[] = {"Jo\xC3\xA3o da Silva", "Maria Concei\xC3\xA7\xC3\xA3o", "ACME Ltda", "Padaria P\xC3\xA3o Quente",
                           "Com\xC3\xA9rcio S\xC3\xA3o Jos\xC3\xA9"};
    const char* memos[] = {"PAGTO BOLETO", "\"TED, conta 1234\"", "\"Nota \"\"fiscal\"\" 55\"",
                           "\"linha 1\r\nlinha 2\"", "DEPOSITO"};
    std::string out;
    out.reserve(1 << 20);
    std::ofstream f(path, std::ios::binary);
    out += "id,data,conta,nome,historico,valor,saldo,obs\r\n";
    char buf[256];
    size_t written = 0;
    for (long id = 1; written + out.size() < targetBytes; ++id) {
        int n = std::snprintf(buf, sizeof buf, "%ld,%02u/%02u/2020,%u-%u,%s,%s,%d.%02u,%u.%02u,%s\r\n", id,
                              unsigned(rng() % 28 + 1), unsigned(rng() % 12 + 1), unsigned(rng() % 90000 + 10000),
                              unsigned(rng() % 10), names[rng() % 5], memos[rng() % 5], int(rng() % 20000) - 10000,
                              unsigned(rng() % 100), unsigned(rng() % 1000000), unsigned(rng() % 100),
                              rng() % 3 ? "" : "conferido");
        out.append(buf, size_t(n));
        if (out.size() > (1u << 20)) {
            f << out;
            written += out.size();
            out.clear();
        }
    }
    f << out;
}

void BM_KvCsvFileReader(benchmark::State& state) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        kv::TCsvFileReader r;
        r.SetFile(gFile);
        r.Open();
        long records = 0;
        size_t chars = 0;
        while (!r.Eof()) {
            ++records;
            for (int i = 0; i < r.FieldCount(); ++i) chars += r.GetFields(i).Value.size();
            r.Next();
        }
        benchmark::DoNotOptimize(chars);
        gKvSeconds = std::min(gKvSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        gRecords = records; // the column line counts as a record, as in Python
    }
    state.SetBytesProcessed(int64_t(state.iterations() * gBytes));
}

void BM_PythonCsvModule(benchmark::State& state) {
    const char* python = std::getenv("KV_PYTHON") ? std::getenv("KV_PYTHON") : "python3";
    const std::string cmd = std::string(python) +
                            " -c \"import csv,sys,time\n"
                            "t=time.perf_counter();n=0\n"
                            "with open(sys.argv[1],newline='',encoding='utf-8') as f:\n"
                            "    for row in csv.reader(f): n+=1\n"
                            "print(time.perf_counter()-t, n)\" '" + gFile + "'";
    for (auto _ : state) {
        FILE* p = ::popen(cmd.c_str(), "r");
        double seconds = 0;
        long records = 0;
        if (!p || std::fscanf(p, "%lf %ld", &seconds, &records) != 2) {
            if (p) ::pclose(p);
            state.SkipWithError("python3 with its csv module did not run");
            return;
        }
        ::pclose(p);
        if (records != gRecords) state.SkipWithError("Python read another number of records");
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
    Generate(gFile, size_t(200) << 20);
    gBytes = std::filesystem::file_size(gFile);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gKvSeconds < 1e300 && gPySeconds < 1e300)
        std::printf("\nCSV %.1f MB, %ld records: TCsvFileReader %.0f MB/s, Python csv %.0f MB/s, ratio %.2fx (goal >= 3x)\n",
                    gBytes / 1048576.0, gRecords, gBytes / 1048576.0 / gKvSeconds, gBytes / 1048576.0 / gPySeconds,
                    gPySeconds / gKvSeconds);
    return 0;
}
