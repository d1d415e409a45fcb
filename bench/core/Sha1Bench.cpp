// SHA-1 block throughput of the portable and the SHA-extension paths
// (kvtool uses the latter when the processor has it).
#include <benchmark/benchmark.h>

#include <vector>

#include "services/HashSHA1_4.hpp"

namespace {
constexpr size_t kBytes = 1 << 20;

template <void (*Blocks)(uint32_t*, const uint8_t*, size_t)>
void Sha1Blocks(benchmark::State& state) {
    std::vector<uint8_t> data(kBytes, 0x5A);
    uint32_t st[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    for (auto _ : state) {
        Blocks(st, data.data(), kBytes / 64);
        benchmark::DoNotOptimize(st);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBytes));
}

BENCHMARK(Sha1Blocks<kv::detail::SHA1BlocksPortable>)->Name("SHA1Portable");
void Hardware(benchmark::State& state) {
    if (!kv::detail::SHA1HardwareAvailable()) return state.SkipWithError("no SHA instructions");
    Sha1Blocks<kv::detail::SHA1BlocksHardware>(state);
}
BENCHMARK(Hardware)->Name("SHA1Hardware");
} // namespace

BENCHMARK_MAIN();
