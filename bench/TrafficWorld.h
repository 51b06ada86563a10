#pragma once
// The traffic world the traffic benchmarks step: N traffic cars driving the lane loops of the
// city map, spread evenly over them, settled for 50 steps. With `drivers` off the same wheeled
// bodies roll on a fixed rear-wheel torque with the drivers and wheel visuals switched off.
#include "ai/AICar.h"
#include "ai/AiWheel.h"
#include "platform/core/Engine.h"
#include "platform/physics/Physics.h"
#include "scenes/TrafficCars.h"
#include "scenes/map/MapBuilder.h"
#include "scenes/map/MapData.h"
#include <filesystem>
#include <memory>
#include <vector>

namespace bench {

using namespace platform;

constexpr double kStep = 0.02;  // one physics step per frame

struct TrafficWorld {
    std::unique_ptr<Engine> engine;
    std::vector<GameObject*> cars;

    TrafficWorld(int n, bool drivers) {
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

}  // namespace bench
