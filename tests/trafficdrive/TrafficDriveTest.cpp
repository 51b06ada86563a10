// Twenty traffic cars left to drive a whole map for three minutes of game time: they keep to
// the road, keep moving and rarely touch each other. Headless, one physics step a frame.
#include "ai/AICar.h"
#include "platform/core/Engine.h"
#include "platform/core/Statics.h"
#include "platform/physics/Physics.h"
#include "platform/traffic/TrafficSpawner.h"
#include "scenes/EscortObjects.h"
#include "scenes/map/MapBuilder.h"
#include "scenes/map/MapData.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

using namespace platform;
using namespace scenes;

namespace {

constexpr double kDt = 0.02;
constexpr double kRunSeconds = 180;
constexpr int kCars = 20;

// Two car footprints (1.8 x 4.2 m, a hair larger) overlap: separating axes in the ground plane.
bool Touching(const GameObject& a, const GameObject& b) {
    // Centre, two unit axes (right, then forward) and half the extent along each, in the same
    // order.
    struct Box {
        Vec2 c, ax[2];
        float half[2];
    };
    auto box = [](const GameObject& g) {
        const Transform& t = g.transform();
        Vec3 f = t.forward(), r = t.right();
        Box b;
        // Seen from above: world x and z become the two coordinates and height is dropped.
        b.c = {t.position().x, t.position().z};
        b.ax[0] = glm::normalize(Vec2(r.x, r.z));
        b.ax[1] = glm::normalize(Vec2(f.x, f.z));
        b.half[0] = 0.95f;
        b.half[1] = 2.15f;
        return b;
    };
    Box A = box(a), B = box(b);
    Vec2 d = B.c - A.c;
    for (const Box* s : {&A, &B})
        for (int k = 0; k < 2; ++k) {
            Vec2 axis = s->ax[k];
            // Half the length of each box's shadow on the axis. For two parallel cars it is 0.95 +
            // 0.95 across and 2.15 + 2.15 along, so side by side they are clear once their centres
            // are more than 1.9 m apart.
            float ra = A.half[0] * std::fabs(glm::dot(A.ax[0], axis)) + A.half[1] * std::fabs(glm::dot(A.ax[1], axis));
            float rb = B.half[0] * std::fabs(glm::dot(B.ax[0], axis)) + B.half[1] * std::fabs(glm::dot(B.ax[1], axis));
            // One axis with a gap proves the boxes apart. The two side directions of each box are
            // all that two rectangles need, so passing all four means overlap.
            if (std::fabs(glm::dot(d, axis)) > ra + rb) return false;
        }
    return true;
}

// Shortest ground distance from p to the closed line through the points; the last point connects
// back to the first. An empty loop returns the start value 1e9.
float DistanceToLoop(Vec3 p, const std::vector<Vec3>& loop) {
    float best = 1e9f;
    for (size_t i = 0; i < loop.size(); ++i) {
        Vec2 a{loop[i].x, loop[i].z}, b{loop[(i + 1) % loop.size()].x, loop[(i + 1) % loop.size()].z}, q{p.x, p.z};
        Vec2 ab = b - a;
        float l2 = glm::dot(ab, ab);
        // Position of the nearest point along the segment, held to its ends. With a = (0, 0), b =
        // (10, 0) and q = (13, 4) it is 1.3, clamped to 1, so the distance is 5, measured to b.
        // Two equal points have length 0 and would divide by zero, hence the test.
        float t = l2 > 0 ? std::clamp(glm::dot(q - a, ab) / l2, 0.f, 1.f) : 0.f;
        best = std::min(best, glm::length(q - (a + ab * t)));
    }
    return best;
}

struct RunFigures {
    // Counted per car and sampling moment, so twenty cars sampled once add 20.
    int samples = 0, onRoad = 0;
    std::vector<float> laneDistance;
    int stillAtEnd = 0;  // cars that have not moved for the last 30 s
    int carsAtEnd = 0;
    int contacts = 0;    // pairs of cars that came to touch
    int removedStuck = 0;
};

// Builds the map, lets its traffic run for kRunSeconds and returns the figures without judging
// them; the limits are in the test.
RunFigures Drive(const std::string& mapName) {
    testsupport::TempDir dir;
    auto engine = testsupport::MakeTestEngine(dir, 7);
    engine->debug().logSensors = false;
    MapData map = LoadMap(mapName);
    BuildMap(*engine, map);
    AddTraffic(*engine, map);
    engine->Tick(kDt);

    // The spawner sits in the middle of the map and covers all of it; nobody is watching.
    auto* spawner = engine->FindObjectOfType<TrafficSpawner>(true);
    EXPECT_TRUE(spawner);
    GameObject* system = &spawner->gameObject();
    auto* viewer = engine->CreateObject("Viewer");
    // 500 m beyond the map's corner on both axes, so the viewer is far from every road.
    viewer->transform().SetPosition({map.ground.minX - 500, 0, map.ground.minZ - 500});
    spawner->viewer = viewer;
    system->transform().SetPosition(
        {(map.ground.minX + map.ground.maxX) / 2, map.ground.height, (map.ground.minZ + map.ground.maxZ) / 2});
    spawner->maxCars = kCars;
    spawner->radius = 600;
    // Much larger than the spawn radius, so cars are not removed merely for driving away from the
    // middle.
    spawner->removeRadius = 2000;
    spawner->minDistance = 0;
    spawner->spawnsPerFrame = 4;
    // Enabled last, once the place, viewer and limits are all set.
    spawner->SetEnabled(true);

    RunFigures f;
    std::map<const GameObject*, double> lastMoved;
    std::set<std::pair<const GameObject*, const GameObject*>> touching;
    // Gives 9000 frames. Rounding matters because the quotient may fall just short of a whole
    // number, and a plain cast would then lose a frame.
    const int frames = (int)std::lround(kRunSeconds / kDt);
    for (int i = 0; i < frames; ++i) {
        engine->Tick(kDt);
        // The spawner drives the whole map's cars; hold its place while the follower has no player.
        system->transform().SetPosition(
            {(map.ground.minX + map.ground.maxX) / 2, map.ground.height, (map.ground.minZ + map.ground.maxZ) / 2});
        const double now = engine->time().time;
        std::vector<const GameObject*> cars;
        for (auto& h : spawner->cars())
            if (h) cars.push_back(h.get());
        for (auto* c : cars) {
            auto* rb = c->GetComponent<Rigidbody>();
            // A car seen for the first time counts as moving, so one spawned late gets its full 30
            // seconds before it can be called still.
            if (!lastMoved.count(c) || (rb && glm::length(rb->velocity()) > 0.5f)) lastMoved[c] = now;
        }
        std::set<std::pair<const GameObject*, const GameObject*>> now_touching;
        // The 5 m test is a cheap filter before the exact one. A footprint reaches about 2.35 m
        // from its centre to a corner, so two can meet only within about 4.7 m.
        for (size_t a = 0; a < cars.size(); ++a)
            for (size_t b = a + 1; b < cars.size(); ++b)
                if (glm::length(cars[a]->transform().position() - cars[b]->transform().position()) < 5 &&
                    Touching(*cars[a], *cars[b])) {
                    // Puts the two pointers in a fixed order, so a pair has the same key even if
                    // the cars change places in the list.
                    auto key = std::minmax(cars[a], cars[b]);
                    now_touching.insert(key);
                    // Counts only the frame in which a touch begins: a pair in contact for 40
                    // frames adds one, and a second touch after parting adds another.
                    if (!touching.count(key)) ++f.contacts;
                }
        touching = std::move(now_touching);
        // 25 steps of 0.02 s make the half second. Movement and contacts above are followed on
        // every frame, also during the first 5 seconds.
        if (i % 25 != 0 || now < 5) continue;  // every half second, once the cars have settled
        for (auto* c : cars) {
            Vec3 p = c->transform().position();
            ++f.samples;
            if (map.OnRoad(p.x, p.z)) ++f.onRoad;
            int loop = spawner->LoopOf(c);
            // A car without a loop still counts for the road share but gives no lane distance.
            if (loop >= 0) f.laneDistance.push_back(DistanceToLoop(p, spawner->loops()[loop].points));
        }
    }
    const double end = engine->time().time;
    for (auto& h : spawner->cars())
        if (h) {
            ++f.carsAtEnd;
            if (end - lastMoved[h.get()] > 30) ++f.stillAtEnd;
        }
    f.removedStuck = spawner->stuckRemoved();
    return f;
}

// The parameter is the name of the map to load.
class TrafficOnMap : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(TrafficOnMap, TwentyCarsKeepToTheRoadForThreeMinutes) {
    RunFigures f = Drive(GetParam());
    std::sort(f.laneDistance.begin(), f.laneDistance.end());
    // The median and not the mean, so a few cars far from their lane don't decide the result. With
    // an even count it takes the upper of the two middle values.
    float median = f.laneDistance.empty() ? 0 : f.laneDistance[f.laneDistance.size() / 2];
    // Without samples the share is 0, which fails the limit below.
    double share = f.samples ? (double)f.onRoad / f.samples : 0;
    // Printed before the checks, so the figures can be compared between runs that pass as well.
    std::printf("[traffic %s] on road %.1f%% of %d samples, median lane distance %.2f m, %d of %d cars still "
                "for the last 30 s, %d contacts, %d stuck cars replaced\n",
                GetParam(), 100 * share, f.samples, median, f.stillAtEnd, f.carsAtEnd, f.contacts, f.removedStuck);
    // Cars removed during the run must have been replaced by its end.
    EXPECT_EQ(f.carsAtEnd, kCars);
    EXPECT_GE(share, 0.95);
    EXPECT_LT(median, 1.5f);
    EXPECT_EQ(f.stillAtEnd, 0);
    EXPECT_LE(f.contacts, 3);
}

// Names each run after its map, so one can be picked by a filter ending in "/kota1".
INSTANTIATE_TEST_SUITE_P(Maps, TrafficOnMap, ::testing::Values("kota1", "kota2"),
                         [](const auto& info) { return std::string(info.param); });
