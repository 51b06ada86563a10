// The city map "Kota 2" at 1280x720 under the software renderer, in frames per second, against
// frames that only clear the screen in the same run; and the time from start to the first
// rendered menu frame.
#include "app/App.h"
#include "platform/core/Engine.h"
#include "platform/net/Network.h"
#include "platform/render/Components.h"
#include "platform/render/Renderer.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <epoxy/gl.h>
#include <map>
#include <memory>

using namespace platform;

namespace {

struct Game {
    testsupport::TempDir dir;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Window> window;
    Renderer* renderer = nullptr;

    bool Open(std::string& why) {
        if (!rendertest::EnsureXServer(&why)) return false;
        QualitySettings q;
        q.targetFrameRate = 0;
        q.vSyncCount = 0;
        q.width = 1280;
        q.height = 720;
        Quality::Apply(q);
        EngineConfig cfg;
        cfg.dataDir = dir.str();
        cfg.headless = false;
        cfg.seed = 5;
        engine = std::make_unique<Engine>(cfg);
        engine->log().echo = false;
        window = std::make_unique<Window>();
        WindowConfig wc;
        wc.width = 1280;
        wc.height = 720;
        wc.resizable = false;
        if (!window->Open(wc, why)) return false;
        renderer = engine->SetService(std::make_unique<Renderer>(*engine, *window));
        renderer->limitFrameRate = false;
        app::RegisterGame(*engine);
        return renderer->ok();
    }
    ~Game() {
        if (renderer) renderer->Shutdown();
        engine.reset();
        window.reset();
    }
    void Frame() {
        SDL_PumpEvents();
        engine->Tick(1.0 / 60);
        glFinish();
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
    benchmark::Initialize(&argc, argv);
    struct Collect : benchmark::ConsoleReporter {
        std::map<std::string, double> t;
        void ReportRuns(const std::vector<Run>& runs) override {
            for (auto& r : runs) t[r.benchmark_name()] = r.GetAdjustedRealTime();
            ConsoleReporter::ReportRuns(runs);
        }
    } rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto c = rep.t.find("BM_ClearOnly/min_time:1.000"), k = rep.t.find("BM_Kota2/min_time:2.000");
    if (c != rep.t.end() && k != rep.t.end() && c->second > 0)
        std::printf("Kota 2 frame / clear-only frame = %.1f\n", k->second / c->second);
    return 0;
}
