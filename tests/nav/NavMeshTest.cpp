/*
 * Bakes navigation meshes from small test geometry and checks the agents that walk on them, the
 * refusal of bad geometry and the cache files that bakes leave behind. A test usually calls Bake,
 * places an agent with Agent, gives it a destination and steps the engine with Run, because paths
 * and movement advance as the engine ticks. The cache tests bake the same geometry again and read
 * lastBake to see whether the mesh came from disk. They damage or forge the file in between and
 * expect a fresh bake that repairs it. Log entries serve as evidence for outcomes that return
 * values do not show.
 */
#include "platform/core/Engine.h"
#include "platform/nav/NavMeshAgent.h"
#include "platform/nav/NavCache.h"
#include "platform/nav/NavMeshService.h"
#include <DetourNavMesh.h>
#include "tests/nav/NavTestMap.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Thirty ticks make one second, so the frame counts below divide by 30: Run(300) is ten seconds.
constexpr double kDt = 1.0 / 30;

// Matches part of an entry's text. Entries stay until the log is cleared, so an old one can match
// too.
bool LogHas(Engine& e, const std::string& part) {
    for (auto& l : e.log().entries())
        if (l.text.find(part) != std::string::npos) return true;
    return false;
}
// Counts entries that contain the text, so an entry that holds it twice still counts once.
size_t LogCount(Engine& e, const std::string& part) {
    size_t n = 0;
    for (auto& l : e.log().entries()) n += l.text.find(part) != std::string::npos;
    return n;
}

struct NavFixture : ::testing::Test {
    // Declared first and so destroyed last, after the engine that uses the folder. It also
    // outlives an engine that a test resets, which lets a second engine find the first one's
    // cache.
    testsupport::TempDir dir;
    std::unique_ptr<Engine> engine;
    NavMeshService* nav = nullptr;
    navtest::Tris map = navtest::PlaneWithWall();

