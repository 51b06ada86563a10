/*
 * Drives a traffic car, and the sector that slows it, through a small simulated world and checks
 * the speed figure, torques, steering and waypoint index it ends up with. Most tests lay a
 * waypoint loop, build the car and tick one frame so that it has woken and taken its path. From
 * there they either let the engine run for seconds and watch the car, or set its fields and call
 * Sensors, Move or a sector's trigger handler by hand, so that one step can be judged with no
 * frame in between. Wheel torques are the shared state: Sensors, Move and the sector all write
 * them.
 */
#include "ai/AIBrakeSector.h"
#include "tests/aidriver/DriverFixture.h"
#include <set>

using namespace platform;

namespace platform {
// A wheel's spin set without driving it, so the speed figure can be read at exact rpms.
struct WheelSpinForTests {
    // Both users read the figure with no Tick after this call, so the simulation gets no chance to
    // replace the rpm.
    static void Set(WheelCollider& w, float rpm) { w.rpm_ = rpm; }
};
}  // namespace platform

namespace {

// Points start at one step, not at the origin where the car stands: Straight(500) gives ten, at z
// = 50, 100 up to 500. A length below the step gives none, which MakeLoop cannot take since it
// reads the first point.
std::vector<Vec3> Straight(float length, float step = 50) {
    std::vector<Vec3> pts;
    for (float z = step; z <= length; z += step) pts.push_back({0, 0, z});
    return pts;
}

}  // namespace

TEST(SpeedFigure, FactorSixHalvesToEven) {
    testsupport::TempDir dir;
    EngineConfig cfg;
    cfg.dataDir = dir.str();
    Engine e(cfg);
    e.log().echo = false;
    auto* w = e.CreateObject("Wheel")->AddComponent<WheelCollider>();
    w->radius = 0.5f;
    // radius 0.5: the figure is 0.18 × rpm, so these rpms land exactly on halves.
    const struct {
        // The halves go to the even neighbour: 25 rpm gives 4.5 and so 4, 75 gives 13.5 and so 14,
        // and -25 gives -4.5 and so -4. At 30 rpm the figure is 5.4, which rounds to 5 in the
        // ordinary way.
        float rpm, figure;
    } cases[] = {{25, 4}, {75, 14}, {-25, -4}, {100, 18}, {0, 0}, {30, 5}};
    for (auto c : cases) {
        WheelSpinForTests::Set(*w, c.rpm);
        EXPECT_EQ(SpeedFigure(w), c.figure) << "rpm " << c.rpm;
    }
}

TEST_F(DriverFixture, OpenRoadCruisesUpToTheIdleLimitOnItsPath) {
    MakeLoop(Straight(1500));
    MakeCar();
    // A brake value that is not zero, so that reading zero after the frame proves the driver
    // released it.
    ai->wheelRL->brakeTorque = ai->wheelRR->brakeTorque = 77;
    Frames(1);
    EXPECT_EQ(ai->flag, 0);
    EXPECT_EQ(ai->wheelRL->brakeTorque, 0) << "the front centre ray lets go of the brakes on an open road";
    EXPECT_EQ(ai->wheelRL->motorTorque, ai->maxTorque);
    EXPECT_EQ(ai->topSpeed(), ai->topspeedidle);
    std::vector<float> late;
    float top = 0;
    // The first 30 seconds are for getting up to speed; the last 10 are sampled, which gives 600
    // figures.
    for (int f = 0; f < 40 * 60; ++f) {
        engine->Tick(kDt);
        ASSERT_EQ(ai->flag, 0) << "frame " << f;
        if (f >= 30 * 60) {
            late.push_back(ai->currentSpeed);
            // The figure of the body's own speed: 6 × 60 × 60 / 1000 / 2π per m/s.
            top = std::max(top, glm::length(body().velocity()) * 21.6f / 6.2831853f);
        }
    }
    // Held at the limit: the figure hovers on it (a wheel's momentary spin aside).
    std::sort(late.begin(), late.end());
    // Sorted, entry 300 is the median and entry 60 the lowest tenth. Short spikes or dips of the
    // wheel's spin therefore cannot fail the test, while a car that lingers below the limit does.
    EXPECT_NEAR(late[late.size() / 2], ai->topspeedidle, 2);
    EXPECT_GE(late[late.size() / 10], ai->topspeedidle - 3);
    // Taken from the body rather than the wheel. One m/s is about 3.44 on the figure, so a limit
    // of 60 means some 17.5 m/s.
    EXPECT_LE(top, ai->topspeedidle + 3);
    EXPECT_NEAR(car->transform().position().x, 0, 1.0) << "it keeps to the line of its waypoints";
    // Waypoint i lies at z = 50 × (i + 1), so the index has moved on from waypoint 3 at z = 200.
    EXPECT_GT(ai->currentPathObj, 3);
}

