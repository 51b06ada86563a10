#include "platform/core/Engine.h"
#include "platform/physics/Physics.h"
#include "platform/render/Components.h"
#include "platform/vehicle/TestCar.h"
#include "platform/vehicle/VehicleController.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace platform;

namespace {

std::shared_ptr<MeshData> RoadMesh(float half, float cell) {
    auto m = std::make_shared<MeshData>();
    int n = std::max(1, (int)(2 * half / cell));
    float c = 2 * half / n;
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x) m->positions.push_back({-half + x * c, 0, -half + z * c});
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            unsigned a = z * (n + 1) + x, b = a + 1, d = a + n + 1, e = d + 1;
            m->indices.insert(m->indices.end(), {a, d, b, b, d, e});
        }
    return m;
}

struct CarFixture : ::testing::Test {
    testsupport::TempDir dir;
    std::unique_ptr<Engine> engine;
    GameObject* car = nullptr;
    VehicleController* vc = nullptr;
    Rigidbody* rb = nullptr;

    void SetUp() override {
        engine = testsupport::MakeTestEngine(dir);
    }
    void Road(bool mesh) {
        GameObject* g = engine->CreateObject("Road");
        g->SetTag("Terrain");
        if (mesh) {
            g->AddComponent<MeshCollider>()->mesh = RoadMesh(1000, 20);
        } else {
            auto* b = g->AddComponent<BoxCollider>();
            b->size = Vec3(2000, 1, 2000);
            b->center = Vec3(0, -0.5f, 0);
        }
    }
    void Car(Vec3 pos = Vec3(0, 0.6f, 0), Quat rot = Identity()) {
        car = BuildTestCar(*engine, pos, rot);
        vc = car->GetComponent<VehicleController>();
        rb = car->GetComponent<Rigidbody>();
    }
    void Seconds(float s) {
        int n = (int)std::lround(s * 60);
        for (int i = 0; i < n; ++i) engine->Tick(1 / 60.);
    }
    Vec3 pos() const { return car->transform().position(); }
};

// Yaw in degrees, positive to the right of +z.
float Yaw(const Transform& t) {
    Vec3 f = t.forward();
    return glm::degrees(std::atan2(f.x, f.z));
}

struct NameCollector : FieldVisitor {
    std::vector<std::string> names;
    void Visit(const char* n, bool&) override { names.push_back(n); }
    void Visit(const char* n, int&) override { names.push_back(n); }
    void Visit(const char* n, float&) override { names.push_back(n); }
    void Visit(const char* n, double&) override { names.push_back(n); }
    void Visit(const char* n, std::string&) override { names.push_back(n); }
    void Visit(const char* n, Vec3&) override { names.push_back(n); }
    void Visit(const char* n, Quat&) override { names.push_back(n); }
    void Visit(const char* n, Color&) override { names.push_back(n); }
    void VisitRef(const char* n, const Object*) override { names.push_back(n); }
    void VisitRefList(const char* n, const std::vector<const Object*>&) override { names.push_back(n); }
};

