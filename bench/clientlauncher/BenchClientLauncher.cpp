// The update of the client's files from the real KvMainServer on 127.0.0.1: 50 files of 1 MB and
// one of 20 MB (incompressible). Our fetcher (pieces, SHA-256, staged file, fsync, rename)
// against a raw TRpcClient loop of the same calls that only decodes the pieces, in the same
// run. Goals: within 1.3x of the raw loop; peak memory at most two pieces above the raw loop's.
// Run with KV_BIN_DIR set to the build's bin folder.
#include <benchmark/benchmark.h>

#include "../BenchTimed.hpp"

#include <boost/json.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>

#include "KvTestSupport.hpp"
#include "PackageServer.hpp"
#include "remote/RpcBase64.hpp"
#include "remote/RpcClient.hpp"
#include "clientlauncher/Updater.hpp"

using namespace kv;
namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

struct TWorld {
    kvtest::TPackageServer Server;
    std::unique_ptr<TRpcClient> Client;
    std::unique_ptr<TIstrelSystemInfo> List;
    std::vector<TFetchItem> Items;
    test::TTempDir Base{"kvbench-clientlauncher"};

    TWorld() {
        std::mt19937_64 rng(11);
        auto bytes = [&](std::size_t n) {
            std::string s(n, '\0');
            for (auto& c : s) c = char(rng());
            return s;
        };
        std::vector<kvtest::TServedFile> files;
        for (int i = 0; i < 50; ++i) files.push_back({"f" + std::to_string(i) + ".so", bytes(1000 * 1000)});
        files.push_back({"grande.so", bytes(20 * 1000 * 1000)});
        Server.Publish(files);
        Client = Server.Login();
        List = std::make_unique<TIstrelSystemInfo>();
        List->LoadFromXML(std::string(Client->Call("TServerMain.getPackages", json::array{}).as_string()));
        Items = ItemsToFetch(*List, nullptr, "servidor");
    }
};

TWorld& World() {
    static TWorld w;
    return w;
}

// The peak resident size is reset before each run (Linux 4.0+), so each run has its own peak.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
long PeakKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}
long ResidentKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}
std::map<std::string, long>& PeakAbove() {
    static std::map<std::string, long> m;
    return m;
}

// Resident size once the server runs and the list is read, before any file travels.
long gBaselineKiB = 0;

// The peak of each run above that baseline (the heap the first run grew stays resident, so
// the peak is measured from one fixed point for every run).
template <class F>
void Measured(benchmark::State& state, const std::string& AName, F&& ABody) {
    long above = 0;
    kvbench::Timed(state, AName, [&] {
        ResetPeak();
        ABody();
        above = std::max(above, PeakKiB() - gBaselineKiB);
    });
    PeakAbove()[AName] = std::max(PeakAbove()[AName], above);
}

// Run before and after ours; the faster of the two is the baseline.
void RawRpcLoop(benchmark::State& state) {
    auto& w = World();
    double before = kvbench::Seconds().count("raw") ? kvbench::Seconds()["raw"] : 0;
    Measured(state, "raw", [&] {
        for (const auto& item : w.Items) {
            std::uint64_t size = std::uint64_t(item.Item->Size), got = 0;
            do {
                json::object piece = w.Client
                                         ->Call("TServerMain.DownloadFile2",
                                                json::array{item.Item->Name, item.Package->Folder, "", got,
                                                            std::min(kDownloadPiece, size - got)})
                                         .as_object();
                std::string data = RpcBase64Decode(piece.at("Data").as_string());
                benchmark::DoNotOptimize(data.data());
                got += data.size();
            } while (got < size);
        }
    });
    if (before > 0) kvbench::Seconds()["raw"] = std::min(before, kvbench::Seconds()["raw"]);
}

void OurFetcher(benchmark::State& state) {
    auto& w = World();
    TPackageFetcher fetcher(*w.Client, w.Base.Path());
    Measured(state, "ours", [&] {
        for (const auto& item : w.Items) fetcher.Fetch(item);
    });
}

BENCHMARK(RawRpcLoop)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OurFetcher)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawRpcLoop)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    World();
    gBaselineKiB = ResidentKiB();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& s = kvbench::Seconds();
    auto& m = PeakAbove();
    if (s.count("raw") && s.count("ours")) {
        std::printf("70 MB in 51 files: ours %8.1f ms  raw TRpcClient loop %8.1f ms  ratio %.2f  (goal 1.3)\n",
                    s["ours"] * 1000, s["raw"] * 1000, s["ours"] / s["raw"]);
        std::printf("peak memory above the baseline: ours %ld KiB  raw %ld KiB  difference %.2f pieces  (goal 2)\n",
                    m["ours"], m["raw"], double(m["ours"] - m["raw"]) * 1024 / double(kDownloadPiece));
    }
    return 0;
}