TEST_F(DriverFixture, OverTheLimitBrakesAndInSectorLeavesTorquesAlone) {
    MakeLoop(Straight(500));
    MakeCar();
    Frames(1);  // cruising: the limit is topspeedidle
    struct Case {
        bool inSector;
        float rpm;  // radius 0.35: figure = 0.126 × rpm
        float motor, brake;
    };
    const Case cases[] = {
        {false, 1000, 0, ai->decellarationSpeed},  // 126 > 60
        {false, 100, ai->maxTorque, 0},            // 13 <= 60
        {true, 1000, 11, 22},                      // untouched
        {true, 100, 11, 22},
    };
    for (const auto& c : cases) {
        ai->inSector = c.inSector;
        for (auto* w : {ai->wheelRL.get(), ai->wheelRR.get()}) {
            // Loaded afresh before each Move, so the sector rows pass only if Move leaves both
            // torques as they were, and the other rows only if it writes both.
            w->motorTorque = 11;
            w->brakeTorque = 22;
        }
        // Only the left rear wheel gets the rpm, yet the torques are checked on the right one: the
        // left wheel's speed decides for both.
        WheelSpinForTests::Set(*ai->wheelRL.get(), c.rpm);
        ai->Move();
        // The expected figure rounds the same way: 1000 rpm gives 126 and 100 rpm gives 12.6, so
        // 13.
        EXPECT_EQ(ai->currentSpeed, std::nearbyint(0.35f * 6 * c.rpm * 60 / 1000));
        EXPECT_EQ(ai->wheelRR->motorTorque, c.motor) << "inSector " << c.inSector << " rpm " << c.rpm;
        EXPECT_EQ(ai->wheelRR->brakeTorque, c.brake) << "inSector " << c.inSector << " rpm " << c.rpm;
    }
}

// Obstacles ahead: which rays see them and which way the car steers round.
TEST_F(DriverFixture, ObstacleAheadBrakesAndTheCentreRecheckPicksTheSide) {
    MakeLoop(Straight(500));
    MakeCar();
    Frames(1);
    ai->avoidSpeed = 10;
    const struct {
        float width;
        // At yaw 30 the face towards the car has the normal (-sin 30, 0, -cos 30), so its x is
        // -0.5; at yaw -30 it is +0.5.
        float yaw;  // a turned face: its normal's x decides the side
        // Counts the forward rays that hit: one for the centre alone, three when the wall is wide
        // enough for both straight rays too.
        int flag;
        float steer;
    } cases[] = {
        {0.4f, 30, 1, -10},   // only the centre ray; normal x < 0: steer left
        {0.4f, -30, 1, 10},   // normal x > 0: steer right
        {4.0f, 30, 3, -10},   // both straight rays as well: -1 + 1 = 0, the re-check decides
        {4.0f, -30, 3, 10},
    };
    for (auto c : cases) {
        // Placed from the car's current position, because the frame at the end of each case lets
        // the car move.
        auto* wall = Wall(car->transform().position() + Vec3(0, 0.5f, 6), {c.width, 2, 0.4f}, c.yaw);
        // Called by hand instead of through a Tick, so the steering and brakes read below are what
        // Sensors alone left behind.
        ai->Sensors();
        EXPECT_EQ(ai->flag, c.flag) << "width " << c.width << " yaw " << c.yaw;
        EXPECT_EQ(ai->wheelFL->steerAngle, c.steer) << "width " << c.width << " yaw " << c.yaw;
        EXPECT_EQ(ai->wheelFR->steerAngle, c.steer);
        EXPECT_EQ(ai->wheelRL->brakeTorque, ai->decellarationSpeed);
        EXPECT_EQ(ai->wheelRR->brakeTorque, ai->decellarationSpeed);
        // The old wall has to be gone before the next is placed, or both would be in front of the
        // rays.
        engine->Destroy(wall);
        Frames(1);
    }
}

