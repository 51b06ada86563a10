/*
 * Runs a walker over a small baked ground and checks which destinations AIPatrol hands to its
 * NavMeshAgent, and when. Build registers and loads a scene with the points and the walker, after
 * which each test advances the engine in fixed steps and watches agent->destination() and
 * patrol->destPoint. A point's position is sent as the destination and destPoint moves on at once,
 * so it names the point to be sent next, not the one being walked to. Reaching the destination
 * triggers the next send, and the index wraps at the end of the list.
 */
#include "ai/AIPatrol.h"
#include "platform/core/Engine.h"
#include "platform/nav/NavMeshAgent.h"
#include "platform/nav/NavMeshService.h"
#include "tests/nav/NavTestMap.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"
#include <gtest/gtest.h>

using namespace platform;

namespace {

constexpr double kDt = 1.0 / 30;

// A world scene as the game builds one: ground baked, waypoints, one walker.
struct PatrolFixture : ::testing::Test {
    testsupport::TempDir dir;
    std::unique_ptr<Engine> engine;
    std::vector<Vec3> pointPositions;
    AIPatrol* patrol = nullptr;
    NavMeshAgent* agent = nullptr;
    // Runs parallel to pointPositions. The scene owns the objects, so an entry must not be used
    // once its point has been destroyed.
    std::vector<GameObject*> points;

    // Meant to be called once per test, since points is only appended to. No frame has run when it
    // returns, so nothing has been sent yet.
    void Build(std::vector<Vec3> where, Vec3 start = {-20, 0, 20}) {
        // Kept in a member because the scene callback reads the positions through this when the
        // scene loads.
        pointPositions = std::move(where);
        engine = testsupport::MakeTestEngine(dir);
        engine->RegisterScene("PatrolTest", 0, [this, start](Engine& e) {
            auto map = navtest::PlaneWithWall();
            // The ground is baked before the walker is made, so the agent has a mesh to stand on
            // from the start.
            ASSERT_TRUE(NavMeshService::Of(e).Bake(map.verts, map.tris));
            auto* group = e.CreateObject("Points");
            for (size_t i = 0; i < pointPositions.size(); ++i) {
                auto* p = e.CreateObject("Point" + std::to_string(i), group);
                p->transform().SetPosition(pointPositions[i]);
                points.push_back(p);
            }
            auto* car = e.CreateObject("Walker");
            car->transform().SetPosition(start);
            agent = car->AddComponent<NavMeshAgent>();
            agent->speed = 10;
            agent->acceleration = 20;
            patrol = car->AddComponent<AIPatrol>();
            for (auto* p : points) patrol->point.push_back(p);
        });
        engine->LoadSceneNow("PatrolTest");
    }
};

// Seven sends cover two full laps and the first point of a third, so the wrap is seen twice.
TEST_F(PatrolFixture, VisitsThePointsInOrderAndStartsOver) {
    Build({{-20, 0, -20}, {20, 0, -20}, {20, 0, 20}});
    std::vector<Vec3> sent;
    std::vector<Vec3> whereWhenSent;
    for (int f = 0; f < 3000 && sent.size() < 7; ++f) {
        engine->Tick(kDt);
        // A send is noticed by a changed destination, which works only while neighbouring points
        // differ in position.
        if (sent.empty() || agent->destination() != sent.back()) {
            sent.push_back(agent->destination());
            whereWhenSent.push_back(agent->transform().position());
        }
    }
    ASSERT_EQ(sent.size(), 7u);
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i], pointPositions[i % 3]) << i;
    // Each new point is sent only once the previous one is reached.
    for (size_t i = 1; i < sent.size(); ++i)
        EXPECT_LT(glm::distance(whereWhenSent[i], sent[i - 1]), 0.8f) << i;
    // Seven sends from index 0 leave 7 % 3 = 1, the point that would be sent next.
    EXPECT_EQ(patrol->destPoint, 7 % 3);
}

