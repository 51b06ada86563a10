// The orbit camera driven by touches the way the window runtime reports them, and the
// billboards that face the main camera.
#include "platform/core/Statics.h"
#include "platform/render/Components.h"
#include "tests/support/game/GameFixture.h"
#include "vehicle/CameraBillboar.h"
#include "vehicle/CameraOrbitMobil.h"
#include <cmath>

using namespace platform;

namespace {

struct Orbit : testsupport::GameFixture {
    CameraOrbitMobil* cam = nullptr;
    GameObject* target = nullptr;
    const float W = 1280;  // the headless screen width

    void SetUp() override {
        GameFixture::SetUp();
        Quality::SetResolution(1280, 720, false);
        engine->BeginBuild();
        target = engine->CreateObject("Target");
        target->transform().SetPosition({10, 1, 5});
        auto* g = engine->CreateObject("Main Camera");
        g->SetTag("MainCamera");
        g->transform().SetEulerAngles({20, 40, 0});
        g->AddComponent<Camera>();
        cam = g->AddComponent<CameraOrbitMobil>();
        cam->target = target;
        engine->EndBuild();
    }
    void Touch(Vec2 px, TouchPhase phase) {
        engine->input().SetTouches({platform::Touch{1, px, phase}});
        Frames(1);
    }
    // A one-finger swipe from `a` to `b` (pixels) over `frames` frames.
    void Swipe(Vec2 a, Vec2 b, int frames) {
        Touch(a, TouchPhase::Began);
        for (int i = 1; i < frames; ++i) Touch(a + (b - a) * ((float)i / frames), TouchPhase::Moved);
        Touch(b, TouchPhase::Ended);
    }
};

}  // namespace

TEST_F(Orbit, StartsFromItsPoseAndCirclesTheTarget) {
    Frames(1);
    EXPECT_NEAR(cam->rotationXAxis, 20, 1e-3);
    EXPECT_NEAR(cam->rotationYAxis, 40, 1e-3);
    Vec3 off = cam->transform().position() - target->transform().position();
    EXPECT_NEAR(glm::length(off), cam->distance, 1e-4);
    // The camera looks at the target.
    EXPECT_NEAR(glm::dot(glm::normalize(-off), cam->transform().forward()), 1, 1e-5);
}