TEST_F(DriverFixture, SomethingBesideTheCarSteersAwayAndBoosts) {
    MakeLoop(Straight(500));
    MakeCar();
    Frames(1);
    ai->avoidSpeed = 10;
    const struct {
        float x;
        // Half of avoidSpeed, away from the wall: one on the right at x = 1.4 gives -0.5 × 10 =
        // -5, one on the left +5.
        float steer;
        const char* log;
    } cases[] = {{1.4f, -5, "Avoiding"}, {-1.4f, 5, "AvoidingLeft"}};
    // Off by default: traffic would fill the console with them.
    ai->tancapgas = false;
    // This wall stands on the left, the side that does write a line once logging is on, so the
    // silence checked below is due to the switch.
    auto* quiet = Wall(car->transform().position() + Vec3(-1.4f, 0.5f, 0), {0.4f, 2, 3});
    Frames(1);
    EXPECT_TRUE(ai->tancapgas);
    EXPECT_FALSE(engine->log().Contains("Avoiding")) << "sensor lines are off by default";
    engine->Destroy(quiet);
    Frames(1);
    engine->debug().logSensors = true;
    for (auto c : cases) {
        // Emptied for each case, so that a line written for one wall cannot decide the check for
        // the next.
        engine->log().Clear();
        ai->tancapgas = false;
        auto* wall = Wall(car->transform().position() + Vec3(c.x, 0.5f, 0), {0.4f, 2, 3});
        Vec3 motorBefore{ai->wheelRL->motorTorque, 0, 0};
        Frames(1);
        EXPECT_EQ(ai->flag, 1) << c.x;
        EXPECT_EQ(ai->wheelFL->steerAngle, c.steer) << c.x;
        EXPECT_TRUE(ai->tancapgas) << c.x;
        EXPECT_EQ(ai->wheelRL->motorTorque, motorBefore.x) << "Move does not run while avoiding";
        if (c.x < 0) EXPECT_TRUE(engine->log().Contains(c.log));
        else EXPECT_FALSE(engine->log().Contains("Avoiding")) << "the side ray writes no line";
        engine->Destroy(wall);
        Frames(1);
    }
}

TEST_F(DriverFixture, TerrainIsNothingButKeepsBrakesAndSchedulesNoDelayFalse) {
    MakeLoop(Straight(500));
    MakeCar();
    Frames(1);
    Vec3 at = car->transform().position();
    // Terrain on all four sides, in reach of the front, side and rear rays, so each kind of ray
    // has a hit to disregard.
    Wall(at + Vec3(0, 0.5f, 6), {4, 2, 0.4f}, 0, "Terrain");
    Wall(at + Vec3(-1.4f, 0.5f, 0), {0.4f, 2, 3}, 0, "Terrain");
    Wall(at + Vec3(1.4f, 0.5f, 0), {0.4f, 2, 3}, 0, "Terrain");
    Wall(at + Vec3(0, 0.5f, -6), {4, 2, 0.4f}, 0, "Terrain");
    Frames(1);
    // Set after the frame and just before Sensors, because a full frame also runs Move, which
    // could overwrite the brakes.
    ai->wheelRL->brakeTorque = ai->wheelRR->brakeTorque = 123;
    ai->tancapgas = false;
    // Counted with no Tick before the second reading, so no waiting call can come due and hide a
    // newly scheduled one.
    size_t pending = engine->pendingInvokes();
    ai->Sensors();
    EXPECT_EQ(ai->flag, 0);
    EXPECT_FALSE(ai->tancapgas);
    EXPECT_EQ(ai->wheelRL->brakeTorque, 123) << "a terrain hit ahead leaves the brakes as they were";
    EXPECT_EQ(engine->pendingInvokes(), pending) << "a terrain hit on the left schedules no DelayFalse";
    // centre, two straight front rays (no angled), two sides, two straight rear rays (no
    // angled); the centre re-check takes the centre ray's answer.
    EXPECT_EQ(ai->raysCast(), 7);
}

