#pragma once
// Mean seconds per iteration of a benchmark body, kept by name for the ratios a benchmark
// prints after its run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

namespace kvbench {

inline std::map<std::string, double>& Seconds() {
    static std::map<std::string, double> s;
    return s;
}

template <class F>
void Timed(benchmark::State& state, const std::string& name, F&& body) {
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    Seconds()[name] = total / double(state.iterations());
}

} // namespace kvbench
