/*
 * Exercises TrafficSpawner in a small hand-built world, with no map and no driving code. The
 * fixture supplies the car template, two lane loops and the bind callback, and leaves the spawner
 * disabled so that a test can set its limits before enabling it. Ticks do the spawning and
 * removing; the tests then read the cars, their loops and the recorded bindings.
 */
#include "platform/core/Engine.h"
#include "platform/core/Statics.h"
#include "platform/physics/Physics.h"
#include "platform/traffic/TrafficSpawner.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Flat ground, one long lane loop around the origin, a viewer looking along +z from the
// spawner's place, and a plain box car as the template.
struct SpawnerFixture : ::testing::Test {
    // Declared before the engine so that it is destroyed after it, and the data folder outlives
    // its user.
    testsupport::TempDir dir;
    std::unique_ptr<Engine> engine;
    TrafficSpawner* spawner = nullptr;
    GameObject* viewer = nullptr;
    // Each car handed to bindCar with the index of the waypoint it is to head for. Entries are
    // only ever added.
    std::vector<std::pair<GameObject*, int>> bound;

    void SetUp() override {
        engine = testsupport::MakeTestEngine(dir, 5);
        engine->RegisterTemplate("Box", [](Engine& e) {
            auto* g = e.CreateObject("BoxCar");
            g->AddComponent<Rigidbody>()->mass = 1000;
            g->AddComponent<BoxCollider>()->size = {1.8f, 1, 4};
            return g;
        });
        auto* ground = engine->CreateObject("Ground");
        // The ground box is 1 m high, so a centre at -0.5 puts its top at y = 0, level with the
        // lane points.
        ground->transform().SetPosition({0, -0.5f, 0});
        ground->AddComponent<BoxCollider>()->size = {2000, 1, 2000};
        viewer = engine->CreateObject("Viewer");
        auto* g = engine->CreateObject("Spawner");
        spawner = g->AddComponent<TrafficSpawner>();
        // Switched off before any tick, so no car appears until a test has set its limits.
        spawner->SetEnabled(false);
        spawner->carTemplates = {"Box"};
        spawner->viewer = viewer;
        spawner->laneLoops = [] {
            TrafficLoop l;
            // A 600 m square centred on the origin, a point every 10 m.
            for (int side = 0; side < 4; ++side)
                for (int i = 0; i < 60; ++i) {
                    // Runs from -300 to 290; the corner at 300 is left to the next side, so no
                    // point is doubled. Side 0 ends at (290, -300) and side 1 starts at (300,
                    // -300), which gives 240 points in all.
                    float t = -300 + 10.f * i;
                    Vec3 p = side == 0 ? Vec3(t, 0, -300) : side == 1 ? Vec3(300, 0, t) : side == 2 ? Vec3(-t, 0, 300) : Vec3(-300, 0, -t);
                    l.points.push_back(p);
                }
            // And a road straight through the middle, both ways.
            TrafficLoop m;
            // Out along x = 0 and back along x = 4, 60 points each way. Joined end to end they
            // form one closed loop whose two directions lie 4 m apart.
            for (int i = -30; i < 30; ++i) m.points.push_back({0, 0, 10.f * i});
            for (int i = 30; i > -30; --i) m.points.push_back({4, 0, 10.f * i});
            return std::vector<TrafficLoop>{l, m};
        };
        // Only records the binding and attaches no driver.
        spawner->bindCar = [this](GameObject& car, const TrafficLoop& loop, int next) {
            bound.push_back({&car, next});
            (void)loop;
        };
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine->Tick(1.0 / 60);
    }
};

}  // namespace

