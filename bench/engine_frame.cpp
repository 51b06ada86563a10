// The engine's cost per frame for 10,000 idle behaviours, against a plain loop of virtual
// calls over the same objects.
#include "bench/RatioReport.h"
#include "platform/core/Engine.h"
#include "tests/support/TempDir.h"
#include <benchmark/benchmark.h>

using namespace platform;

namespace {

class Idle : public Behaviour {
    PATROLI_BEHAVIOUR(Idle)
public:
    int ticks = 0;
    void Update() override { ++ticks; }
};

constexpr int kCount = 10000;

struct World {
    testsupport::TempDir dir;
    std::unique_ptr<Engine> engine;
    std::vector<Idle*> idle;
    World() {
        EngineConfig cfg;
        cfg.dataDir = dir.str();
        cfg.seed = 1;
        engine = std::make_unique<Engine>(cfg);
        engine->log().echo = false;
        for (int i = 0; i < kCount; ++i) idle.push_back(engine->CreateObject("Idle")->AddComponent<Idle>());
        engine->Tick(1.0 / 60);  // starts them
    }
};

// The baseline: one virtual call per object, nothing else.
void PlainVirtualLoop(benchmark::State& state) {
    World w;
    std::vector<Behaviour*> all(w.idle.begin(), w.idle.end());
    for (auto _ : state) {
        for (auto* b : all) b->Update();
        benchmark::ClobberMemory();
    }
    state.counters["per_object_ns"] =
        benchmark::Counter((double)kCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A whole engine frame: starts, physics steps (none installed), input, Update, delayed calls,
// LateUpdate, destroys and the scene-load check.
void EngineFrame(benchmark::State& state) {
    World w;
    for (auto _ : state) w.engine->Tick(1.0 / 60);
    state.counters["per_object_ns"] =
        benchmark::Counter((double)kCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(PlainVirtualLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(EngineFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// Prints the ratio of the two after the usual table.
int main(int argc, char** argv) {
    return benchsupport::RunAndPrintRatio(argc, argv, "EngineFrame", "PlainVirtualLoop",
                                          "engine frame / plain virtual loop", 2);
}