TEST_F(CarFixture, RestsLevelOnItsWheels) {
    for (bool mesh : {true, false}) {
        SCOPED_TRACE(mesh ? "mesh road" : "box road");
        Road(mesh);
        Car(Vec3(3, 1.5f, -2), Euler(0, 40, 0));  // dropped from a little height
        Seconds(3);
        EXPECT_NEAR(pos().y, 0.5f, 0.03f);
        EXPECT_NEAR(pos().x, 3, 0.02f);
        EXPECT_NEAR(pos().z, -2, 0.02f);
        EXPECT_NEAR(Yaw(car->transform()), 40, 0.2f);
        EXPECT_GT(car->transform().up().y, 0.999f);
        EXPECT_NEAR(vc->speed(), 0, 0.01f);
        for (auto* w : {vc->wheelFL.get(), vc->wheelFR.get(), vc->wheelRL.get(), vc->wheelRR.get()}) {
            ASSERT_TRUE(w);
            EXPECT_TRUE(w->isGrounded());
            WheelHit hit;
            ASSERT_TRUE(w->GetGroundHit(hit));
            EXPECT_NEAR(hit.point.y, 0, 0.01f);
            EXPECT_NEAR(hit.normal.y, 1, 1e-3f);
            EXPECT_NEAR(hit.force, 1400 * 9.81f / 4, 150);
            ASSERT_TRUE(hit.collider);
            EXPECT_EQ(hit.collider->gameObject().tag(), "Terrain");
            // At rest on the spring's target point; the visual wheel touches the road.
            EXPECT_NEAR(w->suspensionTravel(), 0.5f, 0.05f);
            Vec3 p;
            Quat q;
            w->GetWorldPose(p, q);
            EXPECT_NEAR(p.y, w->radius, 0.02f);
            EXPECT_NEAR(w->rpm(), 0, 0.5f);
        }
        engine->Destroy(car);
        engine->Destroy(engine->FindWithTag("Terrain"));
        Seconds(0.1f);
    }
}

// Each wheel's suspension ray finds what is under that wheel, as a plain ray from the same point
// does: a static plate, the road, a loose crate (a body of its own), and another car's roof.
TEST_F(CarFixture, EachWheelFindsWhatIsUnderItAsAPlainRayDoes) {
    Road(true);
    auto box = [&](const char* name, Vec3 at, Vec3 size, bool loose) {
        GameObject* g = engine->CreateObject(name);
        g->transform().SetPosition(at);
        if (loose) g->AddComponent<Rigidbody>()->mass = 30;
        auto* b = g->AddComponent<BoxCollider>();
        b->size = size;
        return b;
    };
    BoxCollider* plate = box("Plate", Vec3(-0.8f, 0.05f, 1.3f), Vec3(0.6f, 0.1f, 0.6f), false);
    BoxCollider* crate = box("Crate", Vec3(0.8f, 0.1f, -1.3f), Vec3(0.6f, 0.2f, 0.6f), true);
    // A car held just above another car's roof, its right wheels over the roof, its left ones in
    // the air.
    GameObject* under = BuildTestCar(*engine, Vec3(6, 0.6f, 0));
    Car(Vec3(5.5f, 1.9f, 0));
    Seconds(0.05f);
    Collider* road = engine->FindWithTag("Terrain")->GetComponent<Collider>();
    Collider* roof = under->GetComponent<BoxCollider>();
    auto check = [&](WheelCollider* w, Collider* expected, const char* what) {
        SCOPED_TRACE(what);
        WheelHit hit;
        ASSERT_TRUE(w->GetGroundHit(hit));
        EXPECT_EQ(hit.collider, expected);
        Transform& t = w->transform();
        RaycastHit plain;
        ASSERT_TRUE(Physics::World(*engine).RaycastIgnoring(t.TransformPoint(w->center), -t.up(), plain,
                                                           w->suspensionDistance + w->radius + 0.05f, rb));
        EXPECT_EQ(plain.collider, hit.collider);
        EXPECT_NEAR(plain.point.y, hit.point.y, 0.03f);
    };
    check(vc->wheelFR.get(), roof, "front right on the other car's roof");
    engine->Destroy(car);
    Seconds(0.05f);
    Car();
    Seconds(0.05f);
    check(vc->wheelFL.get(), plate, "front left on the plate");
    check(vc->wheelFR.get(), road, "front right on the road");
    check(vc->wheelRL.get(), road, "rear left on the road");
    check(vc->wheelRR.get(), crate, "rear right on the crate");
}