TEST_F(SpawnerFixture, KeepsItsNumberOfCarsWithinRadiusOutOfSight) {
    spawner->maxCars = 12;
    spawner->radius = 250;
    spawner->SetEnabled(true);
    Frames(120);
    ASSERT_EQ(spawner->carCount(), 12u);
    for (auto& c : spawner->cars()) {
        Vec3 p = c->transform().position();
        // Height is left out, as a car's centre sits above the road. The limit is the radius of
        // 250 plus a metre of tolerance.
        EXPECT_LE(glm::length(Vec3(p.x, 0, p.z)), 251) << ToString(p);
        EXPECT_GE(glm::length(Vec3(p.x, 0, p.z)), spawner->minDistance - 1);
        // Behind the viewer (looking along +z) or far from it.
        EXPECT_TRUE(p.z < 0.5f || glm::length(p) > spawner->hiddenDistance - 1) << ToString(p);
    }
    // Every car was bound to its loop, heading for the waypoint after the one it stands on.
    ASSERT_EQ(bound.size(), 12u);
    for (auto& [car, next] : bound) {
        int loop = spawner->LoopOf(car);
        ASSERT_GE(loop, 0);
        const auto& pts = spawner->loops()[loop].points;
        // Steps back one waypoint with wrap-around: on the square's 240 points, next = 0 gives
        // point 239. Adding the size first keeps the unsigned value from going below zero.
        Vec3 here = pts[(next + pts.size() - 1) % pts.size()];
        Vec3 to = pts[next] - here;
        Vec3 fwd = car->transform().forward();
        // The dot product of two unit vectors is the cosine of their angle, so 0.99 allows about 8
        // degrees.
        EXPECT_GT(glm::dot(glm::normalize(Vec3(to.x, 0, to.z)), fwd), 0.99f);
    }
    // Pairwise spacing on the road.
    for (size_t i = 0; i < spawner->cars().size(); ++i)
        for (size_t j = i + 1; j < spawner->cars().size(); ++j)
            EXPECT_GE(glm::length(spawner->cars()[i]->transform().position() - spawner->cars()[j]->transform().position()),
                      spawner->spacing - 0.5f);
}

TEST_F(SpawnerFixture, RemovesCarsLeftBehindAndRefillsAroundItsNewPlace) {
    spawner->maxCars = 8;
    spawner->SetEnabled(true);
    Frames(60);
    ASSERT_EQ(spawner->carCount(), 8u);
    // Handles and not raw pointers, because some of these cars may be destroyed by the move.
    std::vector<Handle<GameObject>> first(spawner->cars().begin(), spawner->cars().end());
    // Far along the square's edge: every earlier car is now beyond the removal radius or not.
    spawner->transform().SetPosition({300, 0, 300});
    // The new place is a corner of the square loop, so there is lane nearby to refill from. The
    // viewer moves along with the spawner.
    viewer->transform().SetPosition({300, 0, 300});
    Frames(60);
    EXPECT_EQ(spawner->carCount(), 8u);
    // Cars already removed test false and are skipped; an early car may survive only if it is
    // within the removal radius of the new place.
    for (auto& h : first)
        if (h) {
            EXPECT_LE(glm::length(h->transform().position() - Vec3(300, 0, 300)), spawner->removeRadius);
        }
    for (auto& c : spawner->cars()) EXPECT_LE(glm::length(c->transform().position() - Vec3(300, 0.6f, 300)), 251);
}

TEST_F(SpawnerFixture, DisabledItRemovesItsCarsAndSpawnsNone) {
    // SetUp left the spawner disabled, so these frames must produce nothing.
    Frames(30);
    EXPECT_EQ(spawner->carCount(), 0u);
    spawner->SetEnabled(true);
    Frames(30);
    ASSERT_GT(spawner->carCount(), 0u);
    std::vector<Handle<GameObject>> cars(spawner->cars().begin(), spawner->cars().end());
    spawner->SetEnabled(false);
    // The removal is checked after one tick, both through the count and through the handles, which
    // show that the objects themselves are gone.
    Frames(1);
    EXPECT_EQ(spawner->carCount(), 0u);
    for (auto& h : cars) EXPECT_FALSE(h);
}

TEST_F(SpawnerFixture, AMissingTemplateIsLoggedNotFatal) {
    spawner->carTemplates = {"Tidak Ada"};
    spawner->SetEnabled(true);
    // Several frames, to show that the engine keeps running after the failed lookup.
    Frames(5);
    EXPECT_EQ(spawner->carCount(), 0u);
    EXPECT_TRUE(engine->log().Contains("TrafficSpawner: no template Tidak Ada"));
}
