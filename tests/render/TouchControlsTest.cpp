/*
 * Feeds key and pointer events to TouchControls and checks what the game then reads from Input:
 * axes, keys and touches. A test sends its events, runs a frame and only then asserts, since the
 * events take effect through Flush and Tick. Tests that press on-screen controls add a panel first
 * and aim at the rectangles its layout produced. The raw pointers kept by the fixture belong to
 * the current engine and go stale when it is replaced.
 */
#include "platform/input/TouchControls.h"
#include "platform/ui/UI.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"
#include <gtest/gtest.h>

using namespace platform;

namespace {

struct TouchTest : ::testing::Test {
    testsupport::TempDir dir;
    // Declared after dir, so it is destroyed first and the engine never outlives its directory.
    std::unique_ptr<Engine> engine;
    TouchControls* touch = nullptr;
    TouchControlsPanel* panel = nullptr;
    void SetUp() override {
        engine = testsupport::MakeTestEngine(dir);
        touch = engine->SetService(std::make_unique<TouchControls>(*engine));
        touch->SetWindowHeight(720);
    }
    void AddPanel(bool wheel, bool automatic) {
        auto* go = engine->CreateObject("Controls");
        panel = go->AddComponent<TouchControlsPanel>();
        // Both flags are set before Layout because they decide which controls exist: a wheel or
        // two steering buttons, D/R/N or numbered gears.
        panel->steeringWheel = wheel;
        panel->automatic = automatic;
        panel->Layout({0, 0}, {1280, 720}, 1);  // as the UI renderer does each frame
    }
    // What the window runtime does once per frame.
    void Frame() {
        // Flush comes before Tick so that events sent since the last frame are readable from Input
        // as soon as Frame() returns.
        touch->Flush();
        engine->Tick(1.0 / 60);
    }
    // Gives the midpoint of a laid-out control. A missing name fails the test without stopping it,
    // and the point falls back to Vec2(-1) instead of reading through null.
    Vec2 Centre(const std::string& name) {
        auto* c = panel->Find(name);
        EXPECT_NE(c, nullptr) << name;
        return c ? (c->min + c->max) * 0.5f : Vec2(-1);
    }
    Input& in() { return engine->input(); }
};

}  // namespace

TEST_F(TouchTest, KeyboardDrivesAxesAndKeys) {
    struct Case {
        KeyCode key;
        const char* axis;
        float value;
    } cases[] = {{KeyCode::RightArrow, "Horizontal", 1}, {KeyCode::LeftArrow, "Horizontal", -1}, {KeyCode::UpArrow, "Vertical", 1},
                 {KeyCode::DownArrow, "Vertical", -1},   {KeyCode::Space, "Jump", 1}};
    for (auto& c : cases) {
        touch->KeyEvent(c.key, true);
        Frame();
        // Exact comparison holds because a key moves its axis to the full value within one frame,
        // without a ramp.
        EXPECT_EQ(in().GetAxis(c.axis), c.value) << c.axis;
        touch->KeyEvent(c.key, false);
        Frame();
        EXPECT_EQ(in().GetAxis(c.axis), 0) << c.axis;
    }
    // Both arrows cancel out.
    touch->KeyEvent(KeyCode::LeftArrow, true);
    // Left gives -1 and right gives +1, so the sum is 0; neither the later nor the earlier key
    // wins.
    touch->KeyEvent(KeyCode::RightArrow, true);
    Frame();
    EXPECT_EQ(in().GetAxis("Horizontal"), 0);
}

TEST_F(TouchTest, KeyIsDownOnItsFirstFrameAndHeldAfter) {
    touch->KeyEvent(KeyCode::L, true);
    Frame();
    EXPECT_TRUE(in().GetKeyDown(KeyCode::L));
    // Auto-repeat does not press again.
    touch->KeyEvent(KeyCode::L, true, true);
    Frame();
    EXPECT_FALSE(in().GetKeyDown(KeyCode::L));
    EXPECT_TRUE(in().GetKey(KeyCode::L));
    touch->KeyEvent(KeyCode::L, false);
    Frame();
    EXPECT_FALSE(in().GetKey(KeyCode::L));
}

TEST_F(TouchTest, AxisSetElsewhereHoldsUntilTheControlsChange) {
    // The value is written straight to Input. Two idle frames follow to show that controls at rest
    // do not overwrite it with 0.
    in().SetAxis("Vertical", 0.5f);
    Frame();
    Frame();
    EXPECT_EQ(in().GetAxis("Vertical"), 0.5f);
    touch->KeyEvent(KeyCode::UpArrow, true);
    Frame();
    EXPECT_EQ(in().GetAxis("Vertical"), 1);
}