    // Also called by hand to start a second engine in the same test. nav is fetched again here
    // because the old pointer belongs to the old engine.
    void SetUp() override {
        engine = testsupport::MakeTestEngine(dir);
        nav = &NavMeshService::Of(*engine);
    }
    // A failed ASSERT in a helper leaves the helper and not the test, so a test goes on after a
    // failed bake, with the failure recorded.
    void Bake() { ASSERT_TRUE(nav->Bake(map.verts, map.tris)); }
    // The position is set before the component is added, because the agent looks for the mesh
    // around its object when it starts. Added first, it would look near the wrong place.
    NavMeshAgent* Agent(Vec3 at, const char* name = "Car") {
        auto* g = engine->CreateObject(name);
        g->transform().SetPosition(at);
        auto* a = g->AddComponent<NavMeshAgent>();
        a->speed = 8;
        return a;
    }
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) engine->Tick(kDt);
    }
    static std::string ReadBytes(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // With `bytes` in place of the cache file, the next bake bakes afresh, the mesh works and
    // the cache is rewritten whole, so the bake after is a hit.
    void ExpectRebakedFrom(const fs::path& file, const std::string& bytes, const std::string& name) {
        {
            // The inner block closes the stream, so the bytes are on disk before the bake reads
            // them.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        // Cleared so that the message found below must come from this bake and not from an earlier
        // one.
        engine->log().Clear();
        ASSERT_TRUE(nav->Bake(map.verts, map.tris)) << name;
        EXPECT_FALSE(nav->lastBake().fromCache) << name;
        EXPECT_TRUE(LogHas(*engine, "NavMesh baked")) << name;
        std::vector<Vec3> path;
        // A mesh that was baked again also has to be usable, so a path across it is asked for.
        EXPECT_TRUE(nav->CalculatePath({-20, 0, 0}, {20, 0, 0}, path)) << name;
        ASSERT_TRUE(nav->Bake(map.verts, map.tris)) << name;
        EXPECT_TRUE(nav->lastBake().fromCache) << name;
    }
    // The folder may not exist before the first bake, and iterating over a missing folder would
    // throw, so that case gives an empty list.
    std::vector<fs::path> CacheFiles() {
        std::vector<fs::path> out;
        if (fs::exists(dir.path() / "navcache"))
            for (auto& e : fs::directory_iterator(dir.path() / "navcache")) out.push_back(e.path());
        return out;
    }
};

// The wall covers 4 m in x and 30 m in z around the origin. Height is ignored, so a point above
// the wall counts as inside.
bool InsideWall(Vec3 p) { return std::fabs(p.x) < 2 && std::fabs(p.z) < 15; }

// Follows one agent from start to goal and checks on the way that it keeps out of the wall, gets
// steadily closer and faces where it goes.
TEST_F(NavFixture, AgentWalksAroundTheWallToItsDestination) {
    Bake();
    auto* a = Agent({-20, 0, 0});
    const Vec3 goal{20, 0, 0};
    ASSERT_TRUE(a->SetDestination(goal));
    // SetDestination accepts the request but does not compute the path. Until ticks have done so,
    // the path is pending and the remaining distance is infinite.
    EXPECT_TRUE(a->pathPending());
    EXPECT_TRUE(std::isinf(a->remainingDistance()));

    Run(3);
    ASSERT_FALSE(a->pathPending());
    ASSERT_TRUE(a->hasPath());
    // Around the wall, not through it: clearly more than the straight 40 m.
    const float first = a->remainingDistance();
    // The shortest way round an end of the wall is about 23.4 m to the corner at (-2, 15), 4 m
    // along the end and 23.4 m on to the goal, so about 51 m before any clearance.
    EXPECT_GT(first, 45.f);
    EXPECT_LT(first, 70.f);

    float prev = first, maxAbsZ = 0;
    int frames = 0;
    bool facedForward = false;
    // The cap of 900 frames is 30 seconds, while some 51 m at 8 m/s take under 7, so an agent that
    // is stuck ends the loop and fails the checks after it.
    for (; frames < 900 && a->remainingDistance() >= 0.5f; ++frames) {
        engine->Tick(kDt);
        Vec3 p = a->transform().position();
        ASSERT_FALSE(InsideWall(p)) << ToString(p);
        maxAbsZ = std::max(maxAbsZ, std::fabs(p.z));
        float d = a->remainingDistance();
        // Small rises are tolerated, but an agent that turns back or takes a new, longer route is
        // not.
        EXPECT_LE(d, prev + 0.3f) << "frame " << frames;
        prev = d;
        Vec3 v = a->velocity();
        v.y = 0;
        // Counts when the agent moves at over 4 m/s and faces within about 18 degrees of its
        // motion. The speed test comes first so that a zero velocity is not normalized.
        if (glm::length(v) > 4 && glm::dot(glm::normalize(v), a->transform().forward()) > 0.95f) facedForward = true;
    }
    EXPECT_LT(a->remainingDistance(), 0.5f);
    EXPECT_LT(glm::distance(a->transform().position(), goal), 0.8f);
    // The wall ends at 15 on either side, so this shows that the agent really went past an end.
    // Either end will do, hence the absolute value.
    EXPECT_GT(maxAbsZ, 15.f);
    EXPECT_TRUE(facedForward);
    EXPECT_EQ(a->destination(), goal);
}

// The route at z = 20 passes clear of the wall, so it is a straight 40 m and stopping is the one
// thing that disturbs it.
TEST_F(NavFixture, StoppedAgentHaltsAndResumes) {
    Bake();
    auto* a = Agent({-20, 0, 20});
    ASSERT_TRUE(a->SetDestination({20, 0, 20}));
    Run(30);
    Vec3 moving = a->transform().position();
    // At 8 m/s² the first second covers at most 4 m, from -20 to -16, so -17 leaves 1 m to spare.
    EXPECT_GT(moving.x, -17.f);

    a->SetIsStopped(true);
    Run(45);  // brakes within speed / acceleration = 1 s
    Vec3 halted = a->transform().position();
    Run(60);
    EXPECT_LT(glm::distance(a->transform().position(), halted), 1e-3f);
    // Stopping keeps the path, which is why the agent can resume without a new SetDestination.
    EXPECT_TRUE(a->hasPath());

    a->SetIsStopped(false);
    Run(300);
    EXPECT_LT(a->remainingDistance(), 0.5f);
    EXPECT_LT(glm::distance(a->transform().position(), Vec3(20, 0, 20)), 0.8f);
}

// The straight 40 m route should end about 5 m before the goal. The lower bound of 4 catches an
// agent that rolls on past its stopping distance.
TEST_F(NavFixture, StoppingDistanceEndsShortOfTheGoal) {
    Bake();
    auto* a = Agent({-20, 0, 20});
    a->stoppingDistance = 5;
    ASSERT_TRUE(a->SetDestination({20, 0, 20}));
    Run(400);
    float d = a->remainingDistance();
    EXPECT_LE(d, 5.1f);
    EXPECT_GT(d, 4.f);
    EXPECT_LT(glm::length(a->velocity()), 0.05f);
}

// From 12 m/s at 10 m/s² the agent needs 144 / 20 = 7.2 m to stop, so braking has to start well
// before the goal at x = 5.
TEST_F(NavFixture, FastAgentBrakesInsteadOfOvershooting) {
    Bake();
    auto* a = Agent({-25, 0, 22});
    a->speed = 12;
    a->acceleration = 10;
    ASSERT_TRUE(a->SetDestination({5, 0, 22}));
    float furthest = -100;
    for (int i = 0; i < 300; ++i) {
        engine->Tick(kDt);
        // Keeps the furthest x reached, because the final position would not show an overshoot
        // that was corrected afterwards.
        furthest = std::max(furthest, a->transform().position().x);
    }
    EXPECT_LT(furthest, 5.3f);
    EXPECT_GT(furthest, 4.5f);
}

// Covers an agent too far from the mesh to use it and one close enough to be pulled onto it.
TEST_F(NavFixture, AgentOffTheMeshLogsAndStaysPut) {
    Bake();
    auto* far = Agent({200, 0, 200}, "Lost");
    auto* near = Agent({-20, 1.2f, 5}, "Hover");
    EXPECT_FALSE(far->onNavMesh());
    EXPECT_TRUE(LogHas(*engine, "NavMeshAgent Lost: no navigation mesh near"));
    EXPECT_FALSE(far->SetDestination({20, 0, 0}));
    Run(30);
    EXPECT_EQ(far->transform().position(), Vec3(200, 0, 200));
    // Still a single entry after the refused destination and 30 frames, so the warning is not
    // repeated for each attempt or tick.
    EXPECT_EQ(LogCount(*engine, "NavMeshAgent Lost: no navigation mesh near"), 1u);

    // Close enough: snapped down onto the ground.
    ASSERT_TRUE(near->onNavMesh());
    EXPECT_NEAR(near->transform().position().y, 0, 0.3f);
    EXPECT_NEAR(near->transform().position().x, -20, 0.1f);
}

TEST_F(NavFixture, DestinationOffTheMeshKeepsTheOldPath) {
    Bake();
    auto* a = Agent({-20, 0, 20});
    ASSERT_TRUE(a->SetDestination({20, 0, 20}));
    EXPECT_FALSE(a->SetDestination({500, 0, 500}));
    // The refused goal must not replace the stored one, and the agent then has to arrive at the
    // old goal.
    EXPECT_EQ(a->destination(), Vec3(20, 0, 20));
    EXPECT_TRUE(LogHas(*engine, "is off the navigation mesh"));
    Run(300);
    EXPECT_LT(glm::distance(a->transform().position(), Vec3(20, 0, 20)), 0.8f);
}

TEST_F(NavFixture, AgentCreatedBeforeTheBakeStartsOnceTheMeshExists) {
    auto* a = Agent({-20, 0, 20});
    // Refused for lack of a mesh, yet remembered. The path stays pending, and after the bake the
    // agent sets off without a second call.
    EXPECT_FALSE(a->SetDestination({20, 0, 20}));
    EXPECT_TRUE(a->pathPending());
    Run(5);
    EXPECT_EQ(a->transform().position(), Vec3(-20, 0, 20));
    Bake();
    Run(300);
    EXPECT_LT(glm::distance(a->transform().position(), Vec3(20, 0, 20)), 0.8f);
}

// A warp keeps the destination and plans again from the new place, so the remaining distance is
// the measure of where the path now starts.
TEST_F(NavFixture, WarpAndExternalMovesRestartFromTheNewPlace) {
    Bake();
    auto* a = Agent({-20, 0, 20});
    ASSERT_TRUE(a->SetDestination({20, 0, -20}));
    Run(10);
    ASSERT_TRUE(a->Warp({15, 0, -20}));
    EXPECT_NEAR(a->transform().position().x, 15, 0.1f);
    Run(3);
    // From (15, -20) to (20, -20) is 5 m, so anything below 6 means the path begins at the warped
    // place and not at the old one.
    EXPECT_LT(a->remainingDistance(), 6.f);

    // Moving the object by hand counts as a warp.
    a->transform().SetPosition({-25, 0, -25});
    Run(3);
    // The straight line from (-25, -25) to (20, -20) is already about 45 m.
    EXPECT_GT(a->remainingDistance(), 40.f);
    EXPECT_LT(a->transform().position().x, -20.f);

    // A failed warp has to leave the agent where it was.
    EXPECT_FALSE(a->Warp({300, 0, 300}));
    EXPECT_LT(a->transform().position().x, -20.f);
}

TEST_F(NavFixture, DisabledAgentLeavesTheCrowdAndDropsItsPath) {
    Bake();
    auto* a = Agent({-20, 0, 20});
    ASSERT_TRUE(a->SetDestination({20, 0, 20}));
    Run(5);
    a->gameObject().SetActive(false);
    EXPECT_FALSE(a->onNavMesh());
    Vec3 at = a->transform().position();
    Run(10);
    EXPECT_EQ(a->transform().position(), at);
    a->gameObject().SetActive(true);
    EXPECT_TRUE(a->onNavMesh());
    // Switching the object back on puts the agent on the mesh again but does not bring back the
    // path. With no path and none pending the remaining distance is 0, unlike the infinity of a
    // pending one.
    EXPECT_FALSE(a->hasPath());
    EXPECT_FALSE(a->pathPending());
    EXPECT_EQ(a->remainingDistance(), 0.f);
    engine->Destroy(&a->gameObject());
    // Two ticks pass before the list of agents is read, which gives the removal time to take
    // effect.
    Run(2);
    EXPECT_TRUE(nav->agents().empty());
}

TEST_F(NavFixture, BadGeometryIsRefused) {
    struct Case {
        const char* name;
        std::vector<Vec3> verts;
        std::vector<unsigned> tris;
    };
    const float nan = std::nanf("");
    // Each entry breaks one rule of the input. The last is well formed, but its two triangles
    // stand upright in the plane z = 0, so there is nothing to walk on.
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"index out of range", {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {0, 1, 7}},
        {"not a multiple of three", {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {0, 1}},
        {"not finite", {{0, 0, 0}, {0, nan, 1}, {1, 0, 0}}, {0, 1, 2}},
        {"only walls", {{0, 0, 0}, {0, 5, 0}, {10, 5, 0}, {10, 0, 0}}, {0, 1, 2, 0, 2, 3}},
    };
    for (auto& c : cases) {
        // A good mesh is baked before each case, so the check that none is left shows that a
        // failed bake drops the old one.
        Bake();
        EXPECT_FALSE(nav->Bake(c.verts, c.tris)) << c.name;
        EXPECT_FALSE(nav->hasMesh()) << c.name;
        EXPECT_TRUE(LogHas(*engine, "NavMesh bake failed")) << c.name;
    }
}

TEST_F(NavFixture, SecondBakeLoadsTheCache) {
    Bake();
    EXPECT_FALSE(nav->lastBake().fromCache);
    // A copy, because the service it came from goes away with the engine further down.
    const auto baked = nav->lastBake();
    ASSERT_EQ(CacheFiles().size(), 1u);
    EXPECT_EQ(CacheFiles()[0], fs::path(baked.cachePath));
    std::vector<Vec3> bakedPath;
    ASSERT_TRUE(nav->CalculatePath({-20, 0, 0}, {20, 0, 0}, bakedPath));

    // A fresh engine on the same data folder, as on the next start of the game.
    engine.reset();
    SetUp();
    Bake();
    EXPECT_TRUE(nav->lastBake().fromCache);
    EXPECT_TRUE(LogHas(*engine, "NavMesh loaded from cache"));
    EXPECT_EQ(nav->lastBake().tiles, baked.tiles);
    EXPECT_EQ(nav->lastBake().polys, baked.polys);
    std::vector<Vec3> cachedPath;
    ASSERT_TRUE(nav->CalculatePath({-20, 0, 0}, {20, 0, 0}, cachedPath));
    ASSERT_EQ(cachedPath.size(), bakedPath.size());
    // Compared exactly, since a mesh read back from the file should give the very same path and
    // not just a similar one.
    for (size_t i = 0; i < cachedPath.size(); ++i) EXPECT_EQ(cachedPath[i], bakedPath[i]);

    // Other geometry or other settings are other keys.
    auto moved = map;
    // One vertex moved by a centimetre is enough for a new key.
    moved.verts[0].y += 0.01f;
    ASSERT_TRUE(nav->Bake(moved.verts, moved.tris));
    EXPECT_FALSE(nav->lastBake().fromCache);
    BakeSettings wide;
    wide.agentRadius = 2;
    ASSERT_TRUE(nav->Bake(map.verts, map.tris, wide));
    EXPECT_FALSE(nav->lastBake().fromCache);
    // The original, the moved geometry and the wide agent each have a file, so a new key adds one
    // and leaves the others in place.
    EXPECT_EQ(CacheFiles().size(), 3u);
}

TEST_F(NavFixture, SharedCacheFolderServesEveryDataFolder) {
    testsupport::TempDir shared, otherData;
    // Set after SetUp has made the engine, so the folder has to be looked up no earlier than the
    // bake.
    setenv("PATROLI_NAV_CACHE_DIR", shared.str().c_str(), 1);
    Bake();
    EXPECT_FALSE(nav->lastBake().fromCache);
    EXPECT_EQ(fs::path(nav->lastBake().cachePath).parent_path(), shared.path());
    EXPECT_TRUE(CacheFiles().empty());  // nothing in the data folder
    auto other = testsupport::MakeTestEngine(otherData);
    auto& nav2 = NavMeshService::Of(*other);
    ASSERT_TRUE(nav2.Bake(map.verts, map.tris));
    // The second engine has its own data folder and never baked, so the hit can come only from the
    // shared folder.
    EXPECT_TRUE(nav2.lastBake().fromCache);
    other.reset();
    unsetenv("PATROLI_NAV_CACHE_DIR");
    // No other kind of file, such as a partly written one, may be left behind.
    for (auto& e : fs::directory_iterator(shared.path())) EXPECT_EQ(e.path().extension(), ".bin") << e.path();
}

TEST_F(NavFixture, DamagedCacheIsRebakedAndRewritten) {
    Bake();
    const fs::path file = nav->lastBake().cachePath;
    std::string good;
    {
        std::ifstream in(file, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Half of more than 200 bytes is past the first 100, and the first tile's data starts at byte
    // 56, so the flipped byte lies beyond the leading fields.
    ASSERT_GT(good.size(), 200u);

    // A cache file of other geometry, under this geometry's name.
    auto other = navtest::PlaneWithWall(20, 5);
    // This bake writes a cache file of its own under another key. Its bytes are well formed and
    // become wrong only when they are stored under the first geometry's name.
    ASSERT_TRUE(nav->Bake(other.verts, other.tris));
    std::string foreign;
    {
        std::ifstream in(nav->lastBake().cachePath, std::ios::binary);
        foreign.assign(std::istreambuf_iterator<char>(in), {});
    }

    std::string flipped = good;
    // An exclusive or with a nonzero value changes the byte whatever it was.
    flipped[good.size() / 2] ^= 0x5a;
    std::string header = good;
    header[0] = 'X';
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"byte flipped in a tile", flipped},
        {"truncated", good.substr(0, good.size() / 2)},
        {"empty", ""},
        {"garbage", std::string(4096, '\x7f')},
        {"bad magic", header},
        {"other geometry", foreign},
    };
    // The helper leaves a good file behind each time, so the cases do not affect one another.
    for (auto& [name, bytes] : cases) ExpectRebakedFrom(file, bytes, name);
}

// A cache whose checksum matches but whose first tile lies about itself, as a buggy writer or
// another process sharing the cache folder could leave it: refused before Detour reads it.
TEST_F(NavFixture, ForgedCacheWithMatchingChecksumIsRebaked) {
    Bake();
    const fs::path file = nav->lastBake().cachePath;
    const std::string good = ReadBytes(file);
    // With 28 bytes of dtNavMeshParams the sum is 56. The sum repeats the layout of the cache
    // file, so a change to that format has to be made here as well.
    const size_t tile = 8 + 4 + 8 + sizeof(dtNavMeshParams) + 4 + 4;  // first tile's data
    ASSERT_GT(good.size(), tile + sizeof(dtMeshHeader));
    dtMeshHeader h;
    // Copied out instead of read through a cast pointer, since the bytes in the string need not be
    // aligned for the struct.
    std::memcpy(&h, good.data() + tile, sizeof h);
    // The forgeries below overwrite fields of the first polygon and the first bounding volume, so
    // both have to exist.
    ASSERT_GT(h.polyCount, 1);
    ASSERT_GT(h.bvNodeCount, 0);
    // The sections follow each other in Detour's order, each rounded up to a multiple of four: 13
    // bytes take 16 and 12 stay 12. Each offset builds on the one before, so an error in one moves
    // all that follow.
    const size_t vertsAt = tile + ((sizeof(dtMeshHeader) + 3) & ~size_t(3));
    const size_t polysAt = vertsAt + ((sizeof(float) * 3 * h.vertCount + 3) & ~size_t(3));
    const size_t linksAt = polysAt + ((sizeof(dtPoly) * h.polyCount + 3) & ~size_t(3));
    const size_t detailAt = linksAt + ((sizeof(dtLink) * h.maxLinkCount + 3) & ~size_t(3));
    const size_t trisAt = detailAt + ((sizeof(dtPolyDetail) * h.detailMeshCount + 3) & ~size_t(3)) +
                          ((sizeof(float) * 3 * h.detailVertCount + 3) & ~size_t(3));
    const size_t bvAt = trisAt + ((4 * (size_t)h.detailTriCount + 3) & ~size_t(3));

    // Edits a copy of the header and puts it into a copy of the good file, so each forgery starts
    // from valid data and differs in the edited fields.
    auto header = [&](auto edit) {
        dtMeshHeader f = h;
        edit(f);
        std::string b = good;
        std::memcpy(b.data() + tile, &f, sizeof f);
        return b;
    };
    // Writes as many bytes as the type of the value has, which is why the callers cast. A plain
    // int in place of an unsigned short would also overwrite the field next to it.
    auto at = [&](size_t off, auto value) {
        std::string b = good;
        std::memcpy(b.data() + off, &value, sizeof value);
        return b;
    };
    // Each entry tells one lie. Where a header holds fields that depend on each other they are
    // changed together, as with polyCount and offMeshBase, so that the count is refused for its
    // size and not for the mismatch.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"more vertices than the tile holds", header([](dtMeshHeader& f) { f.vertCount += 100000; })},
        {"more polygons than the tile holds", header([](dtMeshHeader& f) { f.polyCount += 1000; f.offMeshBase = f.polyCount; })},
        {"more links than the tile holds", header([](dtMeshHeader& f) { f.maxLinkCount += 100000; })},
        {"more detail triangles than the tile holds", header([](dtMeshHeader& f) { f.detailTriCount += 100000; })},
        {"more bounding volumes than the tile holds", header([](dtMeshHeader& f) { f.bvNodeCount += 100000; })},
        {"negative polygon count", header([](dtMeshHeader& f) { f.polyCount = -5; })},
        {"off-mesh connections the tile lacks", header([](dtMeshHeader& f) { f.offMeshConCount = 3; f.offMeshBase = 0; })},
        {"polygon vertex out of range", at(polysAt + offsetof(dtPoly, verts), (unsigned short)60000)},
        {"polygon neighbour out of range", at(polysAt + offsetof(dtPoly, neis), (unsigned short)30000)},
        {"polygon with 200 vertices", at(polysAt + offsetof(dtPoly, vertCount), (unsigned char)200)},
        {"detail mesh past the detail vertices", at(detailAt + offsetof(dtPolyDetail, vertBase), 1u << 30)},
        {"bounding volume names a missing polygon", at(bvAt + offsetof(dtBVNode, i), 1 << 20)},
        {"vertex far beyond any map", at(vertsAt, 1e30f)},
        {"tiles a hair wide", at(8 + 4 + 8 + offsetof(dtNavMeshParams, tileWidth), 1e-6f)},
        {"detail triangles without a boundary edge", [&] {
             // A detail triangle takes four bytes, three corner indices and then the edge flags,
             // so offset 3 clears the flags and leaves the corners as they were.
             std::string b = good;
             for (int t = 0; t < h.detailTriCount; ++t) b[trisAt + 4 * t + 3] = 0;
             return b;
         }()},
    };
    for (auto& [name, forged] : cases) {
        std::string bytes = forged;
        Fnv f;
        // The checksum covers everything but the last eight bytes, which hold it. Computing it
        // anew gets the forged file past that check, so the refusal has to come from looking at
        // the tile itself.
        f.Add(bytes.data(), bytes.size() - 8);
        std::memcpy(bytes.data() + bytes.size() - 8, &f.h, 8);
        ExpectRebakedFrom(file, bytes, name);
        // Shows that the file was read and refused, and not just missed.
        EXPECT_TRUE(LogHas(*engine, "is invalid, baking again")) << name;
    }
}