TEST_F(Orbit, OnlyQuickLongSwipesTurnIt) {
    struct Case {
        const char* what;
        Vec2 from, to;
        int frames;  // at 60 frames a second
        int turns;   // 0 none, 1 yaw, 2 pitch
        float sign;
    };
    const Case cases[] = {
        {"right", {300, 300}, {700, 320}, 10, 1, 1},
        {"left", {700, 300}, {300, 320}, 10, 1, -1},
        {"up", {600, 200}, {610, 600}, 10, 2, 1},
        {"down", {600, 600}, {610, 200}, 10, 2, -1},
        {"equal extents count as vertical", {300, 200}, {600, 500}, 10, 2, 1},
        {"too slow", {300, 300}, {900, 300}, 40, 0, 0},
        {"too short", {300, 300}, {300 + 0.16f * 1280, 300}, 5, 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        cam->velocityX = cam->velocityY = 0;
        Swipe(c.from, c.to, c.frames);
        float vx = cam->velocityX, vy = cam->velocityY;
        if (c.turns == 1) {
            EXPECT_GT(vx * c.sign, 0);
            EXPECT_EQ(vy, 0);
        } else if (c.turns == 2) {
            EXPECT_GT(vy * c.sign, 0);
            EXPECT_EQ(vx, 0);
        } else {
            EXPECT_EQ(vx, 0);
            EXPECT_EQ(vy, 0);
        }
        engine->input().SetTouches({});
        Frames(600);  // the impulse dies away
    }
}

TEST_F(Orbit, TheImpulseScalesWithDistanceAndDiesAway) {
    float impulse[2];
    for (int i = 0; i < 2; ++i) {
        cam->distance = i ? 8.f : 2.f;
        cam->velocityX = 0;
        Swipe({300, 300}, {800, 300}, 6);
        // Measured back to the frame the swipe ended in, before that frame's decay.
        impulse[i] = cam->velocityX / (1 - std::min(1.f, cam->smoothTime * (float)dt));
        engine->input().SetTouches({});
        Frames(1);
    }
    EXPECT_NEAR(impulse[0], cam->xSpeed * 2 * 0.02f, 1e-4);
    EXPECT_NEAR(impulse[1], cam->xSpeed * 8 * 0.02f, 1e-4);
    Frames(600);
    EXPECT_LT(std::fabs(cam->velocityX), 1e-3);
}

TEST_F(Orbit, PitchStaysInItsLimitsAndYawNeverWraps) {
    cam->ySpeed = 200;
    for (int i = 0; i < 12; ++i) Swipe({600, 100}, {600, 600}, 4);
    Frames(10);
    EXPECT_GE(cam->rotationXAxis, -90);
    for (int i = 0; i < 20; ++i) Swipe({600, 600}, {600, 100}, 4);
    for (int i = 0; i < 60; ++i) {
        Frames(1);
        EXPECT_LE(cam->rotationXAxis, 90);
    }
    EXPECT_FLOAT_EQ(cam->rotationXAxis, 90);
    cam->velocityY = 0;
    cam->xSpeedAuto = 60;
    engine->input().SetTouches({});
    Frames(60 * 20);
    EXPECT_GT(cam->rotationYAxis, 400);  // past a full turn, not wrapped
}

TEST_F(Orbit, AutoDriftSettlesAtASteadyRate) {
    cam->xSpeedAuto = 3;
    Frames(60 * 10);
    float before = cam->rotationYAxis, v = cam->velocityX;
    Frames(60);
    EXPECT_NEAR(cam->velocityX, v, 1e-4);
    // Each frame turns by the impulse before its decay.
    EXPECT_NEAR(cam->rotationYAxis - before, 60 * (v + 3 * (float)dt), 1e-2);
    // Steady where the decay takes what the drift adds: v = a dt (1 - k dt) / (k dt).
    float kdt = cam->smoothTime * (float)dt;
    EXPECT_NEAR(v, 3 * (float)dt * (1 - kdt) / kdt, 1e-4);
}

TEST_F(Orbit, OnlyTheFirstFingerCounts) {
    auto both = [&](Vec2 first, TouchPhase p1, Vec2 second, TouchPhase p2) {
        engine->input().SetTouches({platform::Touch{1, first, p1}, platform::Touch{2, second, p2}});
        Frames(1);
    };
    // The second finger's swipe ends while the first rests: nothing.
    both({100, 100}, TouchPhase::Began, {300, 300}, TouchPhase::Began);
    both({100, 100}, TouchPhase::Stationary, {900, 300}, TouchPhase::Ended);
    EXPECT_EQ(cam->velocityX, 0);
    // The second finger beginning does not move the first one's start.
    both({100, 100}, TouchPhase::Stationary, {600, 300}, TouchPhase::Began);
    EXPECT_FLOAT_EQ(cam->startPos.x, 100 / W);
    both({700, 100}, TouchPhase::Ended, {600, 300}, TouchPhase::Stationary);
    EXPECT_GT(cam->velocityX, 0);
}

TEST_F(Orbit, BillboardsFaceTheWayTheCameraFaces) {
    engine->BeginBuild();
    auto* board = engine->CreateObject("Papan");
    board->transform().SetPosition({3, 2, 1});
    auto* bb = board->AddComponent<CameraBillboar>();
    engine->EndBuild();
    cam->xSpeedAuto = 30;
    for (int i = 0; i < 5; ++i) {
        Frames(20);
        EXPECT_NEAR(glm::dot(board->transform().forward(), cam->transform().forward()), 1, 1e-5);
        EXPECT_NEAR(glm::dot(board->transform().up(), cam->transform().up()), 1, 1e-4);
    }
    // Without a main camera it stays as it is.
    engine->Destroy(&cam->gameObject());
    Frames(1);
    Quat q = board->transform().rotation();
    Frames(5);
    EXPECT_FALSE(bb->m_Camera);
    EXPECT_EQ(board->transform().rotation(), q);
}
