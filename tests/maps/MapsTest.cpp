/*
 * Loads the maps kota1, kota2 and waduk and checks them at three levels: the data and its road,
 * lane, height and water queries, the scene built from that data inside an engine, and the
 * loader's answer to broken input. The data tests need no engine, since LoadMap and TryLoadMap
 * return a MapData that answers questions by itself. The scene tests pass such a MapData to
 * BuildMap and then probe the result with rays and a falling body. The broken-input tests point
 * the loader at a temporary folder and write small JSON maps there. The two spawn constants and
 * the arrival constant tie the levels together, as the same coordinates are looked up in the data
 * and probed in the built scene.
 */
#include "platform/core/Engine.h"
#include "platform/physics/Physics.h"
#include "platform/render/Components.h"
#include "scenes/map/MapBuilder.h"
#include "scenes/map/MapData.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <cstdlib>
#include <fstream>
#include <functional>

using namespace platform;
using namespace scenes;
using nlohmann::json;

namespace {

// Written out here rather than read from the maps, so a map whose spawn moves fails the tests. The
// two spawns lie 2.59 m apart in x (6695.67 - 6693.08), which leaves about 0.6 m between two cars
// that are two metres wide.
const Vec3 kSpawnMaster{6693.08f, 11, 3155.93f};
const Vec3 kSpawnGuest{6695.67f, 11, 3156.15f};
const Vec3 kArrival{85.1f, 2.5f, 12.1f};

// Distance in the ground plane. Height is dropped so that a point hovering above a road compares
// properly with one lying on it.
float Flat(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

// The two minimums are lower bounds, so a map may gain routes or chase sets without a change here.
// Zero, as for waduk, means the map may have none.
struct MapCase {
    const char* file;
    const char* scene;
    int minPatrol;
    int minChase;
};

class EveryMap : public ::testing::TestWithParam<MapCase> {};

// Goes through TryLoadMap instead of LoadMap so that a map that fails to load prints its error
// text. The reference m points into r, so r has to stay alive for the whole test.
TEST_P(EveryMap, LoadsWithItsMissionPointsOnRoads) {
    const MapCase c = GetParam();
    MapResult r = TryLoadMap(c.file);
    ASSERT_TRUE(r) << r.error;
    const MapData& m = *r.map;
    EXPECT_EQ(m.name, c.file);
    EXPECT_EQ(m.scene, c.scene);
    // The lookup has to work in the other direction too, from the scene name back to the file
    // name.
    EXPECT_EQ(MapNameForScene(c.scene), c.file);
    // size() is unsigned and the minimum is an int, so the cast keeps the comparison between
    // signed values.
    ASSERT_GE((int)m.PatrolRoutes().size(), c.minPatrol);
    for (auto& route : m.PatrolRoutes()) EXPECT_GE(route.points.size(), 4u) << route.name;
    ASSERT_GE((int)m.ChaseSets().size(), c.minChase);
    // A chase set needs three points where a patrol route needs four.
    for (auto& set : m.ChaseSets()) EXPECT_GE(set.points.size(), 3u) << set.name;
    // Validation already insists on this; the test states it for the points the game uses.
    auto onRoad = [&](Vec3 p) { return m.NearestRoadPoint(p).onRoad; };
    // Route and point are printed with each failure, and EXPECT lets the loop go on, so one run
    // lists all the points that are off the road.
    for (auto& route : m.PatrolRoutes())
        for (Vec3 p : route.points) EXPECT_TRUE(onRoad(p)) << route.name << " " << ToString(p);
    for (auto& set : m.ChaseSets())
        for (Vec3 p : set.points) EXPECT_TRUE(onRoad(p)) << set.name << " " << ToString(p);
    // Compact enough to load fast.
    EXPECT_LE(m.ground.maxX - m.ground.minX, 800);
    // Both sides of the ground are bounded separately, so a long thin map fails as well.
    EXPECT_LE(m.ground.maxZ - m.ground.minZ, 800);
}

// The last argument names each test after its map file. Test names must be unique and made of
// letters, digits and underscores, so a file name with a dash or a dot would not work here.
INSTANTIATE_TEST_SUITE_P(Maps, EveryMap,
                         ::testing::Values(MapCase{"kota1", "Kota 1", 3, 5}, MapCase{"kota2", "Kota 2", 3, 5},
                                           MapCase{"waduk", "Waduk", 0, 0}),
                         [](const auto& info) { return std::string(info.param.file); });

// One named point of one map, with the band in which the road surface below it has to lie.
struct PointCase {
    const char* map;
    const char* key;
    Vec3 expected;
    float surfaceMin, surfaceMax;
};

const PointCase kArrivalPoints[] = {
    {"kota1", "spawnMaster", kSpawnMaster, 10.4f, 10.6f}, {"kota1", "spawnGuest", kSpawnGuest, 10.4f, 10.6f},
    {"kota2", "spawnMaster", kSpawnMaster, 10.4f, 10.6f}, {"kota2", "spawnGuest", kSpawnGuest, 10.4f, 10.6f},
    {"waduk", "arrival", kArrival, 2.0f, 2.45f},
};

// First ties the stored point to the constant within a millimetre, then uses the constant for the
// road queries. A failure thus tells a moved point from a changed road.
TEST(MapPoints, SpawnAndArrivalPointsHoverJustAboveARoad) {
    for (const auto& c : kArrivalPoints) {
        SCOPED_TRACE(std::string(c.map) + " " + c.key);
        MapData m = LoadMap(c.map);
        auto p = m.Point(c.key);
        // Has to stop the test, because the next line dereferences the optional.
        ASSERT_TRUE(p.has_value());
        EXPECT_LT(glm::length(*p - c.expected), 1e-3f);
        RoadPoint rp = m.NearestRoadPoint(c.expected);
        // Also has to stop the test, because rp.road is used as an index into the roads below.
        ASSERT_TRUE(rp.onRoad);
        // Not at a road's edge: a car is two metres wide.
        EXPECT_LT(rp.distance, m.roads[rp.road].width / 2 - 1.0f);
        // The cars spawn facing +z; traffic keeps right, so the whole car is right of the
        // centre line, not in the oncoming lane.
        if (std::string(c.key) != "arrival") {
            // With forward at +z, right comes out as (1, 0, 0), so the dot product below is the
            // offset in x from the centre line. On kota1 that line is at x = 6691.7 near the
            // spawn, so the master spawn is 6693.08 - 6691.7 = 1.38 m to its right, just over the
            // limit of 1.
            Vec3 forward{0, 0, 1}, right{forward.z, 0, -forward.x};
            EXPECT_GT(glm::dot(c.expected - rp.point, right), 1.0f) << "left of the centre line";
        }
        float h = m.RoadHeightAt(c.expected.x, c.expected.z);
        EXPECT_GE(h, c.surfaceMin);
        EXPECT_LE(h, c.surfaceMax);
        // Strictly above the surface, so that nothing placed at the point starts inside the road.
        EXPECT_LT(h, c.expected.y);
    }
}

// Checks that kota1 has the parts its missions build on: a closed road, water, enough houses and
// trees, an escort loop near the spawn and a scene change to Waduk far from it.
TEST(MapPoints, VillageHasALoopAnEscortAndAWayToTheReservoir) {
    MapData m = LoadMap("kota1");
    EXPECT_TRUE(std::any_of(m.roads.begin(), m.roads.end(), [](auto& r) { return r.closed; }));
    ASSERT_FALSE(m.water.empty());
    EXPECT_GE(m.buildings.size(), 20u);
    EXPECT_GE(m.trees.size(), 50u);

    // The start is optional in the map data, so its presence is settled before it is dereferenced.
    ASSERT_TRUE(m.escortStart.has_value());
    EXPECT_LT(Flat(*m.escortStart, kSpawnMaster), 60);
    ASSERT_GE(m.EscortPath().size(), 8u);
    // The escort path is a loop along the roads: every leg stays on the road surface.
    const auto& e = m.EscortPath();
    // The modulo joins the last point to the first, so the closing leg is checked like the others.
    // With 8 points, i = 7 pairs point 7 with point 0.
    for (size_t i = 0; i < e.size(); ++i) {
        Vec3 a = e[i], b = e[(i + 1) % e.size()];
        // Each leg is sampled at its midpoint alone, so the length limit also bounds the unsampled
        // stretch to less than 40 m on either side.
        EXPECT_LT(Flat(a, b), 80) << i;
        EXPECT_TRUE(m.OnRoad((a.x + b.x) / 2, (a.z + b.z) / 2)) << "leg " << i;
    }

    auto change = std::find_if(m.sceneChanges.begin(), m.sceneChanges.end(), [](auto& s) { return s.scene == "Waduk"; });
    // The iterator is dereferenced below, which is invalid at end(), so a map without this scene
    // change must stop here.
    ASSERT_NE(change, m.sceneChanges.end());
    // Far enough from the spawn that a player does not start next to the change of scene.
    EXPECT_GT(Flat(change->position, kSpawnMaster), 100);
    EXPECT_TRUE(m.NearestRoadPoint(change->position).onRoad);
}

TEST(MapQueries, HeightsAndNearestRoadPoint) {
    MapData m = LoadMap("kota1");
    // Beside the ring's east side, 10 m east of its centre line at the spawn.
    RoadPoint rp = m.NearestRoadPoint({6701.7f, 11, 3156});
    // A nearest point is found even when the query lies beside the road. found and onRoad are
    // separate answers, and this query expects true for the first and false for the second.
    ASSERT_TRUE(rp.found);
    // 6701.7 - 6691.7 = 10, measured to the centre line and not to the road's edge.
    EXPECT_NEAR(rp.distance, 10, 0.01f);
    EXPECT_FALSE(rp.onRoad);
    EXPECT_NEAR(rp.point.x, 6691.7f, 0.01f);
    EXPECT_NEAR(rp.point.z, 3156, 0.01f);
    // The sign depends on which way the road runs along this side, so just the alignment with the
    // z axis is checked.
    EXPECT_NEAR(std::fabs(rp.direction.z), 1, 1e-3f);
    // Off the road, RoadHeightAt falls back to the height of the ground.
    EXPECT_FLOAT_EQ(m.RoadHeightAt(6701.7f, 3156), m.ground.height);

    // The lake sits in a dip of the ground, under its surface.
    const MapWater& lake = m.water.front();
    // The mean of the corners serves as a point inside the lake. That holds for a convex outline,
    // but a strongly bent one could have its mean outside the water, and then the checks below
    // would fail.
    Vec3 c{0};
    for (Vec3 p : lake.polygon) c += p;
    c /= (float)lake.polygon.size();
    EXPECT_TRUE(m.InWater(c.x, c.z));
    EXPECT_LT(m.GroundHeightAt(c.x, c.z), lake.level);
    EXPECT_FALSE(m.OnRoad(c.x, c.z));
}

// ----------------------------------------------------------------------------- lanes

// Loops round every block and the outer edge of the road net, each once per lane of a way.
TEST(MapLanes, LaneLoopsRoundTheBlocksOnTheRoadWithoutSharpTurns) {
    // loops is an exact count, not a minimum, so a change to a map's roads, lanes or junctions can
    // require a new number here.
    struct Case {
        const char* map;
        size_t loops;
    };
    for (Case c : {Case{"kota1", 3}, Case{"kota2", 52}, Case{"waduk", 2}}) {
        SCOPED_TRACE(c.map);
        MapData m = LoadMap(c.map);
        auto loops = m.LaneLoops();
        ASSERT_EQ(loops.size(), c.loops);
        for (const auto& loop : loops) {
            SCOPED_TRACE(loop.name);
            // With at least three points, the indices i, i + 1 and i + 2 taken modulo n name three
            // different points.
            ASSERT_GE(loop.points.size(), 3u);
            size_t n = loop.points.size();
            for (size_t i = 0; i < n; ++i) {
                // Two legs that follow each other, a to b and b to c2. The modulo carries them
                // across the seam: with n = 3 and i = 2 they use points 2, 0 and 1.
                Vec3 a = loop.points[i], b = loop.points[(i + 1) % n], c2 = loop.points[(i + 2) % n];
                // Every leg, the one back to the first point included, runs on the road.
                for (float t : {0.f, 0.25f, 0.5f, 0.75f}) {
                    // t stops at 0.75 because the end of a leg is the start of the next one, which
                    // is sampled there with t = 0.
                    Vec3 p = a + (b - a) * t;
                    EXPECT_TRUE(m.OnRoad(p.x, p.z)) << i << " " << ToString(p);
                }
                // Turns are rounded: no corner of the polyline is sharper than 40 degrees.
                Vec3 d0 = glm::normalize(Vec3(b.x - a.x, 0, b.z - a.z)), d1 = glm::normalize(Vec3(c2.x - b.x, 0, c2.z - b.z));
                // The dot product of two unit vectors is the cosine of the angle between them, and
                // a cosine shrinks as the angle grows, so a turn below 40 degrees gives more than
                // about 0.766. A repeated point would make a leg of zero length, whose normalized
                // direction is not a number, and that fails the comparison too.
                EXPECT_GT(glm::dot(d0, d1), std::cos(glm::radians(40.f))) << "at " << ToString(b);
            }
        }
        // Every lane of every road is driven: its points away from junctions lie on some loop.
        for (const Lane& lane : m.lanes)
            for (size_t i = 0; i + 1 < lane.points.size(); ++i) {
                Vec3 p = (lane.points[i] + lane.points[i + 1]) * 0.5f;
                // Set if the point is within a metre of any junction's circle. Loops leave the
                // plain lanes there to turn, so the closeness test below would not be fair.
                bool nearJunction = false;
                for (auto& j : m.junctions) nearJunction |= Flat(p, j.position) < j.radius + 1;
                if (nearJunction) continue;
                // Starts far above any real distance, so a lane with no loop near it fails instead
                // of passing by default.
                float best = 1e9f;
                for (const auto& loop : loops)
                    for (size_t k = 0; k < loop.points.size(); ++k) {
                        Vec3 a = loop.points[k], b = loop.points[(k + 1) % loop.points.size()];
                        // Flattened to the ground plane so that a slope does not change the
                        // projection.
                        Vec3 ab{b.x - a.x, 0, b.z - a.z};
                        float l2 = glm::dot(ab, ab);
                        // Projects p onto the leg and clamps the result to its ends. For a leg
                        // from (0, 0) to (10, 0) and p at (4, 1), ab is 10 long, l2 is 100, t is
                        // 40 / 100 = 0.4, and the distance comes out as 1. A leg of zero length
                        // uses its start point, which avoids a division by zero.
                        float t = l2 > 0 ? std::clamp(glm::dot(Vec3(p.x - a.x, 0, p.z - a.z), ab) / l2, 0.f, 1.f) : 0.f;
                        best = std::min(best, Flat(p, a + (b - a) * t));
                    }
                // Close enough to mean this very lane and not its neighbour.
                EXPECT_LT(best, 0.3f) << m.roads[lane.road].name << " lane " << lane.index << " at " << ToString(p);
            }
    }
}

// Compares each lane segment with the centre line nearest to it, once for direction and once for
// side.
TEST(MapLanes, TrafficKeepsRight) {
    for (const char* name : {"kota1", "kota2"}) {
        SCOPED_TRACE(name);
        MapData m = LoadMap(name);
        ASSERT_FALSE(m.lanes.empty());
        for (const Lane& lane : m.lanes) {
            const MapRoad& road = m.roads[lane.road];
            for (size_t i = 0; i + 1 < lane.points.size(); ++i) {
                Vec3 a = lane.points[i], b = lane.points[i + 1];
                Vec3 mid = (a + b) * 0.5f;
                Vec3 drive = glm::normalize(Vec3(b.x - a.x, 0, b.z - a.z));
                RoadPoint rp = m.NearestRoadPoint(mid);
                // At a crossing the nearest centre line can belong to the other road, whose
                // direction and side say nothing about this lane.
                if (rp.road != lane.road) continue;  // where roads cross
                Vec3 centreDir = rp.direction;
                // Positive when the lane is driven the way the centre line points, negative when
                // it is driven against it. The lane's forward flag has to agree with that sign.
                float along = glm::dot(drive, centreDir);
                EXPECT_EQ(along > 0, lane.forward) << road.name << " lane " << lane.index;
                // Offset from the centre line, measured to the right of the driving direction.
                Vec3 right{drive.z, 0, -drive.x};
                float side = glm::dot(mid - rp.point, right);
                // A road with a single lane may have it on the centre line, so no offset is
                // demanded there.
                if (road.lanes > 1) {
                    EXPECT_GT(side, 0.5f) << road.name << " lane " << lane.index;
                }
                EXPECT_LT(std::fabs(side), road.width / 2) << road.name << " lane " << lane.index;
            }
        }
    }
}

TEST(MapLanes, BrakeSpotsLieOnRoadsAheadOfJunctionsAndBends) {
    MapData m = LoadMap("kota1");
    auto spots = m.BrakeSpots();
    // Counted by kind, so plenty of spots at bends cannot hide missing ones at junctions.
    int junction = 0, bend = 0;
    for (const auto& s : spots) {
        (s.junction ? junction : bend)++;
        EXPECT_TRUE(m.OnRoad(s.position.x, s.position.z)) << ToString(s.position);
        // Tested against all junctions and not just the one ahead, so a spot never lies inside
        // another junction's circle.
        for (const auto& j : m.junctions) EXPECT_GT(Flat(s.position, j.position), j.radius) << j.name;
    }
    // Each of the four junctions is approached by at least two lanes.
    EXPECT_GE(junction, 8);
    EXPECT_GE(bend, 4);  // the ring's corners at least
}

// ------------------------------------------------------------------------- walkable

TEST(MapWalkable, GroundAndRoadsFaceUpAndLeaveTheLakeOut) {
    // Walks the whole triangle list and checks the winding, the lake and the cover of the spawn in
    // one pass.
    MapData m = LoadMap("kota1");
    WalkableMesh w = m.Walkable();
    // An empty list would skip the loop below and leave the triangle checks without meaning.
    ASSERT_FALSE(w.indices.empty());
    ASSERT_EQ(w.indices.size() % 3, 0u);
    bool coversSpawn = false;
    for (size_t t = 0; t < w.indices.size(); t += 3) {
        ASSERT_LT(w.indices[t + 2], w.positions.size());
        Vec3 a = w.positions[w.indices[t]], b = w.positions[w.indices[t + 1]], c = w.positions[w.indices[t + 2]];
        // The order of the corners decides where the normal points. For (0,0,0), (0,0,1), (1,0,0)
        // the cross product is (0,1,0), which is up, and swapping the last two corners would turn
        // it down.
        Vec3 n = glm::cross(b - a, c - a);
        ASSERT_GT(n.y, 0) << "triangle " << t / 3 << " faces down";
        Vec3 mid = (a + b + c) / 3.f;
        // Both conditions are needed, since a triangle above the water surface is allowed over the
        // lake but the bed below it is not.
        EXPECT_FALSE(m.InWater(mid.x, mid.z) && mid.y < m.water.front().level) << ToString(mid);
        // Barycentric test of the spawn's x, z against a road triangle.
        float d = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
        // l1 and l2 are the weights of corners a and b, and the weight of c is 1 - l1 - l2. The
        // divisor d equals minus n.y, so the assertion above that n.y is positive also rules out a
        // division by zero here.
        float l1 = ((b.z - c.z) * (kSpawnMaster.x - c.x) + (c.x - b.x) * (kSpawnMaster.z - c.z)) / d;
        float l2 = ((c.z - a.z) * (kSpawnMaster.x - c.x) + (a.x - c.x) * (kSpawnMaster.z - c.z)) / d;
        // The point is inside the triangle when none of the three weights is negative. The height
        // of 10.5 picks out the road surface, because ground triangles at another height may cover
        // the same x and z.
        if (l1 >= 0 && l2 >= 0 && l1 + l2 <= 1 && std::fabs(a.y - 10.5f) < 0.01f) coversSpawn = true;
    }
    EXPECT_TRUE(coversSpawn);
}

// ------------------------------------------------------------------------ built scene

struct BuiltScene : ::testing::Test {
    // Declared before the engine so that it is destroyed after it. Members go in reverse order,
    // and the engine has to be gone before its data folder is.
    testsupport::TempDir dir;
    std::unique_ptr<Engine> engine;
    // Also called inside a test to swap the current scene for an empty one. The old engine is
    // released first, because assigning the new one directly would have both alive for a moment.
    void Start() {
        engine.reset();  // one engine at a time: the current one is the latest alive
        EngineConfig cfg;
        cfg.dataDir = dir.str();
        cfg.seed = 1;
        engine = std::make_unique<Engine>(cfg);
        engine->log().echo = false;
    }
    void SetUp() override { Start(); }
};

// Checks which objects BuildMap makes and which tags, colliders and materials they carry. The ray
// tests further down rely on these to tell the terrain from obstacles.
TEST_F(BuiltScene, VillageObjectsCollidersAndMaterials) {
    MapData m = LoadMap("kota1");
    BuiltMap b = BuildMap(*engine, m);
    ASSERT_TRUE(b.ground && b.roads && b.buildings && b.trees && b.water && b.light);
    // Ground and roads share the tag Terrain, while houses and trees must not have it. The tag is
    // what separates drivable surface from obstacle when a ray hits something.
    for (GameObject* g : {b.ground, b.roads}) {
        EXPECT_EQ(g->tag(), "Terrain") << g->name();
        auto* mc = g->GetComponent<MeshCollider>();
        ASSERT_NE(mc, nullptr) << g->name();
        ASSERT_TRUE(mc->mesh);
        EXPECT_FALSE(mc->mesh->indices.empty());
        ASSERT_NE(g->GetComponent<MeshRenderer>(), nullptr);
    }
    EXPECT_EQ(b.buildings->tag(), "Untagged");
    // One child for each building, in contrast to the trees, whose single object carries one mesh
    // collider.
    EXPECT_EQ(b.buildings->transform().childCount(), m.buildings.size());
    for (auto* c : b.buildings->transform().children()) {
        EXPECT_NE(c->gameObject().tag(), "Terrain");
        EXPECT_NE(c->gameObject().GetComponent<BoxCollider>(), nullptr);
    }
    EXPECT_NE(b.trees->GetComponent<MeshCollider>(), nullptr);
    EXPECT_NE(b.trees->tag(), "Terrain");

    EXPECT_EQ(b.water->name(), "Water");
    auto* wr = b.water->GetComponent<MeshRenderer>();
    ASSERT_NE(wr, nullptr);
    ASSERT_TRUE(wr->material);
    EXPECT_TRUE(wr->material->transparent);
    EXPECT_LT(wr->material->color.a, 1);
    // Water has no collider, so bodies and rays pass through its surface. The lookup asks for
    // Collider in general and not for one shape.
    EXPECT_EQ(b.water->GetComponents<Collider>().size(), 0u);
    EXPECT_NE(b.light->GetComponent<Light>(), nullptr);

    // Batched: a handful of objects plus one collider holder per building.
    size_t objects = 0;
    // A std::function and not a plain auto lambda, because the body has to call itself by name.
    std::function<void(Transform&)> count = [&](Transform& t) {
        ++objects;
        for (auto* c : t.children()) count(*c);
    };
    count(b.root->transform());
    // The count includes the root and the group objects. With at least 50 trees in the village,
    // one object per tree would exceed the ten that are allowed beyond the buildings.
    EXPECT_LE(objects, m.buildings.size() + 10);
}

// A place to drop a ray and the height band in which it has to land.
struct RayCase {
    const char* map;
    Vec3 at;
    float surfaceMin, surfaceMax;
};

TEST_F(BuiltScene, RaysDownAtTheSpawnsHitTheRoad) {
    const RayCase cases[] = {{"kota1", kSpawnMaster, 10.4f, 10.6f}, {"kota1", kSpawnGuest, 10.4f, 10.6f},
                             {"kota2", kSpawnMaster, 10.4f, 10.6f}, {"kota2", kSpawnGuest, 10.4f, 10.6f},
                             {"waduk", kArrival, 2.0f, 2.45f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map);
        // Each row gets a new engine. Raycast takes no engine argument and asks the current one,
        // so colliders left from the previous row could otherwise answer.
        Start();
        BuildMap(*engine, LoadMap(c.map));
        RaycastHit hit;
        // Starts 5 m above the point and reaches down 20 m. From a kota spawn that runs from 16 to
        // -4 and meets the road near 10.5 after about 5.5 m.
        ASSERT_TRUE(Physics::Raycast(c.at + Vec3(0, 5, 0), {0, -1, 0}, hit, 20));
        ASSERT_NE(hit.gameObject, nullptr);
        EXPECT_EQ(hit.gameObject->name(), "Roads");
        EXPECT_EQ(hit.gameObject->tag(), "Terrain");
        EXPECT_GE(hit.point.y, c.surfaceMin);
        EXPECT_LE(hit.point.y, c.surfaceMax);
        // A normal this close to vertical means the surface tilts by no more than about 8 degrees.
        EXPECT_GT(hit.normal.y, 0.99f);
    }
}

// Joins the built collider to the map's own height query, since the body has to settle where
// RoadHeightAt says the road is.
TEST_F(BuiltScene, ACarDroppedAtTheSpawnComesToRestOnTheRoad) {
    MapData m = LoadMap("kota1");
    BuildMap(*engine, m);
    auto* car = engine->CreateObject("Car");
    // The box is 1 m high, so with its centre at 11.5 its underside is at 11.0, about half a metre
    // above the road, and it falls a short way.
    car->transform().SetPosition(kSpawnMaster + Vec3(0, 0.5f, 0));
    auto* rb = car->AddComponent<Rigidbody>();
    rb->mass = 1200;
    car->AddComponent<BoxCollider>()->size = {1.8f, 1.0f, 4.2f};
    // 180 ticks of a sixtieth are three seconds, enough for the short fall and for the body to
    // settle.
    for (int i = 0; i < 180; ++i) engine->Tick(1.0 / 60);
    float road = m.RoadHeightAt(kSpawnMaster.x, kSpawnMaster.z);
    // The position is the centre of the box, half its height above the road.
    EXPECT_NEAR(car->transform().position().y, road + 0.5f, 0.08f);
    // The height alone could be right while the car still slides or bounces, so the speed is
    // checked as well.
    EXPECT_LT(glm::length(rb->velocity()), 0.2f);
}

// Checks that rays find a roof from above and a trunk from the side, and that the hits can be told
// from the terrain.
TEST_F(BuiltScene, SensorRaysSeeBuildingsAndTrunks) {
    MapData m = LoadMap("kota1");
    BuiltMap b = BuildMap(*engine, m);
    const MapBuilding& house = m.buildings.front();
    RaycastHit hit;
    // Starts 5 m above the roof, so the first thing met on the way down should be the roof and not
    // the ground.
    ASSERT_TRUE(Physics::Raycast(house.base + Vec3(0, house.size.y + 5, 0), {0, -1, 0}, hit, 20));
    // Each building has its own child object, so the group is found as the parent of what was hit.
    // A tree hit below reports the group object itself.
    EXPECT_EQ(&hit.transform->parent()->gameObject(), b.buildings);
    EXPECT_NE(hit.gameObject->tag(), "Terrain");
    EXPECT_NEAR(hit.point.y, house.base.y + house.size.y, 0.05f);

    const MapTree& tree = m.trees.front();
    // Starts 3 m to the -x side and 1 m up, then runs along +x. The trunk's near face is 0.175 m
    // before its centre, so the hit comes after about 2.8 m of the 6 allowed.
    Vec3 from = tree.position + Vec3(-3, 1, 0);
    ASSERT_TRUE(Physics::Raycast(from, {1, 0, 0}, hit, 6));
    EXPECT_EQ(hit.gameObject, b.trees);
    EXPECT_NEAR(hit.point.x, tree.position.x - 0.175f, 0.05f);
}

// --------------------------------------------------------------------- bad map files

struct BadMaps : ::testing::Test {
    testsupport::TempDir assets;
    // Redirects the loader to the temporary folder through the environment, so LoadMap and
    // TryLoadMap read the files that Write puts there. The maps folder has to exist first, as
    // opening a file for writing does not create it.
    void SetUp() override {
        std::filesystem::create_directories(assets.path() / "maps");
        setenv("PATROLI_ASSETS_DIR", assets.str().c_str(), 1);
    }
    // The environment belongs to the whole process, so a value left set would send later tests to
    // a folder that has been deleted.
    void TearDown() override { unsetenv("PATROLI_ASSETS_DIR"); }
    // Replaces a file of the same name. The stream is a temporary that closes at the end of the
    // statement, so the text is on disk before the loader looks.
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(assets.path() / "maps" / (name + ".json")) << text;
    }
    // A small valid map: one closed square road with a spawn point on it.
    static json Base() {
        // The sides of the square run at 50 and -50 with a width of 8, so the road covers 46 to 54
        // on each side. The spawn and the three checkpoints sit on centre lines, while the house
        // in the middle and the pond from 60 to 90 keep clear of the road. The edits in the tests
        // break one of these facts at a time.
        return json::parse(R"({
          "name": "uji", "scene": "Uji", "traffic": "right",
          "ground": {"min": [-100, -100], "max": [100, 100], "height": 0, "cell": 10},
          "roads": [{"name": "Kotak", "closed": true, "width": 8, "lanes": 2,
                     "points": [[50, 0.05, -50], [50, 0.05, 50], [-50, 0.05, 50], [-50, 0.05, -50]]}],
          "junctions": [],
          "buildings": [{"base": [0, 0, 0], "size": [10, 5, 10], "color": "#AABBCC"}],
          "water": [{"name": "Kolam", "rect": [[60, 60], [90, 90]], "level": -0.2, "bed": -2}],
          "points": {"spawnMaster": [50, 0.5, 0]},
          "patrolRoutes": [{"name": "A", "checkpoints": [[50, 0.05, 0], [0, 0.05, 50], [-50, 0.05, 0]]}]
        })");
    }
};