TEST_F(CarFixture, DriveForceAndSpeedLimit) {
    struct Case {
        const char* name;
        float limit, force;
        float minSpeed, maxSpeed;  // after 4 s of full throttle
    };
    const Case cases[] = {
        {"gear 1 pulls away", 5, 3500, 4.6f, 5.05f},
        {"neutral stands still", 0, 0, -0.001f, 0.001f},
        {"100 N creeps", 25, 100, 0.02f, 0.4f},
        {"no force, limit set", 25, 0, -0.001f, 0.001f},
    };
    Road(true);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Car();
        Seconds(1);
        Vec3 start = pos();
        vc->maxSpeedForward = c.limit;
        vc->maxDriveForce = c.force;
        vc->throttleInput = 1;
        float top = -100;
        for (int i = 0; i < 240; ++i) {
            engine->Tick(1 / 60.);
            top = std::max(top, vc->speed());
        }
        EXPECT_GE(vc->speed(), c.minSpeed);
        EXPECT_LE(top, c.maxSpeed);
        float moved = pos().z - start.z;
        if (c.force > 0)
            EXPECT_GT(moved, 0.01f);
        else
            EXPECT_NEAR(moved, 0, 0.005f);
        EXPECT_NEAR(pos().x, start.x, 0.05f);  // straight ahead
        engine->Destroy(car);
        Seconds(0.1f);
    }
}

TEST_F(CarFixture, FullBrakeFrom25StopsWithin40Metres) {
    Road(true);
    Car();
    vc->maxSpeedForward = 30;
    vc->maxDriveForce = 8000;
    vc->throttleInput = 1;
    for (int i = 0; i < 1200 && vc->speed() < 25; ++i) engine->Tick(1 / 60.);
    ASSERT_GE(vc->speed(), 25);
    vc->throttleInput = 0;
    vc->brakeInput = 1;
    Vec3 start = pos();
    float yaw = Yaw(car->transform());
    Seconds(8);
    float distance = glm::length(pos() - start);
    EXPECT_LT(distance, 40);
    EXPECT_GT(distance, 25);  // no better than the tyres allow
    EXPECT_NEAR(vc->speed(), 0, 0.01f);
    EXPECT_NEAR(Yaw(car->transform()), yaw, 2);
    EXPECT_GT(car->transform().up().y, 0.99f);
    // Held still by the brake, and the rear wheels stopped turning.
    Vec3 held = pos();
    Seconds(2);
    EXPECT_LT(glm::length(pos() - held), 0.005f);
    EXPECT_NEAR(vc->wheelRL->rpm(), 0, 0.5f);
}

TEST_F(CarFixture, HandbrakeAloneStopsAndHoldsTheCar) {
    Road(true);
    Car();
    vc->maxSpeedForward = 12;
    vc->maxDriveForce = 5000;
    vc->throttleInput = 1;
    for (int i = 0; i < 1200 && vc->speed() < 10; ++i) engine->Tick(1 / 60.);
    ASSERT_GE(vc->speed(), 10);
    vc->throttleInput = 0;
    vc->handbrakeInput = 1;
    Vec3 start = pos();
    Seconds(6);
    EXPECT_NEAR(vc->speed(), 0, 0.01f);
    EXPECT_LT(glm::length(pos() - start), 30);
    EXPECT_GT(car->transform().up().y, 0.99f);
    // Rear wheels braked, front wheels free.
    EXPECT_GT(vc->wheelRL->brakeTorque, 0);
    EXPECT_EQ(vc->wheelFL->brakeTorque, 0);
}

TEST_F(CarFixture, FullLockAt15DoesNotRollOver) {
    for (float steer : {1.f, -1.f}) {
        SCOPED_TRACE(steer);
        Road(true);
        Car();
        vc->maxSpeedForward = 15;
        vc->maxDriveForce = 8000;
        vc->throttleInput = 1;
        for (int i = 0; i < 1200 && vc->speed() < 14.8f; ++i) engine->Tick(1 / 60.);
        ASSERT_GE(vc->speed(), 14.8f);
        float yaw0 = Yaw(car->transform());
        vc->steerInput = steer;
        float lowestUp = 1, turned = 0, last = yaw0;
        for (int i = 0; i < 360; ++i) {
            engine->Tick(1 / 60.);
            lowestUp = std::min(lowestUp, car->transform().up().y);
            float y = Yaw(car->transform());
            float d = y - last;
            if (d > 180) d -= 360;
            if (d < -180) d += 360;
            turned += d;
            last = y;
        }
        EXPECT_GT(lowestUp, 0.85f);  // some body roll, no tipping
        // Positive steering turns right. The tyres hold about 1 g, so at 15 m/s the tightest circle
        // has a radius of some 23 m: six seconds make a good half circle, without spinning round.
        EXPECT_GT(turned * steer, 150);
        EXPECT_LT(turned * steer, 300);
        for (auto* w : {vc->wheelFL.get(), vc->wheelFR.get(), vc->wheelRL.get(), vc->wheelRR.get()})
            EXPECT_TRUE(w->isGrounded());
        engine->Destroy(car);
        engine->Destroy(engine->FindWithTag("Terrain"));
        Seconds(0.1f);
    }
}

