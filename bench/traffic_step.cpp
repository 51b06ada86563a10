// One frame with its physics step for N traffic cars driving the lane loops of the city map,
// against the same N wheeled bodies on the same map with the drivers and wheel visuals switched
// off plus the same number of plain Bullet ray casts (12 a car, the most a driver casts). Both
// worlds step in the same loop; the counters give each cost per car and their ratio, and the N
// arguments show how the cost grows.
#include "ai/AICar.h"
#include "ai/AiWheel.h"
#include "platform/core/Engine.h"
#include "platform/physics/Physics.h"
#include "scenes/TrafficCars.h"
#include "scenes/map/MapBuilder.h"
#include "scenes/map/MapData.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>

using namespace platform;

namespace {

constexpr double kStep = 0.02;  // one physics step per frame

struct World {
    std::unique_ptr<Engine> engine;
    std::vector<GameObject*> cars;

    World(int n, bool drivers) {
        EngineConfig cfg;
        cfg.dataDir = (std::filesystem::temp_directory_path() / "patroli-bench-traffic").string();
        cfg.seed = 1;
        engine = std::make_unique<Engine>(cfg);
        engine->log().echo = false;
        engine->debug().logSensors = false;
        static const scenes::MapData map = scenes::LoadMap("kota2");
        scenes::BuildMap(*engine, map);
        // Each lane loop a path group, the cars spread evenly over all of them.
        std::vector<std::pair<GameObject*, std::vector<Vec3>>> loops;
        for (const auto& l : map.LaneLoops()) {
            auto pts = scenes::Densify(l.points, 5, true);
            auto* group = engine->CreateObject("Loop");
            group->transform().SetPosition(pts[0]);
            for (size_t i = 1; i < pts.size(); ++i) engine->CreateObject("W", group)->transform().SetPosition(pts[i]);
            loops.push_back({group, pts});
        }
        for (int k = 0; k < n; ++k) {
            auto& [group, pts] = loops[(size_t)k % loops.size()];
            const int perLoop = (n + (int)loops.size() - 1) / (int)loops.size();
            const int at = (int)((size_t)(k / (int)loops.size()) * pts.size() / (size_t)perLoop);
            const Vec3 p = pts[(size_t)at], q = pts[(size_t)(at + 1) % pts.size()];
            auto* car = scenes::BuildTrafficCar(*engine, "Car", {1, 0, 0, 1});
            car->transform().SetPositionAndRotation(p + Vec3(0, 0.6f, 0), LookRotation(glm::normalize(Vec3(q.x - p.x, 0, q.z - p.z))));
            auto* ai = car->GetComponent<AICar>();
            ai->pathGroup = &group->transform();
            ai->currentPathObj = (at + 1) % (int)pts.size();
            if (!drivers) {
                ai->SetEnabled(false);
                for (auto* w : car->GetComponentsInChildren<AiWheel>()) w->SetEnabled(false);
                for (auto* w : car->GetComponentsInChildren<WheelCollider>())
                    if (w->gameObject().name() == "WheelRL" || w->gameObject().name() == "WheelRR") w->motorTorque = 300;
            }
            cars.push_back(car);
        }
        for (int i = 0; i < 50; ++i) engine->Tick(kStep);  // settle
    }

    // The bare rays: 12 a car from its position along its axes.
    int Rays() {
        auto& world = Physics::World(*engine);
        int hits = 0;
        for (auto* c : cars) {
            Transform& t = c->transform();
            Vec3 p = t.position(), f = t.forward(), r = t.right();
            const Vec3 dirs[12] = {f, f, f, f, f, r, -r, -f, -f, -f, -f, f};
            for (auto& d : dirs) {
                RaycastHit h;
                hits += world.RaycastIgnoring(p + f * 2.3f, d, h, 8, c->GetComponent<Rigidbody>());
            }
        }
        return hits;
    }
};

void BM_TrafficStep(benchmark::State& state) {
    const int n = (int)state.range(0);
    World ours(n, true), bare(n, false);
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
