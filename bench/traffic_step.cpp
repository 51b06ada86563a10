// One frame with its physics step for N traffic cars driving the lane loops of the city map,
// against the same N wheeled bodies on the same map with the drivers and wheel visuals switched
// off plus the same number of plain Bullet ray casts (12 a car, the most a driver casts). Both
// worlds step in the same loop; the counters give each cost per car and their ratio, and the N
// arguments show how the cost grows. `bullet_us_per_car` is the part of ours spent inside
// Bullet's own step (collisions, solver, integration), which none of our code runs in.
#include "bench/TrafficWorld.h"
#include "platform/physics/BulletWorld.h"
#include <benchmark/benchmark.h>
#include <chrono>

using bench::kStep;
using bench::TrafficWorld;

namespace {

// Time spent inside Bullet's own step (its internal tick: collision detection, solver,
// integration), summed between the pre- and post-tick callbacks.
struct BulletClock {
    std::chrono::steady_clock::time_point start;
    double ns = 0;
    btDynamicsWorld& w;
    explicit BulletClock(platform::Engine& e) : w(platform::Physics::World(e).impl().world) {
        w.setInternalTickCallback([](btDynamicsWorld* w, btScalar) {
            static_cast<BulletClock*>(w->getWorldUserInfo())->start = std::chrono::steady_clock::now();
        }, this, true);
        w.setInternalTickCallback([](btDynamicsWorld* w, btScalar) {
            auto* c = static_cast<BulletClock*>(w->getWorldUserInfo());
            c->ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - c->start).count();
        }, this, false);
    }
    ~BulletClock() {
        w.setInternalTickCallback(nullptr, nullptr, true);
        w.setInternalTickCallback(nullptr, nullptr, false);
    }
};

void BM_TrafficStep(benchmark::State& state) {
    const int n = (int)state.range(0);
    TrafficWorld ours(n, true), bare(n, false);
    BulletClock bullet(*ours.engine);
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
    state.counters["bullet_us_per_car"] = bullet.ns / it / 1000 / n;
    state.counters["ratio"] = bareNs > 0 ? oursNs / bareNs : 0;
}

}  // namespace

BENCHMARK(BM_TrafficStep)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
