// Navigation costs, each against a baseline measured in the same run:
//  - baking a city-sized map, against loading the same mesh from its cache file;
//  - one frame of 50 patrol walkers (engine tick, AIPatrol, agent bookkeeping, crowd), against
//    Detour's crowd update alone on an identical crowd.
#include "ai/AIPatrol.h"
#include "platform/core/Engine.h"
#include "platform/nav/NavMeshAgent.h"
#include "platform/nav/NavMeshService.h"
#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <random>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Builds a synthetic city as a triangle list, bakes it into navigation meshes and runs two
// benchmarks on them. Each benchmark times its subject and its baseline back to back in every
// iteration, reports only the subject as the iteration time and puts the baseline and the ratio
// into counters. City() supplies the mesh for each bake, and Crossing() supplies the road
// intersections used as start and patrol points. The walker benchmark keeps two engines with the
// same mesh, points, radius and speed, so any setting changed for one crowd must be changed for
// the other.
struct Geometry {
    std::vector<Vec3> verts;
    std::vector<unsigned> tris;
    // Adds four vertices of its own and two triangles sharing the a-c diagonal; the second quad,
    // for example, gets indices 4,5,6 and 4,6,7. The base index must be read before the insert.
    // Corner order sets the facing: the normal is (b-a) x (c-a), which points up for the ground
    // tiles.
    void Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
        unsigned i = (unsigned)verts.size();
        verts.insert(verts.end(), {a, b, c, d});
        tris.insert(tris.end(), {i, i + 1, i + 2, i, i + 2, i + 3});
    }
    // Emits the top and four sides with outward normals. There is no bottom face, as the buildings
    // stand on the ground at y = 0.
    void Box(Vec3 lo, Vec3 hi) {
        Quad({lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z});
        Quad({lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z});
        Quad({lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z});
        Quad({lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z});
        Quad({hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z});
    }
};

// 400 m square: 10 x 10 blocks of 30 m buildings between 10 m roads.
const Geometry& City() {
    // Built once on the first call and then shared, so both benchmarks get the same 900 quads: 400
    // ground tiles and 100 boxes of 5 faces.
    static Geometry g = [] {
        Geometry g;
        for (int i = 0; i < 20; ++i)
            for (int j = 0; j < 20; ++j) {
                float x = -200 + i * 20.f, z = -200 + j * 20.f;
                g.Quad({x, 0, z}, {x, 0, z + 20}, {x + 20, 0, z + 20}, {x + 20, 0, z});
            }
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j) {
                // The 5 m inset on each side makes the roads: block 0 spans -195 to -165 and block
                // 1 starts at -155, leaving a 10 m gap centred on -160.
                float x = -200 + i * 40.f + 5, z = -200 + j * 40.f + 5;
                g.Box({x, 0, z}, {x + 30, 10, z + 30});
            }
        return g;
    }();
    return g;
}