TEST_F(DriverFixture, ClearLeftSideSchedulesDelayFalseEveryFrameAndClearsTheBoost) {
    MakeLoop(Straight(500));
    MakeCar();
    Frames(1);
    ai->tancapgas = true;
    // At least one call is added per frame. Ten frames are only a sixth of a second, so none of
    // them has come due and the boost still stands.
    size_t before = engine->pendingInvokes();
    Frames(10);
    EXPECT_GE(engine->pendingInvokes(), before + 10);
    EXPECT_TRUE(ai->tancapgas);
    // Long enough for a delayed call to fire and end the boost.
    Seconds(5.1);
    EXPECT_FALSE(ai->tancapgas);
    // The limit is read only after the driver has run a frame with the boost off.
    Frames(1);
    EXPECT_EQ(ai->topSpeed(), ai->topspeedidle);
}

TEST_F(DriverFixture, HeldSlowForTwoSecondsReversesForOneAndAHalf) {
    MakeLoop(Straight(500));
    MakeCar();
    ai->maxTorque = 50;  // too weak to reach 1 m/s in the time the test runs
    double start = -1, end = -1;
    bool was = false;
    // Five seconds leave room for 2 s of waiting and 1.5 s of reversing; the loop ends as soon as
    // the reversing does.
    for (int f = 0; f < 5 * 60 && end < 0; ++f) {
        engine->Tick(kDt);
        // A faster car would no longer count as held, and the times measured below would mean
        // nothing.
        ASSERT_LT(glm::length(body().velocity()), 1.f);
        // Comparing with the last frame's state catches the two changes: start is the first frame
        // in reverse, end the first one out of it.
        if (ai->reversing && !was) start = engine->time().time;
        if (!ai->reversing && was) end = engine->time().time;
        if (ai->reversing) {
            EXPECT_EQ(ai->wheelRL->motorTorque, -50);
        }
        was = ai->reversing;
    }
    ASSERT_GT(start, 0);
    ASSERT_GT(end, 0);
    // The slack is two and a half frames either way, so the start may fall between about 1.975 and
    // 2.058 seconds.
    EXPECT_NEAR(start, 2.0 + kDt, 2.5 * kDt);
    EXPECT_NEAR(end - start, 1.5, 2.5 * kDt);
    Frames(1);
    EXPECT_EQ(ai->wheelRL->motorTorque, 50) << "forward again";
}

// A wall on the right steers a car going forward to -5. In reverse the same wall has to give +5,
// since the nose swings the other way.
TEST_F(DriverFixture, ReversingMirrorsTheAvoidanceSteering) {
    MakeLoop(Straight(500));
    MakeCar();
    Frames(1);
    ai->avoidSpeed = 10;
    Wall(car->transform().position() + Vec3(1.4f, 0.5f, 0), {0.4f, 2, 3});
    Frames(1);
    ai->reversing = true;
    ai->reverCounter = 0;
    ai->Sensors();
    EXPECT_EQ(ai->wheelFL->steerAngle, 5);
}

TEST_F(DriverFixture, ALapOfTheLoopWrapsCurrentPathObj) {
    std::vector<Vec3> circle;
    const int n = 16;
    for (int i = 0; i < n; ++i) {
        float a = 2 * 3.14159265f * i / n;
        // The centre is (0, 0, 50) and point 0 the origin; point 4 is (50, 0, 50). Neighbouring
        // points are about 19.5 m apart.
        circle.push_back({50 * std::sin(a) - 0, 0, 50 - 50 * std::cos(a)});
    }
    // The car starts on the circle's first point heading along it (towards +x).
    MakeLoop(circle);
    MakeCar({0, 0.5f, 0}, 90);
    Frames(1);
    ASSERT_EQ(ai->path.size(), (size_t)n);
    // Holds the index only when it changes, starting with the current one. The 18 entries asked
    // for below are 17 steps, more than the 16 of a lap, so the step from 15 to 0 must be among
    // them wherever the car began.
    std::vector<int> seen{ai->currentPathObj};
    for (int f = 0; f < 60 * 60; ++f) {
        engine->Tick(kDt);
        if (ai->currentPathObj != seen.back()) seen.push_back(ai->currentPathObj);
        if (seen.size() > (size_t)n + 2) break;
    }
    // One waypoint after another, the last leading back to the first.
    ASSERT_GE(seen.size(), (size_t)n + 2);
    bool wrapped = false;
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], (seen[i - 1] + 1) % n) << "step " << i;
        wrapped = wrapped || (seen[i - 1] == n - 1 && seen[i] == 0);
    }
    EXPECT_TRUE(wrapped);
}

