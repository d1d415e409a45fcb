// Backup and restore of the 400,000-row database: gbak run through our process runner (argument
// vector, stdin from /dev/null, both pipes drained into lines for the progress sink) against
// plain gbak started with its output sent to /dev/null, in the same run. Also the whole verified
// cycle (backup with its trial restore, restore beside the database and rename), whose extra
// restore is the price of knowing the backup is good. Prints the ratios (goal: runner within
// 1.05x of plain gbak).
#include <benchmark/benchmark.h>

#include "../BenchTimed.hpp"


#include <chrono>
#include <cstdio>
#include <map>

#include "BigDatabase.hpp"
#include "dbmaint/BackupRestore.hpp"
#include "process/ProcessRunner.hpp"

using namespace kv;

namespace {

namespace fs = std::filesystem;

using kvbench::Seconds;
using kvbench::Timed;

std::string Path(const char* AName) { return (test::TestRoot() / AName).string(); }

// gbak as it runs alone: its output goes to /dev/null unread.
void Plain(std::vector<std::string> AArgs) {
    TProcessRunner r;
    r.Program = "/usr/bin/gbak";
    r.Args = std::move(AArgs);
    r.DiscardStdOut = true;
    if (!r.Run().Succeeded()) throw std::runtime_error("gbak failed");
}

void Runner(std::vector<std::string> AArgs) {
    TProcessRunner r;
    r.Program = "gbak";
    r.Args = std::move(AArgs);
    size_t lines = 0;
    r.OnStdOutLine = [&](std::string_view) { ++lines; };
    if (!r.Run().Succeeded() || lines == 0) throw std::runtime_error("gbak failed");
}

template <class F>
void Cycle(F&& AGbak) {
    fs::remove(Path("bench.fbk"));
    fs::remove(Path("bench-restored.fdb"));
    AGbak(std::vector<std::string>{"-b", "-v", test::BigDatabase(), Path("bench.fbk")});
    AGbak(std::vector<std::string>{"-c", "-v", Path("bench.fbk"), Path("bench-restored.fdb")});
}

void PlainGbak(benchmark::State& s) { Timed(s, "plain gbak", [] { Cycle(Plain); }); }
void RunnerGbak(benchmark::State& s) { Timed(s, "runner gbak", [] { Cycle(Runner); }); }

void VerifiedCycle(benchmark::State& s) {
    TBackupSettings settings;
    settings.Folder = test::TestRoot() / "bench-backups";
    settings.KeepGenerations = 1;
    db::TFbConnectParams target;
    target.Database = Path("bench-target.fdb");
    Timed(s, "verified cycle", [&] {
        fs::path file = NewBackupFileName(test::BigDatabase(), settings);
        db::TFbConnectParams source;
        source.Database = test::BigDatabase();
        BackupDataBase({}, source, file, settings);
        RestoreDataBase({}, file, target, settings);
        PruneBackups(test::BigDatabase(), settings);
    });
}

} // namespace

BENCHMARK(PlainGbak)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RunnerGbak)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(VerifiedCycle)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    test::BigDatabase();   // built before any timing
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& s = Seconds();
    if (s.count("runner gbak") && s.count("plain gbak"))
        std::printf("backup + restore through the runner %8.0f ms  against plain gbak %8.0f ms  ratio %.3f  (goal 1.05)\n",
                    s["runner gbak"] * 1000, s["plain gbak"] * 1000, s["runner gbak"] / s["plain gbak"]);
    if (s.count("verified cycle") && s.count("plain gbak"))
        std::printf("verified backup + safe restore      %8.0f ms  ratio %.2f to plain gbak (one trial restore more)\n",
                    s["verified cycle"] * 1000, s["verified cycle"] / s["plain gbak"]);
    for (const char* f : {"big.fdb", "bench.fbk", "bench-restored.fdb", "bench-target.fdb", "bench-backups"})
        fs::remove_all(test::TestRoot() / f);
    return 0;
}
