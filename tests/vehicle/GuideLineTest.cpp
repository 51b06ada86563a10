// The guide line from the player's car to the goal of the mode being played.
#include "ai/AIEscort.h"
#include "ai/CarAIHealth.h"
#include "missions/TitikPatroliManager.h"
#include "platform/render/Components.h"
#include "tests/vehicle/CarFixture.h"

using namespace platform;

namespace {

// Reads the LineRenderer on the player's car, where point 0 is the car's end and point 1 the
// goal's end.
struct GuideLine : CarFixture {
    LineRenderer& line() { return *car->GetComponent<LineRenderer>(); }
    // A fleeing goal moves on after the physics step that drew the line.
    void ExpectPointsAt(GameObject* goal, float tol = 0.01f) {
        ASSERT_NE(goal, nullptr);
        EXPECT_LT(glm::length(line().GetPosition(1) - goal->transform().position()), tol);
        // `tol` loosens only the goal's end; the car's end keeps a fixed allowance of 0.5.
        EXPECT_LT(glm::length(line().GetPosition(0) - car->transform().position()), 0.5f);
    }
};

}  // namespace

TEST_F(GuideLine, PatrolPointsAtTheShownCheckpoint) {
    // The mode goes in before EnterWorld, because that call loads the scene and runs 90 frames.
    engine->prefs().SetString("Mode", "ModePatroli");
    engine->prefs().SetInt("JalurPatroli", 1);
    EnterWorld("Kota 2");
    ASSERT_TRUE(TitikPatroliManager::instan);
    ExpectPointsAt(TitikPatroliManager::instan->target.get());
}

TEST_F(GuideLine, ChasePointsAtTheChaseTarget) {
    engine->prefs().SetString("Mode", "ModeChase");
    EnterWorld("Kota 1");
    ASSERT_TRUE(CarAIHealth::instan);
    ExpectPointsAt(CarAIHealth::instan->target.get(), 0.5f);
}

TEST_F(GuideLine, EscortDrawsNothingUntilThePlayerReachesTheStart) {
    engine->prefs().SetString("Mode", "ModeEscort");
    EnterWorld("Kota 1");
    ASSERT_TRUE(AIEscort::instan);
    EXPECT_FALSE(AIEscort::instan->isReady);
    // With nothing drawn, both ends sit exactly at the origin, so no tolerance is needed.
    EXPECT_EQ(line().GetPosition(0), Vec3(0));
    EXPECT_EQ(line().GetPosition(1), Vec3(0));
    // Ten frames at the start point are enough to set `isReady`; from then on the goal is the
    // patrol manager's target.
    Run("place #PlayerMain at TitikMulaiEscort\nframes 10");
    ASSERT_TRUE(AIEscort::instan->isReady);
    ASSERT_TRUE(TitikPatroliManager::instan);
    ExpectPointsAt(TitikPatroliManager::instan->target.get());
}