// The mesh is replaced while the agent is under way. It has to move to the new mesh and still
// reach its goal without another SetDestination.
TEST_F(NavFixture, RebakeKeepsAgentsOnTheNewMesh) {
    Bake();
    auto* a = Agent({-20, 0, 20});
    ASSERT_TRUE(a->SetDestination({20, 0, 20}));
    Run(10);
    auto other = navtest::PlaneWithWall(30, 5);
    ASSERT_TRUE(nav->Bake(other.verts, other.tris));
    Run(300);
    EXPECT_LT(glm::distance(a->transform().position(), Vec3(20, 0, 20)), 0.8f);
}

TEST_F(NavFixture, SceneLoadDropsTheMeshAndASurvivingAgentRejoinsTheNext) {
    // Loading this scene runs a bake, so each visit to Kota provides a mesh, while Menu provides
    // none.
    engine->RegisterScene("Kota", 1, [this](Engine& e) { Bake(); });
    engine->RegisterScene("Menu", 0, [](Engine&) {});
    engine->LoadSceneNow("Kota");
    ASSERT_TRUE(nav->hasMesh());
    auto* a = Agent({-20, 0, 20});
    // Without this the agent would be destroyed along with the scene, and there would be nothing
    // to rejoin the next mesh.
    engine->DontDestroyOnLoad(&a->gameObject());
    ASSERT_TRUE(a->onNavMesh());

    engine->LoadSceneNow("Menu");
    EXPECT_FALSE(nav->hasMesh());
    EXPECT_FALSE(a->onNavMesh());
    // Refused while there is no mesh, but after Kota is loaded again the agent reaches this goal
    // without a further call.
    EXPECT_FALSE(a->SetDestination({20, 0, 20}));
    Run(5);
    EXPECT_EQ(a->transform().position().x, -20.f);

    engine->LoadSceneNow("Kota");
    Run(300);
    EXPECT_LT(glm::distance(a->transform().position(), Vec3(20, 0, 20)), 0.8f);
}

}  // namespace
