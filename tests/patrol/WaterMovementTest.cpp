// The water surface: transparency and tiling on start, then the texture sliding diagonally
// back and forth.
#include "platform/core/Statics.h"
#include "platform/render/Components.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"
#include "tests/support/game/GameFixture.h"
#include "vehicle/WaterMovement.h"
#include <gtest/gtest.h>

using namespace platform;

namespace {

// The test shares one material with the renderer, so what the component writes can be read
// straight from mat, even after the water object is gone. The engine is declared after the folder
// and so is destroyed before it.
struct Water : ::testing::Test {
    testsupport::TempDir dir;
    std::unique_ptr<Engine> engine;
    std::shared_ptr<Material> mat = std::make_shared<Material>();
    WaterMovement* water = nullptr;

    void SetUp() override {
        engine = testsupport::MakeTestEngine(dir);
        // Alpha starts at 1 and the three colour channels differ, so a changed opacity or a
        // mixed-up channel shows.
        mat->color = {0.2f, 0.4f, 0.7f, 1};
        auto* g = engine->CreateObject("Water");
        g->AddComponent<MeshRenderer>()->material = mat;
        water = AddWaterMovement(g);
    }
    // Runs whole frames until the game clock reaches `t`.
    void RunUntil(double t, double dt = 1.0 / 60) {
        while (engine->time().time + dt / 2 < t) engine->Tick(dt);
    }
};

}  // namespace

TEST_F(Water, StartSetsOpacityAndTilingKeepingTheColour) {
    ASSERT_NE(water, nullptr);
    // The material is already taken over when the component is added, before the first frame runs.
    EXPECT_EQ(water->waterMat, mat);
    engine->Tick(1.0 / 60);
    EXPECT_FLOAT_EQ(mat->color.a, 0.5f);
    EXPECT_FLOAT_EQ(mat->color.r, 0.2f);
    EXPECT_FLOAT_EQ(mat->color.g, 0.4f);
    EXPECT_FLOAT_EQ(mat->color.b, 0.7f);
    EXPECT_FLOAT_EQ(mat->mainTextureScale.x, 3);
    EXPECT_FLOAT_EQ(mat->mainTextureScale.y, 3);
}

TEST_F(Water, SceneValuesAreUsedInsteadOfTheDefaults) {
    // Set before the first frame, so the start code already sees these values.
    water->alpha = 0.8f;
    water->waveScale = 5;
    water->speed = 2;
    RunUntil(10);
    EXPECT_FLOAT_EQ(mat->color.a, 0.8f);
    EXPECT_FLOAT_EQ(mat->mainTextureScale.x, 5);
    // The clock times speed gives 20, and the factor 0.15 turns that into an offset of 3. One
    // frame moves it by 0.005, so the tolerance covers a clock that is a frame off.
    EXPECT_NEAR(water->moveWater, 20 * 0.15f, 0.01f);  // 10 s at speed 2
}

// The offset is 0.15 times a value that runs from 0 to 100 and back. At 1 s that is 0.7 * 0.15 =
// 0.105; at 1.5 * up the raw value 150 folds back to 50, giving 7.5.
TEST_F(Water, OffsetPingPongsDiagonallyBetween0And15) {
    // Default speed 0.7: 0 -> 15 in 100/0.7 s, back to 0 in as long.
    const double up = 100 / 0.7;
    const struct {
        double t;
        float offset;
    } cases[] = {{1, 0.105f}, {up / 2, 7.5f}, {up, 15}, {up * 1.5, 7.5f}, {up * 2, 0}, {up * 2.5, 7.5f}, {up * 3, 15}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.t);
        // The clock carries on from case to case and cannot go back, so the times in the table
        // must rise.
        RunUntil(c.t);
        EXPECT_NEAR(water->moveWater, c.offset, 0.02f);
        EXPECT_FLOAT_EQ(mat->mainTextureOffset.x, water->moveWater);
        EXPECT_FLOAT_EQ(mat->mainTextureOffset.y, water->moveWater);
    }
}

TEST_F(Water, OffsetFollowsTheClockEveryFrame) {
    // At 3 s the offset is far from its first turn at about 143 s, so it must grow with every
    // frame checked below.
    RunUntil(3);
    float last = water->moveWater;
    for (int i = 0; i < 10; ++i) {
        engine->Tick(1.0 / 60);
        EXPECT_GT(water->moveWater, last);
        EXPECT_NEAR(water->moveWater, WaterMovement::OffsetAt(engine->time().time, 0.7f), 1e-4f);
        last = water->moveWater;
    }
}

TEST_F(Water, StopsWithItsObject) {
    RunUntil(2);
    Destroy(&water->gameObject());
    // One frame lets the destruction take effect before the offset is noted; the later time must
    // then leave it unchanged.
    engine->Tick(1.0 / 60);
    Vec2 at = mat->mainTextureOffset;
    RunUntil(6);
    EXPECT_EQ(mat->mainTextureOffset, at);
    // The routine that slides the texture has to end with its object, not merely stop having a
    // visible effect.
    EXPECT_EQ(engine->runningRoutines(), 0u);
}

TEST(WaterMovementHelper, NullObjectIsIgnored) { EXPECT_EQ(AddWaterMovement(nullptr), nullptr); }

using WaterOnMap = testsupport::GameFixture;

TEST_F(WaterOnMap, VillageLakeSlides) {
    LoadScene("Kota 1");
    auto* g = engine->FindPath("Map/Water");
    ASSERT_NE(g, nullptr);
    auto* wm = g->GetComponent<WaterMovement>();
    if (!wm) wm = AddWaterMovement(g);  // the world scene may not add it itself yet
    ASSERT_NE(wm, nullptr);
    auto mat = g->GetComponent<MeshRenderer>()->material;
    ASSERT_EQ(wm->waterMat, mat);
    Frames(120);
    EXPECT_FLOAT_EQ(mat->color.a, 0.5f);
    EXPECT_FLOAT_EQ(mat->mainTextureScale.x, 3);
    // Only the sign is checked here, as the exact course of the offset is covered with a
    // controlled clock above.
    EXPECT_GT(mat->mainTextureOffset.x, 0);
    EXPECT_EQ(mat->mainTextureOffset.x, mat->mainTextureOffset.y);
}