// With an empty list there is no index to wrap: destPoint stays 0, no path is asked for and the
// walker stands still.
TEST_F(PatrolFixture, WithoutPointsTheAgentGetsNoDestination) {
    Build({});
    Vec3 start = agent->transform().position();
    for (int f = 0; f < 60; ++f) engine->Tick(kDt);
    EXPECT_FALSE(agent->hasPath());
    EXPECT_FALSE(agent->pathPending());
    EXPECT_EQ(patrol->destPoint, 0);
    EXPECT_LT(glm::distance(agent->transform().position(), start), 1e-3f);
}

TEST_F(PatrolFixture, OnePointIsSentAgainEveryFrameOnceReached) {
    Build({{-10, 0, 20}});
    int f = 0;
    for (; f < 600 && glm::distance(agent->transform().position(), pointPositions[0]) > 0.3f; ++f) engine->Tick(kDt);
    // Tells an arrival from a loop that ran out of frames.
    ASSERT_LT(f, 600);
    for (int i = 0; i < 3; ++i) engine->Tick(kDt);
    // Update runs after the crowd step: a fresh request is waiting at the end of every frame.
    for (int i = 0; i < 10; ++i) {
        engine->Tick(kDt);
        EXPECT_TRUE(agent->pathPending()) << i;
        EXPECT_EQ(agent->destination(), pointPositions[0]);
        // With a single point the next index is (0 + 1) % 1 = 0, so the same point comes up again
        // each time.
        EXPECT_EQ(patrol->destPoint, 0);
    }
}

TEST_F(PatrolFixture, MovingAPointLaterKeepsTheDestinationAlreadySent) {
    Build({{20, 0, 20}, {-20, 0, -20}});
    engine->Tick(kDt);
    ASSERT_EQ(agent->destination(), pointPositions[0]);
    // Moved 40 m while the walker is under way, so following the point would lead to a clearly
    // different place.
    points[0]->transform().SetPosition({20, 0, -20});
    for (int f = 0; f < 600 && agent->destination() == pointPositions[0]; ++f) engine->Tick(kDt);
    EXPECT_EQ(agent->destination(), pointPositions[1]);
    // It reached where the point was when it was sent, not where it went.
    EXPECT_LT(glm::distance(agent->transform().position(), Vec3(20, 0, 20)), 0.8f);
}

// Point 0 is never reached here. The first send had already moved the index to 1, so switching the
// walker off and on abandons that leg and goes on to point 1.
TEST_F(PatrolFixture, ReactivatedWalkerGoesOnWithTheNextPoint) {
    Build({{-20, 0, -20}, {20, 0, -20}, {20, 0, 20}});
    engine->Tick(kDt);
    ASSERT_EQ(agent->destination(), pointPositions[0]);
    ASSERT_EQ(patrol->destPoint, 1);
    agent->gameObject().SetActive(false);
    engine->Tick(kDt);
    agent->gameObject().SetActive(true);
    for (int i = 0; i < 3; ++i) engine->Tick(kDt);
    EXPECT_EQ(agent->destination(), pointPositions[1]);
    EXPECT_EQ(patrol->destPoint, 2);
}

TEST_F(PatrolFixture, DestroyedPointIsSkippedAndOutOfRangeIndexWraps) {
    Build({{-20, 0, -20}, {20, 0, -20}, {20, 0, 20}});
    engine->Tick(kDt);
    engine->Destroy(points[1]);
    // Lets the destruction take effect. The walker is still far from point 0, so this frame sends
    // nothing by itself.
    engine->Tick(kDt);
    patrol->destPoint = 4;  // as a scene might set it
    // Called directly, so the index rules are tested without walking to a point first.
    patrol->GotoNextpoint();
    // 4 wraps to 1, which is gone: nothing is sent, the index still moves on.
    EXPECT_EQ(agent->destination(), pointPositions[0]);
    EXPECT_EQ(patrol->destPoint, 2);
    patrol->GotoNextpoint();
    // Index 2 is alive, so its position is sent, and (2 + 1) % 3 brings the index back to 0.
    EXPECT_EQ(agent->destination(), pointPositions[2]);
    EXPECT_EQ(patrol->destPoint, 0);
}

}  // namespace
