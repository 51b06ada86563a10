// The gearbox the game puts on the car controller, driven by its keys in a real world scene.
#include "platform/input/TouchControls.h"
#include "tests/vehicle/CarFixture.h"
#include "vehicle/DrivingKeys.h"

using namespace platform;

using Gearbox = CarFixture;

TEST_F(Gearbox, FreshCarDoesNotMoveUntilAGearKey) {
    EnterWorld();
    EXPECT_EQ(controller().maxSpeedForward, 0);
    EXPECT_EQ(controller().maxDriveForce, 0);
    Axis("Vertical", 1);
    Frames(120);
    EXPECT_LT(std::abs(speed()), 0.3f);
    Key("Q");
    Frames(300);
    EXPECT_NEAR(speed(), 5, 0.8f);  // gear 1 holds about its limit
    EXPECT_EQ(gear(), 1);
    Key("N");
    Frames(1);
    EXPECT_EQ(controller().maxSpeedForward, 0);
    EXPECT_EQ(controller().maxDriveForce, 0);
    EXPECT_EQ(gear(), 0);
}

TEST_F(Gearbox, EachKeyWritesItsRowFromStandstill) {
    struct Row {
        const char* key;
        int car;
        float limit, force;
        int index;
    } rows[] = {
        {"U", 0, 5, 3000, 6},  {"N", 0, 0, 0, 0},     {"Q", 0, 5, 3500, 1},  {"W", 0, 10, 3000, 2},
        {"E", 0, 18, 100, 3},  {"R", 0, 25, 100, 4},  {"T", 0, 30, 100, 5},  // high gears barely pull at walking pace
        {"Z", 0, 25, 3500, 1}, {"Z", 1, 25, 3500, 1}, {"Z", 2, 40, 4000, 1}, {"Z", 3, 45, 5000, 1},
    };
    EnterWorld();
    for (auto& r : rows) {
        SCOPED_TRACE(std::string(r.key) + " car " + std::to_string(r.car));
        engine->prefs().SetInt("PilihMobil", r.car);
        Key(r.key);
        Frames(1);
        EXPECT_EQ(controller().maxSpeedForward, r.limit);
        EXPECT_EQ(controller().maxDriveForce, r.force);
        EXPECT_EQ(gear(), r.index);
    }
}

TEST_F(Gearbox, LaterKeyInTheOrderWinsWithinOneFrame) {
    EnterWorld();
    Run("key T\nkey Q\nframes 1");
    EXPECT_EQ(gear(), 5);
    Run("key Z\nkey U\nframes 1");
    EXPECT_EQ(gear(), 1);
}

TEST_F(Gearbox, LowSpeedForceStaysUntilTheNextGearKey) {
    EnterWorld();
    Key("E");
    Frames(1);
    EXPECT_EQ(controller().maxDriveForce, 100);
    // Pushed past walking pace, the third gear still pulls with 100 N only.
    auto* rb = car->GetComponent<Rigidbody>();
    rb->SetVelocity(car->transform().forward() * 12.f);
    Frames(2);
    ASSERT_GT(speed(), 5);
    EXPECT_EQ(controller().maxDriveForce, 100);
    Key("E");
    Frames(1);
    EXPECT_EQ(controller().maxDriveForce, 2500);
}

TEST_F(Gearbox, IndicatorPaintsTheGear) {
    EnterWorld();
    auto* cg = CheckGear::instan.get();
    auto lamp = [&](int i) { return cg->gigi[i]->color; };
    Frames(2);  // painted in the frame after the key at the latest
    EXPECT_EQ(lamp(0), cg->green);
    Key("Q");
    Frames(2);  // painted in the frame after the key at the latest
    EXPECT_EQ(lamp(1), cg->red);
    EXPECT_EQ(lamp(7), cg->red);
    EXPECT_EQ(lamp(0), cg->white);
    Key("W");
    Frames(2);  // painted in the frame after the key at the latest
    EXPECT_EQ(lamp(2), cg->red);
    EXPECT_EQ(lamp(1), cg->white);
    EXPECT_EQ(lamp(7), cg->red);  // stays red through the forward gears
    EXPECT_TRUE(cg->drive->activeSelf());
    Key("U");
    Frames(2);  // painted in the frame after the key at the latest
    EXPECT_EQ(lamp(6), cg->red);
    EXPECT_EQ(lamp(7), cg->white);
    EXPECT_FALSE(cg->drive->activeSelf());
    EXPECT_TRUE(cg->reverse->activeSelf());
    EXPECT_EQ(controller().maxSpeedForward, 5);
}