TEST_F(DriverFixture, GetPathTakesTheGroupFirstThenDepthFirstSkippingInactive) {
    MakeLoop({{0, 0, 10}, {0, 0, 20}, {0, 0, 30}});
    // The tree is now Loop, then W1 with Nested under it, then W2. Depth first, Nested comes
    // before W2, and W2 is switched off below, so three entries remain.
    auto* nested = engine->CreateObject("Nested", &loop->transform().GetChild(0)->gameObject());
    nested->transform().SetPosition({0, 0, 25});
    loop->transform().GetChild(1)->gameObject().SetActive(false);
    MakeCar();
    // Set before the first frame, which is when the car takes its path, so a reset made there
    // would show.
    ai->currentPathObj = 1;
    Frames(1);
    ASSERT_EQ(ai->path.size(), 3u);
    EXPECT_EQ(ai->path[0], &loop->transform());
    EXPECT_EQ(ai->path[1], loop->transform().GetChild(0));
    EXPECT_EQ(ai->path[2], &nested->transform());
    EXPECT_EQ(ai->currentPathObj, 1) << "GetPath does not reset the waypoint";
}

// A sector on the road: the car comes in fast, is braked, and leaves at the limit 160.
TEST_F(DriverFixture, BrakeSectorSlowsAFastCarAndLeavesItAtLimit160) {
    MakeLoop(Straight(1500));
    MakeCar();
    auto* s = engine->CreateObject("Sector");
    s->transform().SetPosition({0, 0, 180});
    auto* box = s->AddComponent<BoxCollider>();
    box->isTrigger = true;
    // With the object at z = 180 the zone runs from 165 to 195.
    box->size = {6, 4, 30};
    box->center = {0, 2, 0};
    auto* sector = s->AddComponent<AIBrakeSector>();
    sector->maxBreakTorque = 2000;
    sector->minCarSpeed = 20;  // below the car's cruising figure
    bool braked = false, lit = false;
    float entry = -1, lowest = 1e9f;
    for (int f = 0; f < 40 * 60; ++f) {
        engine->Tick(kDt);
        float z = car->transform().position().z;
        // The zone with 2 m added at either end, so that the entry figure is caught before the
        // braking has worked.
        if (z > 163 && z < 197) {
            if (entry < 0) entry = ai->currentSpeed;
            lowest = std::min(lowest, ai->currentSpeed);
            // Checked only while the driver is flagged as in the sector: below minCarSpeed the
            // sector lets go, so the brake is not on all the way through.
            if (ai->inSector) {
                braked = true;
                EXPECT_EQ(ai->wheelRL->brakeTorque, 2000);
                EXPECT_EQ(ai->topspeedidle, 10);
            }
            lit = lit || ai->isBreaking;
        }
        // By then the tail of the 4.2 m car is far beyond the zone, so what is read below is the
        // state after leaving.
        if (z > 230) break;
    }
    ASSERT_GT(car->transform().position().z, 230) << "the car got through";
    EXPECT_GE(entry, 20) << "it came in fast";
    EXPECT_TRUE(braked);
    EXPECT_TRUE(lit);
    EXPECT_LT(lowest, 20);
    EXPECT_FALSE(ai->inSector);
    EXPECT_FALSE(ai->isBreaking);
    EXPECT_EQ(ai->topspeedidle, 160);
    EXPECT_EQ(ai->wheelRL->brakeTorque, 0);
}

