#pragma once
// A flat ground tagged "Terrain", one traffic car built from the game's template and a loop
// of waypoints: the smallest world in which the driver does everything it does on the map.
#include "ai/AICar.h"
#include "platform/core/Engine.h"
#include "platform/core/Statics.h"
#include "platform/physics/Physics.h"
#include "scenes/TrafficCars.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"
#include <gtest/gtest.h>
#include <memory>

struct DriverFixture : ::testing::Test {
    static constexpr double kDt = 1.0 / 60;
    testsupport::TempDir dir;
    std::unique_ptr<platform::Engine> engine;
    platform::GameObject* car = nullptr;
    AICar* ai = nullptr;
    platform::GameObject* loop = nullptr;

    void SetUp() override {
        engine = testsupport::MakeTestEngine(dir, 3);
        auto* ground = engine->CreateObject("Ground");
        ground->SetTag("Terrain");
        ground->transform().SetPosition({0, -0.5f, 0});
        ground->AddComponent<platform::BoxCollider>()->size = {2000, 1, 2000};
    }

    // A path group: the group object on the first point, one child per further point.
    platform::GameObject* MakeLoop(const std::vector<platform::Vec3>& pts) {
        loop = engine->CreateObject("Loop");
        loop->transform().SetPosition(pts[0]);
        for (size_t i = 1; i < pts.size(); ++i)
            engine->CreateObject("W" + std::to_string(i), loop)->transform().SetPosition(pts[i]);
        return loop;
    }

    // The car at `pos` facing along +z turned by `yaw`; it wakes before the next frame.
    void MakeCar(platform::Vec3 pos = {0, 0.5f, 0}, float yaw = 0) {
        car = scenes::BuildTrafficCar(*engine, "MobilAI_Test", {1, 0, 0, 1});
        car->transform().SetPositionAndRotation(pos, platform::Euler(0, yaw, 0));
        ai = car->GetComponent<AICar>();
        if (loop) ai->pathGroup = &loop->transform();
    }

    platform::GameObject* Wall(platform::Vec3 center, platform::Vec3 size, float yaw = 0, const char* tag = "Untagged") {
        auto* w = engine->CreateObject("Wall");
        w->SetTag(tag);
        w->transform().SetPositionAndRotation(center, platform::Euler(0, yaw, 0));
        w->AddComponent<platform::BoxCollider>()->size = size;
        return w;
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine->Tick(kDt);
    }
    void Seconds(double s) { Frames((int)std::lround(s / kDt)); }
    platform::Rigidbody& body() { return *car->GetComponent<platform::Rigidbody>(); }
};