TEST_F(TouchTest, PedalsHandbrakeAndButtons) {
    // The wheel is off here because SteerLeft and SteerRight exist only in its place.
    AddPanel(false, true);
    struct Case {
        const char* control;
        const char* axis;
        float value;
    } axes[] = {{"Gas", "Vertical", 1}, {"Brake", "Vertical", -1}, {"Handbrake", "Jump", 1},
                {"SteerLeft", "Horizontal", -1}, {"SteerRight", "Horizontal", 1}};
    for (auto& c : axes) {
        touch->PointerDown(1, Centre(c.control));
        Frame();
        EXPECT_EQ(in().GetAxis(c.axis), c.value) << c.control;
        touch->PointerUp(1, Centre(c.control));
        Frame();
        EXPECT_EQ(in().GetAxis(c.axis), 0) << c.control;
    }
    // Two fingers at once: steering and gas.
    touch->PointerDown(1, Centre("SteerRight"));
    // A second pointer id keeps the fingers apart, so each holds its own control.
    touch->PointerDown(2, Centre("Gas"));
    Frame();
    EXPECT_EQ(in().GetAxis("Horizontal"), 1);
    EXPECT_EQ(in().GetAxis("Vertical"), 1);
    // The touch released at the end of the loop was reported as ended in that frame and is gone by
    // now, leaving just the two new ones.
    EXPECT_EQ(in().touchCount(), 2);
}

TEST_F(TouchTest, GearAndLightButtonsSendTheirKeysOncePerPress) {
    struct Case {
        bool automatic;
        const char* control;
        KeyCode key;
    } cases[] = {{true, "GearD", KeyCode::Z},      {true, "GearR", KeyCode::U},  {true, "GearN", KeyCode::N},
                 {false, "Gear1", KeyCode::Q},     {false, "Gear3", KeyCode::E}, {false, "Gear5", KeyCode::T},
                 {false, "SignalLeft", KeyCode::L}, {false, "SignalRight", KeyCode::Y}, {false, "Siren", KeyCode::O},
                 {false, "Horn", KeyCode::M},       {false, "Reset", KeyCode::Return}};
    for (auto& c : cases) {
        // Each case gets a fresh engine so no key state carries over. This leaves panel pointing
        // into the old engine until AddPanel sets it again, so the two calls must stay in this
        // order.
        SetUp();
        AddPanel(true, c.automatic);
        touch->PointerDown(0, Centre(c.control));
        Frame();
        EXPECT_TRUE(in().GetKeyDown(c.key)) << c.control;
        // No new event is sent: a finger resting on the button keeps the key held but must not
        // press it again.
        Frame();
        EXPECT_FALSE(in().GetKeyDown(c.key)) << c.control;
        EXPECT_TRUE(in().GetKey(c.key)) << c.control;
        touch->PointerUp(0, Centre(c.control));
        Frame();
        EXPECT_FALSE(in().GetKey(c.key)) << c.control;
    }
}

TEST_F(TouchTest, WheelTurnsWithTheFingerAndSpringsBack) {
    AddPanel(true, false);
    auto* w = panel->Find("Wheel");
    Vec2 c = (w->min + w->max) * 0.5f;
    // 0.4 of the width is 80% of the wheel's radius, so the four points used below lie well inside
    // it.
    float r = (w->max.x - w->min.x) * 0.4f;
    touch->PointerDown(3, {c.x, c.y - r});  // top of the wheel
    Frame();
    EXPECT_EQ(in().GetAxis("Horizontal"), 0);
    // A quarter turn clockwise steers right, by 90 of the wheel's degrees.
    touch->PointerMove(3, {c.x + r, c.y});
    Frame();
    // The axis is the turned angle divided by the wheel's limit; the tolerance absorbs rounding in
    // the angle.
    EXPECT_NEAR(in().GetAxis("Horizontal"), 90 / panel->wheelMaxAngle, 1e-3);
    // The other way, and past the stop.
    touch->PointerMove(3, {c.x, c.y + r});
    // The finger goes on in quarter turns with a frame after each, 270 degrees in all. The turn
    // has to add up across moves, since the left side taken alone would read as 90 degrees the
    // other way. The axis stops at 1.
    Frame();
    touch->PointerMove(3, {c.x - r, c.y});
    Frame();
    EXPECT_NEAR(in().GetAxis("Horizontal"), 1, 1e-3);
    touch->PointerUp(3, {c.x - r, c.y});
    // Thirty frames are half a second, enough for the released wheel to come to rest at exactly 0.
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_EQ(in().GetAxis("Horizontal"), 0);
}

TEST_F(TouchTest, TouchesReportTheirPhasesWithABottomLeftOrigin) {
    touch->PointerDown(4, {100, 20});
    Frame();
    ASSERT_EQ(in().touchCount(), 1);
    EXPECT_EQ(in().touches()[0].phase, TouchPhase::Began);
    // Pointer events count y from the top and touches count it from the bottom: 720 - 20 = 700.
    EXPECT_EQ(in().touches()[0].position, Vec2(100, 700));
    Frame();
    EXPECT_EQ(in().touches()[0].phase, TouchPhase::Stationary);
    touch->PointerMove(4, {120, 20});
    Frame();
    EXPECT_EQ(in().touches()[0].phase, TouchPhase::Moved);
    touch->PointerUp(4, {120, 20});
    Frame();
    // A released touch stays in the list for one more frame so that the game can see it end. The
    // count is asserted because indexing an empty list would be invalid.
    ASSERT_EQ(in().touchCount(), 1);
    EXPECT_EQ(in().touches()[0].phase, TouchPhase::Ended);
    Frame();
    EXPECT_EQ(in().touchCount(), 0);
}