TEST_F(CarFixture, ReverseHasItsOwnLimitAndSignedSpeed) {
    Road(true);
    Car();
    Seconds(0.5f);
    // Reverse gear: the forward limit is 5, the car backs up to its own reverse limit.
    vc->maxSpeedForward = 5;
    vc->maxDriveForce = 3000;
    vc->throttleInput = -1;
    float lowest = 0;
    for (int i = 0; i < 60 * 12; ++i) {
        engine->Tick(1 / 60.);
        lowest = std::min(lowest, vc->speed());
    }
    EXPECT_LT(vc->speed(), -7.5f);
    EXPECT_GE(lowest, -vc->maxSpeedReverse - 0.05f);
    EXPECT_LT(pos().z, -30);
    // Wheels turn backwards, with the rpm the rolling speed gives.
    float expected = vc->speed() / (2 * 3.14159265f * vc->wheelRL->radius) * 60;
    EXPECT_NEAR(vc->wheelRL->rpm(), expected, std::fabs(expected) * 0.05f);
    EXPECT_LT(vc->wheelRL->rpm(), 0);
}

TEST_F(CarFixture, RollsBackDownASlopeUnlessBraked) {
    for (bool braked : {false, true}) {
        SCOPED_TRACE(braked);
        const float slope = 6;  // degrees, uphill along +z
        GameObject* ramp = engine->CreateObject("Ramp");
        ramp->SetTag("Terrain");
        ramp->transform().SetRotation(Euler(-slope, 0, 0));
        auto* box = ramp->AddComponent<BoxCollider>();
        box->size = Vec3(100, 1, 400);
        box->center = Vec3(0, -0.5f, 0);
        Car(Vec3(0, 0.55f, 0), Euler(-slope, 0, 0));
        vc->brakeInput = braked ? 1.f : 0.f;
        Seconds(0.5f);
        Vec3 start = pos();
        Seconds(3);
        if (braked) {
            EXPECT_NEAR(vc->speed(), 0, 0.01f);
            EXPECT_LT(glm::length(pos() - start), 0.02f);
        } else {
            // g·sin(6°) is about 1 m/s²: rolling backwards, nose still uphill.
            EXPECT_LT(vc->speed(), -2.f);
            EXPECT_LT(pos().z, start.z - 3);
            EXPECT_LT(vc->wheelRL->rpm(), 0);
        }
        EXPECT_NEAR(Yaw(car->transform()), 0, 1);
        engine->Destroy(car);
        engine->Destroy(ramp);
        Seconds(0.1f);
    }
}

