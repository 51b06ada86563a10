// Navigation mesh of each world map: a fresh bake against loading the same mesh from its
// cache file, both measured in the same run.
#include "platform/core/Engine.h"
#include "platform/nav/NavMeshService.h"
#include "scenes/map/MapData.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <random>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Bakes the walkable mesh of a named map twice per iteration, first with the cache folder deleted
// and then with the file the first bake left behind. The first time becomes the iteration time;
// the second feeds the baseline counter and the ratio. The same benchmark function is registered
// once per map, and each run has its own engine and temporary folder.
double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct TempFolder {
    fs::path path = fs::temp_directory_path() / ("patroli-navmaps-" + std::to_string(std::random_device{}()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The folder is declared before the engine, so it is removed only after the engine has gone. A map
// that fails to load skips the benchmark with the loader's message.
void BM_BakeMapAgainstCacheLoad(benchmark::State& state, const char* mapName) {
    TempFolder dir;
    EngineConfig cfg;
    cfg.dataDir = dir.path.string();
    cfg.seed = 7;
    Engine engine(cfg);
    engine.log().echo = false;
    auto map = scenes::TryLoadMap(mapName);
    if (!map) {
        state.SkipWithError(map.error.c_str());
        return;
    }
    scenes::WalkableMesh w = map.map->Walkable();
    auto& nav = NavMeshService::Of(engine);
    double bakeTotal = 0, loadTotal = 0;
    for (auto _ : state) {
        // Forces a real bake; otherwise iterations after the first would time a cache load.
        fs::remove_all(dir.path / "navcache");
        auto t0 = std::chrono::steady_clock::now();
        bool baked = nav.Bake(w.positions, w.indices);
        auto t1 = std::chrono::steady_clock::now();
        // Must be read before the second Bake, which overwrites lastBake().
        bool fresh = baked && !nav.lastBake().fromCache;
        bool loaded = nav.Bake(w.positions, w.indices);
        auto t2 = std::chrono::steady_clock::now();
        if (!fresh || !loaded || !nav.lastBake().fromCache) {
            state.SkipWithError("bake or cache load failed");
            return;
        }
        state.SetIterationTime(Seconds(t1 - t0));
        bakeTotal += Seconds(t1 - t0);
        loadTotal += Seconds(t2 - t1);
    }
    // Three indices make one triangle.
    state.counters["triangles"] = (double)w.indices.size() / 3;
    state.counters["polys"] = nav.lastBake().polys;
    state.counters["bake_ms"] = 1e3 * bakeTotal / state.iterations();
    state.counters["baseline_cache_load_ms"] = 1e3 * loadTotal / state.iterations();
    state.counters["ratio_bake_over_cache_load"] = bakeTotal / loadTotal;
}

}  // namespace

// Manual time reports the bake alone, without the load or the folder deletion.
BENCHMARK_CAPTURE(BM_BakeMapAgainstCacheLoad, kota1, "kota1")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_BakeMapAgainstCacheLoad, kota2, "kota2")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_BakeMapAgainstCacheLoad, waduk, "waduk")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
