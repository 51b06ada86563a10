// The city map "Kota 2" at 1280x720 under the software renderer, in frames per second, against
// frames that only clear the screen in the same run; and the time from start to the first
// rendered menu frame.
#include "app/App.h"
#include "bench/RatioReport.h"
#include "bench/RenderBench.h"
#include "platform/net/Network.h"
#include <benchmark/benchmark.h>

using namespace platform;

namespace {

// The game registered on the render bench, its engine seeded alike every run.
struct Game : benchsupport::RenderBench {
    bool Open(std::string& why) {
        if (!RenderBench::Open(why, 5)) return false;
        app::RegisterGame(*engine);
        return true;
    }
};

void BM_ClearOnly(benchmark::State& state) {
    Game g;
    std::string why;
    if (!g.Open(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto* cam = g.engine->CreateObject("Camera");
    cam->SetTag("MainCamera");
    cam->AddComponent<Camera>();
    g.Frame();
    for (auto _ : state) g.Frame();
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Kota2(benchmark::State& state) {
    Game g;
    std::string why;
    if (!g.Open(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    Net::SetOfflineMode(true);
    RoomOptions o;
    o.maxPlayers = 1;
    Net::CreateRoom("Bench", o);
    g.engine->LoadSceneNow("Kota 2");
    for (int i = 0; i < 30; ++i) g.Frame();  // the car settles, the traffic fills in
    for (auto _ : state) g.Frame();
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

// Window, renderer, game registration, the menu scene and its first drawn frame.
void BM_StartToFirstMenuFrame(benchmark::State& state) {
    for (auto _ : state) {
        Game g;
        std::string why;
        if (!g.Open(why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        g.engine->LoadSceneNow("MenuAwal");
        g.Frame();
    }
}

BENCHMARK(BM_ClearOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Kota2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StartToFirstMenuFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return benchsupport::RunAndPrintRatio(argc, argv, "BM_Kota2/min_time:2.000", "BM_ClearOnly/min_time:1.000",
                                          "Kota 2 frame / clear-only frame", 1);
}