TEST_F(CarFixture, ResetPutsACarOnItsRoofBackOnItsWheels) {
    Road(true);
    Car(Vec3(10, 2, 5), Euler(0, 70, 180));  // upside down, nose towards +x
    Seconds(3);
    ASSERT_LT(car->transform().up().y, -0.9f);  // resting on its roof
    for (auto* w : {vc->wheelFL.get(), vc->wheelRR.get()}) EXPECT_FALSE(w->isGrounded());
    WheelHit none;
    EXPECT_FALSE(vc->wheelFL->GetGroundHit(none));
    Vec3 where = pos();
    float yaw = Yaw(car->transform());
    vc->ResetVehicle();
    EXPECT_EQ(glm::length(rb->velocity()), 0.f);
    EXPECT_GT(car->transform().up().y, 0.999f);
    EXPECT_GT(pos().y, 0.5f);  // lifted a little above its ride height
    EXPECT_LT(pos().y, 2.0f);
    Seconds(3);
    EXPECT_GT(car->transform().up().y, 0.999f);
    EXPECT_NEAR(pos().y, 0.5f, 0.03f);
    EXPECT_NEAR(pos().x, where.x, 0.05f);
    EXPECT_NEAR(pos().z, where.z, 0.05f);
    EXPECT_NEAR(Yaw(car->transform()), yaw, 1);
    for (auto* w : {vc->wheelFL.get(), vc->wheelFR.get(), vc->wheelRL.get(), vc->wheelRR.get()})
        EXPECT_TRUE(w->isGrounded());
    // And it drives again.
    vc->maxSpeedForward = 5;
    vc->maxDriveForce = 3500;
    vc->throttleInput = 1;
    Seconds(2);
    EXPECT_GT(vc->speed(), 3);
}

TEST_F(CarFixture, WheelCollidersTakeTorquesInNewtonMetres) {
    // The computer drivers set wheel torques and steer angles themselves.
    Road(true);
    Car();
    vc->SetEnabled(false);
    Seconds(0.5f);
    WheelCollider* rl = vc->wheelRL.get();
    WheelCollider* rr = vc->wheelRR.get();
    rl->motorTorque = rr->motorTorque = 500;  // 2 × 500 / 0.35 ≈ 2860 N on 1400 kg
    Seconds(2);
    float v = glm::dot(rb->velocity(), car->transform().forward());
    EXPECT_NEAR(v, 2 * 500 / 0.35f / 1400 * 2, 0.4f);
    // The rear-left wheel's rpm is its rolling speed.
    EXPECT_NEAR(rl->rpm(), v / (2 * 3.14159265f * rl->radius) * 60, 1.5f);
    // Front wheels steered right turn the car right.
    vc->wheelFL->steerAngle = vc->wheelFR->steerAngle = 15;
    float yaw0 = Yaw(car->transform());
    Seconds(2);
    EXPECT_GT(Yaw(car->transform()) - yaw0, 10);
    Vec3 p;
    Quat q;
    vc->wheelFL->GetWorldPose(p, q);
    // The visual wheel's axle shows the steer angle; its spin turns about that axle.
    EXPECT_NEAR(glm::dot(q * Vec3(1, 0, 0), AngleAxis(15, car->transform().up()) * car->transform().right()), 1, 1e-3f);
    // Brakes stop it and hold it.
    rl->motorTorque = rr->motorTorque = 0;
    for (auto* w : {vc->wheelFL.get(), vc->wheelFR.get(), rl, rr}) w->brakeTorque = 3000;
    Seconds(3);
    EXPECT_NEAR(glm::length(rb->velocity()), 0, 0.01f);
    EXPECT_NEAR(rl->rpm(), 0, 0.5f);
}

TEST_F(CarFixture, InspectListsTheGearboxFields) {
    Road(false);
    Car();
    NameCollector names;
    vc->Fields(names);
    for (const char* n : {"speed", "maxSpeedForward", "maxDriveForce", "maxSpeedReverse", "steerInput", "throttleInput",
                          "brakeInput", "handbrakeInput"})
        EXPECT_NE(std::find(names.names.begin(), names.names.end(), n), names.names.end()) << n;
}

}  // namespace

// Up to a given forward speed on the flat, with the gearbox of a fifth gear.
static void RunUpTo(CarFixture& f, float v) {
    f.vc->maxSpeedForward = v;
    f.vc->maxDriveForce = 6000;
    f.vc->throttleInput = 1;
    for (int i = 0; i < 60 * 30 && f.vc->speed() < v - 0.3f; ++i) f.engine->Tick(1 / 60.);
}