TEST_F(Gearbox, BrakePedalFromStandstillDrivesBackwardsWithTheLampDark) {
    EnterWorld();
    Key("Q");
    Axis("Vertical", -1);
    Frames(120);
    EXPECT_LT(speed(), -0.5f);
    EXPECT_EQ(input().Throttle, -1);
    EXPECT_EQ(input().Brake, 0);
    EXPECT_FALSE(input().m_brakeOn);
    EXPECT_FALSE(Lit("LampBrake"));
    // Rolling backwards, the throttle pedal brakes and the lamp lights.
    Axis("Vertical", 0.6f);
    Frames(2);
    EXPECT_EQ(input().Throttle, 0);
    EXPECT_FLOAT_EQ(input().Brake, 0.6f);
    EXPECT_TRUE(Lit("LampBrake"));
}

TEST_F(Gearbox, HandbrakeAloneLightsTheBrakeLamp) {
    EnterWorld();
    Axis("Jump", 1);
    Frames(2);
    EXPECT_TRUE(input().m_brakeOn);
    EXPECT_TRUE(Lit("LampBrake"));
    Axis("Jump", 0);
    Frames(2);
    EXPECT_FALSE(Lit("LampBrake"));
}

TEST_F(Gearbox, ForwardCarBrakesInsteadOfReversing) {
    EnterWorld();
    Key("W");
    Axis("Vertical", 1);
    Frames(180);
    ASSERT_GT(speed(), 3);
    Axis("Vertical", -1);
    Frames(2);
    EXPECT_EQ(input().Brake, 1);
    EXPECT_EQ(input().Throttle, 0);
}

TEST_F(Gearbox, NotControllableCarKeepsItsStoredInputsAndDefersReset) {
    EnterWorld();
    auto& in = input();
    in.IsControlable = false;
    // A replica is cleared every physics step only on its own view; force the flag off by
    // disabling the replication component for this check.
    car->GetComponent<VehicleNetwork>()->SetEnabled(false);
    Axis("Vertical", 1);
    Key("Return");
    Frames(3);
    EXPECT_EQ(in.Throttle, 0);
    EXPECT_TRUE(in.m_doReset);
    in.IsControlable = true;
    Frames(1);
    EXPECT_FALSE(in.m_doReset);
}

// A new player presses GAS and nothing moves: the screen says which key to press, and the
// touch layout on a fresh install is the automatic one (N, D, R).
TEST_F(Gearbox, ThrottleThatCannotPullAwayShowsTheGearHint) {
    EnterWorld();
    auto hinted = [&] { return Find("Canvas/PanelHintGigi")->activeInHierarchy(); };
    auto* panel = Find("Canvas/TouchControls")->GetComponent<TouchControlsPanel>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->automatic) << "a fresh install drives with the automatic keys";
    EXPECT_FALSE(hinted());
    Frames(30);
    EXPECT_FALSE(hinted()) << "no hint before the throttle is pressed";

    Axis("Vertical", 1);
    Frames(2);
    ASSERT_TRUE(hinted()) << "throttle in neutral";
    EXPECT_NE(Find("Canvas/PanelHintGigi/TextHintGigi")->GetComponent<Text>()->text.find("D"), std::string::npos);
    EXPECT_EQ(panel->flashKey, KeyCode::Z) << "the D key flashes";

    // In drive the car pulls away; the hint goes once its time is up.
    Key("Z");
    Frames(200);
    EXPECT_GT(speed(), 3);
    EXPECT_FALSE(hinted());
    EXPECT_EQ(panel->flashKey, KeyCode::None);

    // A high gear from standstill: 100 N cannot pull away, and the hint names gear 1.
    Axis("Vertical", 0);
    Run("place #PlayerMain at #PlayerMain");
    Frames(60);
    Key("E");
    Axis("Vertical", 1);
    Frames(2);
    ASSERT_TRUE(hinted()) << "gear 3 at standstill";
    EXPECT_EQ(panel->flashKey, KeyCode::Q);
}

TEST(GearHint, SaysWhatToPressOnlyWhenTheCarCannotPullAway) {
    struct Case {
        int index;
        float force, speed;
        bool automatic, hint;
    } cases[] = {
        {0, 0, 0, true, true},     {0, 0, 0, false, true},   {1, 3500, 0, true, false}, {2, 3000, 0, false, false},
        {3, 100, 0, false, true},  {5, 100, 1, false, true}, {4, 3000, 0, false, false},  // the force comes back with a key
        {3, 100, 8, false, false}, {6, 3000, 0, false, false},
    };
    for (auto& c : cases) {
        std::string h = DrivingKeys::HintFor(c.index, c.force, c.speed, c.automatic);
        EXPECT_EQ(!h.empty(), c.hint) << "gear " << c.index << " force " << c.force << " speed " << c.speed;
    }
}
