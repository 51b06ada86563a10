// One frame with its physics step for N traffic cars driving the lane loops of the city map,
// against the same N wheeled bodies on the same map with the drivers and wheel visuals switched
// off plus the same number of plain Bullet ray casts (12 a car, the most a driver casts). Both
// worlds step in the same loop; the counters give each cost per car and their ratio, and the N
// arguments show how the cost grows.
#include "bench/TrafficWorld.h"
#include <benchmark/benchmark.h>
#include <chrono>

using bench::kStep;
using bench::TrafficWorld;

namespace {

void BM_TrafficStep(benchmark::State& state) {
    const int n = (int)state.range(0);
    TrafficWorld ours(n, true), bare(n, false);
    double oursNs = 0, bareNs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ours.engine->Tick(kStep);
        auto t1 = std::chrono::steady_clock::now();
        bare.engine->Tick(kStep);
        benchmark::DoNotOptimize(bare.Rays());
        auto t2 = std::chrono::steady_clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        bareNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    double it = (double)state.iterations();
    state.counters["cars"] = n;
    state.counters["ours_us_per_car"] = oursNs / it / 1000 / n;
    state.counters["bare_us_per_car"] = bareNs / it / 1000 / n;
    state.counters["ratio"] = bareNs > 0 ? oursNs / bareNs : 0;
}

}  // namespace

BENCHMARK(BM_TrafficStep)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