// The lock falls with speed so that it never asks for more side grip than the tyres have, full
// lock stays at parking speed, and the wheels take a moment to turn, keys or buttons alike.
TEST_F(CarFixture, SteeringTurnsAtAFiniteRateWithinALockThatFallsWithSpeed) {
    Road(true);
    Car();
    Seconds(0.5f);
    EXPECT_EQ(vc->SteerLimit(0), 30);
    EXPECT_EQ(vc->SteerLimit(3), 30);
    float last = 30;
    for (float v : {10.f, 20.f, 30.f}) {
        float lock = vc->SteerLimit(v);
        EXPECT_LT(lock, last) << v;
        // Side grip asked for at full lock: v² tan(lock) / wheelbase.
        EXPECT_NEAR(v * v * std::tan(glm::radians(lock)) / 2.6f, vc->steerLateralGrip, 0.2f) << v;
        last = lock;
    }
    vc->steerInput = 1;  // a key pressed: the wheels turn over a third of a second
    engine->Tick(1 / 60.);
    engine->Tick(1 / 60.);  // at least one physics step
    EXPECT_GT(vc->wheelFL->steerAngle, 0);
    EXPECT_LT(vc->wheelFL->steerAngle, 5);
    Seconds(0.4f);
    EXPECT_FLOAT_EQ(vc->wheelFL->steerAngle, 30);
    vc->steerInput = 0;  // and back a little quicker
    Seconds(0.25f);
    EXPECT_FLOAT_EQ(vc->wheelFL->steerAngle, 0);
}

// Lane changes as a player makes them: taps of full steer (keys or on-screen buttons) and held
// part steer, at town and highway speeds. The car never spins, and ends heading where it began.
TEST_F(CarFixture, LaneChangesEndHeadingStraightOn) {
    struct Step {
        float steer, seconds;
    };
    struct Case {
        const char* name;
        float speed;
        std::vector<Step> steps;
    };
    const std::vector<Step> taps{{1, 0.5f}, {0, 0.3f}, {-1, 0.5f}, {0, 3}};
    const std::vector<Step> held{{0.3f, 3}, {-0.3f, 3}, {0, 3}};
    const Case cases[] = {
        {"taps at 10", 10, taps}, {"taps at 20", 20, taps}, {"taps at 30", 30, taps},
        {"held at 10", 10, held}, {"held at 20", 20, held}, {"held at 30", 30, held},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Road(true);
        Car();
        RunUpTo(*this, c.speed);
        ASSERT_GT(vc->speed(), c.speed - 0.5f);
        float yaw0 = Yaw(car->transform()), worst = 0, yaw = 0;
        for (const Step& s : c.steps) {
            vc->steerInput = s.steer;
            for (int i = 0; i < (int)std::lround(s.seconds * 60); ++i) {
                engine->Tick(1 / 60.);
                yaw = Yaw(car->transform()) - yaw0;
                if (yaw > 180) yaw -= 360;
                if (yaw < -180) yaw += 360;
                worst = std::max(worst, std::fabs(yaw));
            }
        }
        EXPECT_LT(worst, 45) << "spun";
        EXPECT_LT(std::fabs(yaw), 15) << "heading at the end";
        EXPECT_GT(vc->speed(), c.speed * 0.6f) << "still driving on";
        engine->Destroy(car);
        engine->Destroy(engine->FindWithTag("Terrain"));
        Seconds(0.1f);
    }
}

// Foot off the pedals at 25 m/s: air and tyres slow the car by a few metres a second in ten
// seconds, as a car coasts, and it rolls on.
TEST_F(CarFixture, CoastingFrom25LosesSpeedAsACarDoes) {
    Road(true);
    Car();
    RunUpTo(*this, 25);
    ASSERT_GT(vc->speed(), 24.5f);
    float v0 = vc->speed();
    vc->throttleInput = 0;
    Seconds(10);
    EXPECT_LT(vc->speed(), v0 - 1.5f);
    EXPECT_GT(vc->speed(), v0 - 5.f);
}