// Centre of a road crossing, for example (1, 1) gives (-160, 0, -160). Indices 1 to 9 lie between
// four buildings; 0 and 10 fall on the map's edge.
Vec3 Crossing(int i, int j) { return {-200 + 40.f * i, 0, -200 + 40.f * j}; }

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The random suffix keeps runs from sharing cache files. Declare it before the engine that uses
// it, so that the engine is destroyed first. Removal takes an error code because a throwing
// destructor would end the program.
struct TempFolder {
    fs::path path = fs::temp_directory_path() / ("patroli-navbench-" + std::to_string(std::random_device{}()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::unique_ptr<Engine> MakeEngine(const fs::path& dir) {
    EngineConfig cfg;
    cfg.dataDir = dir.string();
    cfg.seed = 7;
    auto e = std::make_unique<Engine>(cfg);
    e->log().echo = false;
    return e;
}

void BM_BakeCityAgainstCacheLoad(benchmark::State& state) {
    TempFolder dir;
    auto engine = MakeEngine(dir.path);
    auto& nav = NavMeshService::Of(*engine);
    const auto& city = City();
    double bakeTotal = 0, loadTotal = 0;
    for (auto _ : state) {
        // Without this the next iteration's first Bake would find the previous file and time a
        // load instead. It runs before t0, so the deletion is not counted.
        fs::remove_all(dir.path / "navcache");
        auto t0 = std::chrono::steady_clock::now();
        bool baked = nav.Bake(city.verts, city.tris);
        auto t1 = std::chrono::steady_clock::now();
        bool loaded = nav.Bake(city.verts, city.tris);
        auto t2 = std::chrono::steady_clock::now();
        // The fromCache check describes the second call, proving that the baseline really was a
        // cache load.
        if (!baked || !loaded || !nav.lastBake().fromCache) {
            state.SkipWithError("bake failed");
            return;
        }
        state.SetIterationTime(Seconds(t1 - t0));
        bakeTotal += Seconds(t1 - t0);
        loadTotal += Seconds(t2 - t1);
    }
    state.counters["polys"] = nav.lastBake().polys;
    state.counters["bake_ms"] = 1e3 * bakeTotal / state.iterations();
    state.counters["baseline_cache_load_ms"] = 1e3 * loadTotal / state.iterations();
    // A ratio of totals, so the iteration count cancels out.
    state.counters["ratio_bake_over_cache_load"] = bakeTotal / loadTotal;
}
// Manual time makes the library use the value from SetIterationTime, which leaves out the cache
// load and the folder removal.
BENCHMARK(BM_BakeCityAgainstCacheLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kAgents = 50;
constexpr float kDt = 1.0f / 30;

// The same 50 start points and 4-point loops for both sides.
struct Loops {
    std::vector<Vec3> start;
    std::vector<std::vector<Vec3>> points;
    Loops() {
        std::mt19937 rng(11);
        // Inner crossings only, which keeps the points off the map's edge. The fixed generator
        // seed repeats the same loops from run to run.
        std::uniform_int_distribution<int> cell(1, 9);
        for (int a = 0; a < kAgents; ++a) {
            start.push_back(Crossing(cell(rng), cell(rng)));
            std::vector<Vec3> p;
            for (int k = 0; k < 4; ++k) p.push_back(Crossing(cell(rng), cell(rng)));
            points.push_back(p);
        }
    }
};

void BM_FrameOf50WalkersAgainstCrowdUpdate(benchmark::State& state) {
    TempFolder dir;
    const auto& city = City();
    Loops loops;

    // Walkers: the game's components in a real engine.
    auto game = MakeEngine(dir.path);
    auto& gameNav = NavMeshService::Of(*game);
    gameNav.Bake(city.verts, city.tris);
    std::vector<GameObject*> pointObjects;
    for (int a = 0; a < kAgents; ++a) {
        auto* car = game->CreateObject("Walker" + std::to_string(a));
        car->transform().SetPosition(loops.start[a]);
        auto* agent = car->AddComponent<NavMeshAgent>();
        // Speed and radius must equal maxSpeed and radius in the baseline's parameters below, or
        // the ratio compares different crowds.
        agent->speed = 8;
        agent->radius = 1.2f;
        auto* patrol = car->AddComponent<AIPatrol>();
        for (auto& p : loops.points[a]) {
            auto* o = game->CreateObject("P");
            o->transform().SetPosition(p);
            patrol->point.push_back(o);
        }
    }

    // Baseline: the same crowd driven straight through Detour, retargeted when an agent
    // is done so it keeps walking as much as the walkers do.
    auto bare = MakeEngine(dir.path);
    auto& bareNav = NavMeshService::Of(*bare);
    bareNav.Bake(city.verts, city.tris);
    dtCrowd* crowd = bareNav.crowd();
    const dtQueryFilter* filter = crowd->getFilter(0);
    std::vector<int> next(kAgents, 0);
    // Sends an agent to its next loop point, cycling 0, 1, 2, 3, 0. The point is first snapped to
    // the nearest polygon, because Detour needs a polygon reference with the position. Passing
    // &p.x relies on x, y and z being adjacent floats.
    auto target = [&](int idx, int agent) {
        Vec3 p = loops.points[agent][next[agent]];
        next[agent] = (next[agent] + 1) % 4;
        dtPolyRef ref = 0;
        float nearest[3];
        bareNav.query()->findNearestPoly(&p.x, &bareNav.placementExtents.x, filter, &ref, nearest);
        crowd->requestMoveTarget(idx, ref, nearest);
    };
    for (int a = 0; a < kAgents; ++a) {
        dtCrowdAgentParams prm{};
        prm.radius = 1.2f;
        prm.height = 2;
        prm.maxAcceleration = 8;
        prm.maxSpeed = 8;
        // Both ranges scale with the radius: 14.4 m for neighbours and 36 m for path optimisation.
        prm.collisionQueryRange = prm.radius * 12;
        prm.pathOptimizationRange = prm.radius * 30;
        prm.separationWeight = 2;
        prm.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                          DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
        Vec3 s;
        bareNav.SamplePosition(loops.start[a], s);
        // Detour hands out the first free slot, so in this empty crowd agent a gets index a. The
        // retarget loop below depends on that when it calls getAgent(a).
        int idx = crowd->addAgent(&s.x, &prm);
        target(idx, a);
    }

    // Warm both up past the first path requests.
    for (int i = 0; i < 30; ++i) {
        // One simulated second. At 8 m/s an agent covers at most 8 m, short of a crossing 40 m
        // away, so the baseline needs no retargeting here.
        game->Tick(kDt);
        bareNav.StepCrowdOnly(kDt);
    }

    double gameTotal = 0, bareTotal = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        game->Tick(kDt);
        auto t1 = std::chrono::steady_clock::now();
        bareNav.StepCrowdOnly(kDt);
        auto t2 = std::chrono::steady_clock::now();
        // Runs after t2, so finding new targets is not charged to the baseline.
        for (int a = 0; a < kAgents; ++a) {
            const dtCrowdAgent* ag = crowd->getAgent(a);
            // Arrived means a valid target whose last known corner is the end of the path, not
            // just a bend, and lies within 0.5 m on the ground plane. The ncorners test must come
            // before the indexing. A pending request is not VALID, so it is not replaced. Corners
            // take three floats each: with 2 corners the last starts at index 3.
            if (ag->targetState == DT_CROWDAGENT_TARGET_VALID && ag->ncorners > 0 &&
                (ag->cornerFlags[ag->ncorners - 1] & DT_STRAIGHTPATH_END) &&
                dtVdist2D(ag->npos, &ag->cornerVerts[(ag->ncorners - 1) * 3]) < 0.5f)
                target(a, a);
        }
        state.SetIterationTime(Seconds(t1 - t0));
        gameTotal += Seconds(t1 - t0);
        bareTotal += Seconds(t2 - t1);
    }
    state.counters["frame_us"] = 1e6 * gameTotal / state.iterations();
    state.counters["baseline_crowd_update_us"] = 1e6 * bareTotal / state.iterations();
    state.counters["ratio_frame_over_crowd_update"] = gameTotal / bareTotal;
}
// The fixed count covers the same 30 simulated seconds in each run (900 steps of 1/30 s).
BENCHMARK(BM_FrameOf50WalkersAgainstCrowdUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(900);

}  // namespace

BENCHMARK_MAIN();
