// Frames per second of a city-sized block of meshes at 1280x720 under the software renderer,
// as a ratio against frames that only clear the screen, measured in the same run.
#include "bench/RenderBench.h"
#include <benchmark/benchmark.h>
#include <chrono>

using namespace platform;

namespace {

// Draws a grid of houses over a textured ground and times whole frames, with an empty scene as the
// baseline. Open must succeed before Camera or City, since both create objects in the engine. The
// baseline's seconds per frame pass from one benchmark to the other through g_clearSeconds, and
// the mesh benchmark measures them itself when they are absent.
struct Bench : benchsupport::RenderBench {
    void Camera() {
        auto* go = engine->CreateObject("Camera");
        go->SetTag("MainCamera");
        go->transform().SetPosition({0, 25, -60});
        go->transform().LookAt({0, 0, 20});
        // The qualifier is needed because this method's name hides the component type inside the
        // struct.
        go->AddComponent<platform::Camera>();
    }
    void City(int perSide) {
        auto* sun = engine->CreateObject("Sun");
        sun->transform().SetEulerAngles({50, 200, 0});
        sun->AddComponent<Light>();
        auto* ground = engine->CreateObject("Ground")->AddComponent<MeshRenderer>();
        ground->mesh = std::make_shared<MeshData>();
        ground->mesh->AddQuad({-200, 0, -200}, {-200, 0, 200}, {200, 0, 200}, {200, 0, -200});
        ground->material = std::make_shared<Material>();
        ground->material->mainTextureName = "asphalt";
        ground->material->mainTextureScale = {40, 40};
        // One mesh shared by all houses, while each house gets its own material.
        auto box = std::make_shared<MeshData>();
        box->AddBox({0, 1, 0}, {2, 2, 2});
        for (int i = 0; i < perSide; ++i)
            for (int j = 0; j < perSide; ++j) {
                auto* go = engine->CreateObject("House");
                go->transform().SetPosition({(i - perSide / 2) * 6.f, 0, j * 6.f});
                // Height scale runs from 1 to 3 in steps of 0.5: i = 1, j = 0 gives 7 % 5 = 2, so
                // 2.
                go->transform().SetLocalScale({1, 1 + (i * 7 + j * 3) % 5 * 0.5f, 1});
                auto* mr = go->AddComponent<MeshRenderer>();
                mr->mesh = box;
                mr->material = std::make_shared<Material>();
                mr->material->color = {0.5f + (i % 3) * 0.2f, 0.5f, 0.4f + (j % 4) * 0.15f, 1};
            }
    }
};

// Seconds per clear-only frame; 0 means not measured yet.
double g_clearSeconds = 0;

// Mean wall time per frame; n must be above zero.
double TimeFrames(Bench& b, int n) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) b.Frame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
}

void BM_ClearOnly(benchmark::State& state) {
    Bench b;
    std::string why;
    if (!b.Open(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    b.Camera();
    // An untimed first frame keeps one-off setup out of the measurement.
    b.Frame();
    for (auto _ : state) b.Frame();
    g_clearSeconds = TimeFrames(b, 10);
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_ManyMeshes(benchmark::State& state) {
    Bench b;
    std::string why;
    if (!b.Open(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    b.Camera();
    b.City((int)state.range(0));
    b.Frame();
    // The baseline again, in this run, if the clear benchmark was filtered out.
    if (g_clearSeconds <= 0) {
        // A second bench with only a camera. If it cannot open, the baseline stays 0 and the ratio
        // counter is left out.
        Bench c;
        if (c.Open(why)) {
            c.Camera();
            c.Frame();
            g_clearSeconds = TimeFrames(c, 10);
        }
    }
    for (auto _ : state) b.Frame();
    double perFrame = TimeFrames(b, 5);
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["meshes"] = b.renderer->stats().meshesDrawn;
    if (g_clearSeconds > 0) state.counters["x_clear_time"] = perFrame / g_clearSeconds;
}

}  // namespace

BENCHMARK(BM_ClearOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
// The arguments are houses per side, so 100 and 900 houses. Real time makes the fps counters
// divide by wall time, not CPU time.
BENCHMARK(BM_ManyMeshes)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_MAIN();