// Guards the rejection test below: if the unedited map were invalid, its cases could fail for a
// reason other than their edit.
TEST_F(BadMaps, TheBaseFixtureIsValid) {
    Write("uji", Base().dump());
    MapResult r = TryLoadMap("uji");
    ASSERT_TRUE(r) << r.error;
    // One closed road with two lanes gives two lanes and, with no junctions to join them, one loop
    // for each.
    EXPECT_EQ(r.map->lanes.size(), 2u);
    EXPECT_EQ(r.map->LaneLoops().size(), 2u);
}

TEST_F(BadMaps, AreRejectedWithAClearError) {
    // edit changes a fresh copy of the base map, and an empty edit stands for cutting the text
    // short. message is a part of the expected error, usually the path of the faulty field.
    struct Case {
        const char* what;
        std::function<void(json&)> edit;
        const char* message;
    };
    // Some values are chosen well past a limit. A cell of 0.01 on a ground of 200 m gives 20000
    // cells a side, or 400 million in all. A spawn at x = 20 is 30 m from the nearest centre line.
    // 1e300 is a finite double but does not fit in a float.
    const Case cases[] = {
        {"truncated", nullptr, "not valid JSON"},
        {"no ground", [](json& j) { j.erase("ground"); }, "missing \"ground\""},
        {"no roads", [](json& j) { j["roads"] = json::array(); }, "roads: needs at least 1"},
        {"one-point road", [](json& j) { j["roads"][0]["points"] = {{0, 0, 0}}; }, "roads[0].points"},
        {"negative width", [](json& j) { j["roads"][0]["width"] = -3; }, "roads[0].width: must be positive"},
        {"zero lanes", [](json& j) { j["roads"][0]["lanes"] = 0; }, "roads[0].lanes"},
        {"fractional lanes", [](json& j) { j["roads"][0]["lanes"] = 1.5; }, "roads[0].lanes"},
        {"text for a number", [](json& j) { j["roads"][0]["width"] = "wide"; }, "expected a number"},
        {"point not a list", [](json& j) { j["roads"][0]["points"][1] = "x"; }, "roads[0].points[1]"},
        {"repeated point", [](json& j) { j["roads"][0]["points"][1] = j["roads"][0]["points"][0]; }, "repeats"},
        {"road off the ground", [](json& j) { j["roads"][0]["points"][0] = {150, 0.05, -50}; }, "outside the ground"},
        {"spawn off road", [](json& j) { j["points"]["spawnMaster"] = {20, 0.5, 0}; }, "points.spawnMaster: not on a road"},
        {"spawn in the sky", [](json& j) { j["points"]["spawnMaster"] = {50, 30, 0}; }, "points.spawnMaster: height"},
        {"checkpoint off road", [](json& j) { j["patrolRoutes"][0]["checkpoints"][1] = {0, 0, 0}; },
         "patrolRoutes[0].checkpoints[1]: not on a road"},
        {"water bed above level", [](json& j) { j["water"][0]["bed"] = 1; }, "water[0].bed"},
        {"bad colour", [](json& j) { j["buildings"][0]["color"] = "blue"; }, "buildings[0].color"},
        {"building on the road", [](json& j) { j["buildings"][0]["base"] = {50, 0, 10}; }, "buildings[0]: stands on a road"},
        {"left-hand traffic", [](json& j) { j["traffic"] = "left"; }, "traffic"},
        {"huge ground grid", [](json& j) { j["ground"]["cell"] = 0.01; }, "too many ground cells"},
        {"NaN-like number", [](json& j) { j["ground"]["height"] = 1e300; }, "out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A std::function made from nullptr is empty and tests as false, which selects the
        // truncated file.
        if (c.edit) {
            json j = Base();
            c.edit(j);
            Write("uji", j.dump());
        } else {
            // The cut falls inside the top-level object, so its closing brace is missing and
            // parsing has to fail.
            Write("uji", Base().dump().substr(0, 120));
        }
        try {
            LoadMap("uji");
            // Records the failure without leaving the loop, so the remaining cases still run. An
            // exception of another type is not caught below and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const MapError& e) {
            std::string msg = e.what();
            // The error has to name the map as well as the fault.
            EXPECT_NE(msg.find("map uji"), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
        }
        // The same file through the other entry point, which reports the failure in its result
        // instead of throwing.
        MapResult r = TryLoadMap("uji");
        EXPECT_FALSE(r);
        EXPECT_FALSE(r.error.empty());
    }
}

TEST_F(BadMaps, MissingFilesAndPathNamesAreErrors) {
    EXPECT_THROW(LoadMap("tidakada"), MapError);
    // A valid map is in place, so a path such as ../maps/uji would reach a good file if names were
    // joined to the folder unchecked. The rejection thus has to come from the name itself.
    Write("uji", Base().dump());
    for (const char* name : {"../maps/uji", "maps/uji", "", "..", "/etc/passwd"}) {
        MapResult r = TryLoadMap(name);
        EXPECT_FALSE(r) << name;
        EXPECT_FALSE(r.error.empty()) << name;
    }
}

}  // namespace
