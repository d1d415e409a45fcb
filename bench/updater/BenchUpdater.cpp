// The update of one package of 200 files of 64 KiB (incompressible, 12.5 MiB) from a
// pyftpdlib server on 127.0.0.1, in the same run as its baseline: one curl process
// fetching the same 200 files over one connection (many URLs on one command line).
// Also the raw retrieval loop of our FTP client, and the signature and digest checks
// alone, whose share of the whole update is printed. Goals: the update at most 1.0x
// curl; checks under 5 %.
#include <benchmark/benchmark.h>

#include "../BenchReport.hpp"
#include "../BenchTimed.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>

#include "UpdateServerFixture.hpp"
#include "services/CompactDescompact.hpp"
#include "services/KvFiles.hpp"
#include "updater/PackageUpdater.hpp"

extern char** environ;

using namespace kv;
namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 200;
constexpr size_t kFileSize = 64 * 1024;

struct TWorld {
    fs::path Root = fs::temp_directory_path() / ("kv_bench_updater_" + std::to_string(getpid()));
    TPublisherKeyPair Keys = NewPublisherKeyPair();
    std::unique_ptr<kvtest::TFtpTestServer> Server;
    std::vector<std::string> Files; // the uncompressed contents
    std::string Description;        // the packed description, as published

    TWorld() {
        fs::remove_all(Root);
        Server = std::make_unique<kvtest::TFtpTestServer>(Root / "ftp", false);
        std::mt19937_64 rng(7);
        std::vector<kvtest::TPublishedFile> files;
        for (int i = 0; i < kFiles; ++i) {
            std::string data(kFileSize, '\0');
            for (auto& c : data) c = char(rng());
            char name[32];
            std::snprintf(name, sizeof name, "f%03d.bin", i);
            files.push_back({name, data, 1, 0, "", true});
            Files.push_back(std::move(data));
        }
        kvtest::TPublisher(Root / "ftp" / "Velmora" / "App", Keys.PrivateKey).Publish("Nucleo", files);
        Description = ReadFile((Root / "ftp/Velmora/App/Nucleo.xml.z").string());
        // curl reads the account from a netrc file, never from its command line.
        auto s = Server->Settings();
        WriteFileAtomic((Root / "netrc").string(),
                        "machine 127.0.0.1 login " + s.Primary.User + " password " + s.Primary.Password + "\n", 0600);
    }
    ~TWorld() {
        Server.reset();
        fs::remove_all(Root);
    }
    TUpdaterSettings Settings() const {
        TUpdaterSettings s;
        s.Server = Server->Settings();
        s.PublisherKey = Keys.PublicKey;
        return s;
    }
};

std::unique_ptr<TWorld>& WorldHolder() {
    static std::unique_ptr<TWorld> w;
    return w;
}

TWorld& World() {
    if (!WorldHolder()) WorldHolder() = std::make_unique<TWorld>();
    return *WorldHolder();
}

using kvbench::Seconds;
using kvbench::Timed;

// One process, one connection, every file: what a plain download of the package costs.
// In passive mode, as the updater works, curl 7.88 stalls on most files (the missed
// reply the updater polls past); active mode avoids that and is curl at its fastest,
// the baseline of the goal.
void CurlOneConnection(benchmark::State& state, const char* name, bool active) {
    auto& w = World();
    std::vector<std::string> args{"curl", "-s", "--ftp-method", "nocwd", "--netrc-file", (w.Root / "netrc").string()};
    if (active) args.insert(args.end(), {"--ftp-port", "127.0.0.1"});
    for (int i = 0; i < kFiles; ++i) {
        char url[128];
        std::snprintf(url, sizeof url, "ftp://127.0.0.1:%u/%%2FVelmora/App/Nucleo/f%03d.bin.z", w.Server->Port(), i);
        args.insert(args.end(), {"-o", "/dev/null", url});
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Timed(state, name, [&] {
        pid_t pid;
        int status = 0;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) < 0 ||
            status != 0)
            state.SkipWithError("curl failed");
    });
}

void OurRetrievalLoop(benchmark::State& state) {
    auto& w = World();
    TFtpClient ftp(w.Settings().Server);
    if (!ftp.Login(w.Settings().Server.Primary)) state.SkipWithError("login refused");
    std::string data;
    Timed(state, "retrieve", [&] {
        for (int i = 0; i < kFiles; ++i) {
            char path[64];
            std::snprintf(path, sizeof path, "/Velmora/App/Nucleo/f%03d.bin.z", i);
            ftp.Retrieve(path, kFileSize * 2, data, {});
        }
    });
}

void OurUpdate(benchmark::State& state) {
    auto& w = World();
    fs::path install = w.Root / "install";
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming(); // a first run each time: nothing installed yet
        fs::remove_all(install);
        fs::create_directories(install);
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        if (!TIstrelUpdater::Execute((install / "SystemInfo.xml").string(), {}, false, {}, w.Settings()))
            state.SkipWithError("nothing updated");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    Seconds()["update"] = total / double(state.iterations());
}

// What the trust adds to a plain download: the description's signature, each file's
// SHA-256 and the comparison of the staged copy with the verified bytes.
void ChecksAlone(benchmark::State& state) {
    auto& w = World();
    TPublisherKey key = ParsePublisherKey(w.Keys.PublicKey);
    TSignatureFile signature = TSignatureFile::Parse(ReadFile((w.Root / "ftp/Velmora/App/Nucleo.xml.z.sig").string()));
    std::string copy;
    Timed(state, "checks", [&] {
        if (!VerifyPackageDescription(signature.Package, w.Description, signature.Signature, key))
            state.SkipWithError("bad signature");
        for (const auto& f : w.Files) {
            benchmark::DoNotOptimize(Sha256Hex(f));
            copy = f;
            benchmark::DoNotOptimize(copy == f);
        }
    });
}

BENCHMARK_CAPTURE(CurlOneConnection, Active, "curl", true)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(CurlOneConnection, Passive, "curl passive", false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(OurRetrievalLoop)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OurUpdate)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ChecksAlone)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& s = Seconds();
    if (s.count("curl") && s.count("update") && s.count("retrieve") && s.count("checks")) {
        std::printf("update of 200 files %8.1f ms  against curl, one connection, active %8.1f ms  ratio %.2f  (goal 1.0)\n",
                    s["update"] * 1000, s["curl"] * 1000, s["update"] / s["curl"]);
        if (s.count("curl passive"))
            std::printf("curl, one connection, passive %8.1f ms\n", s["curl passive"] * 1000);
        std::printf("our retrieval loop  %8.1f ms  ratio to curl %.2f\n", s["retrieve"] * 1000, s["retrieve"] / s["curl"]);
        std::printf("signature and digest checks %6.1f ms  = %.1f %% of the update  (goal 5 %%)\n", s["checks"] * 1000,
                    100 * s["checks"] / s["update"]);
        kvbench::RatioRow("Update of 200 files of 64 KiB", s["update"] * 1000, "curl, one connection", s["curl"] * 1000,
                          "ms", 1.0);
        kvbench::LimitRow("Update: signature and digest checks, share", 100 * s["checks"] / s["update"], "%", 5);
    }
    WorldHolder().reset(); // the server stops and the files go
    return 0;
}