TEST_F(DriverFixture, BrakeSectorTestsGreaterOrEqualAndIgnoresOtherTags) {
    MakeLoop(Straight(500));
    MakeCar();
    auto* s = engine->CreateObject("Sector");
    // Far from the car, so the zone does not touch it and the handler runs only when the test
    // calls it.
    s->transform().SetPosition({0, 0, 300});
    auto* box = s->AddComponent<BoxCollider>();
    box->isTrigger = true;
    auto* sector = s->AddComponent<AIBrakeSector>();
    sector->maxBreakTorque = 900;
    sector->minCarSpeed = 30;
    Frames(1);
    auto* collider = car->GetComponent<BoxCollider>();
    const struct {
        float speed;
        bool inSector;
        // A car below minCarSpeed gets the limit of 160 even inside the zone. At exactly 30 it is
        // already braked and held to 10.
        float brake, limit;
    } cases[] = {{29, false, 0, 160}, {30, true, 900, 10}, {31, true, 900, 10}};
    for (auto c : cases) {
        ai->currentSpeed = c.speed;
        // Cleared so that each call has to set it again. It turns on for the slow row too,
        // although that car is not braked.
        ai->isBreaking = false;
        sector->OnTriggerStay(*collider);
        EXPECT_EQ(ai->inSector, c.inSector) << c.speed;
        EXPECT_EQ(ai->wheelRR->brakeTorque, c.brake) << c.speed;
        EXPECT_EQ(ai->wheelRL->brakeTorque, c.brake) << c.speed;
        EXPECT_EQ(ai->topspeedidle, c.limit) << c.speed;
        EXPECT_TRUE(ai->isBreaking);
    }
    // The last row left the car braked with a limit of 10, so there is something for the exit to
    // undo.
    sector->OnTriggerExit(*collider);
    EXPECT_FALSE(ai->inSector);
    EXPECT_FALSE(ai->isBreaking);
    EXPECT_EQ(ai->topspeedidle, 160);

    // The player's car, or an "AI" collider without a driver, passes untouched.
    auto* player = engine->CreateObject("Player");
    player->SetTag("Player");
    auto* pc = player->AddComponent<BoxCollider>();
    // Neither 10 nor 160, so either branch of the handler would show. The speed of 100 is well
    // above minCarSpeed, which leaves the tag as the only reason to pass the car by.
    ai->topspeedidle = 60;
    ai->currentSpeed = 100;
    car->SetTag("Player");
    sector->OnTriggerStay(*collider);
    EXPECT_FALSE(ai->inSector);
    EXPECT_EQ(ai->topspeedidle, 60);
    auto* stray = engine->CreateObject("Stray");
    stray->SetTag("AI");
    // Has the right tag but no AICar, so the handler must cope with finding no driver.
    sector->OnTriggerStay(*stray->AddComponent<BoxCollider>());
    sector->OnTriggerStay(*pc);
    EXPECT_EQ(ai->topspeedidle, 60);
}

// A car parked in the lane: the traffic car comes up at its cruising speed, stops short of it
// without touching, and drives on once it has gone.
TEST_F(DriverFixture, StopsBehindACarParkedInItsLaneAndDrivesOnWhenItLeaves) {
    MakeLoop(Straight(1500));
    MakeCar();
    GameObject* parked = scenes::BuildTrafficCar(*engine, "Parked", {0, 0, 1, 1});
    // Switched off before the brakes are set, since a running driver lets go of them on an open
    // road.
    parked->GetComponent<AICar>()->SetEnabled(false);
    parked->transform().SetPosition({0, 0.5f, 150});
    for (auto* w : parked->GetComponentsInChildren<WheelCollider>()) w->brakeTorque = 3000;
    float approach = 0, gap = 1e9f;
    double stoppedAt = -1;
    for (int f = 0; f < 40 * 60; ++f) {
        engine->Tick(kDt);
        float z = car->transform().position().z, v = glm::length(body().velocity());
        // Bumper to bumper: both cars are 4.2 m long.
        gap = std::min(gap, parked->transform().position().z - z - 4.2f);
        if (z > 100 && z < 120) approach = std::max(approach, v);
        // Counted only beyond z = 120, so the car standing at its start is not taken for one that
        // has stopped.
        if (z > 120 && v < 0.1f && stoppedAt < 0) stoppedAt = engine->time().time;
        // Six seconds more are watched, so a car that creeps forward after stopping still shrinks
        // the gap.
        if (stoppedAt > 0 && engine->time().time > stoppedAt + 6) break;
    }
    EXPECT_GT(approach, 6.f) << "it came up at cruising speed";
    ASSERT_GT(stoppedAt, 0) << "it stopped";
    EXPECT_GT(gap, 0.3f) << "short of the parked car";
    // Taking off the car's own height leaves only its drift in x and z, which ignores settling on
    // its springs.
    EXPECT_LT(glm::length(parked->transform().position() - Vec3(0, 0, 150) - Vec3(0, parked->transform().position().y, 0)), 0.1f)
        << "which did not move";

    engine->Destroy(parked);
    const float z0 = car->transform().position().z;
    Seconds(10);
    EXPECT_GT(car->transform().position().z, z0 + 30) << "and drives on";
    EXPECT_NEAR(car->transform().position().x, 0, 1.5f);
}
