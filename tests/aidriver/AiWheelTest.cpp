#include "ai/AiWheel.h"
#include "tests/aidriver/DriverFixture.h"
#include <cmath>

using namespace platform;

namespace {

// The tyre pose as it was first written: spin the mesh by a local rotation, read its angles back
// and put the steer over them, then move it to the wheel collider's world position through the
// parent's inverse. The tyres must look exactly as they did with it.
void ReferencePose(Transform& mesh, WheelCollider& w, float dt) {
    mesh.Rotate(Vec3(w.rpm() / 60 * 360 * dt, 0, 0));
    Vec3 e = mesh.localEulerAngles();
    mesh.SetLocalEulerAngles(Vec3(e.x, w.steerAngle - e.z, e.z));
    Vec3 pos;
    Quat rot;
    w.GetWorldPose(pos, rot);
    mesh.SetPosition(pos);
}

std::vector<Vec3> Square(float side) {
    std::vector<Vec3> pts;
    for (float t = 10; t < 4 * side; t += 10) {
        int edge = (int)(t / side);
        float u = std::fmod(t, side);
        const Vec3 at[4] = {{0, 0, u}, {u, 0, side}, {side, 0, side - u}, {side - u, 0, 0}};
        pts.push_back(at[edge]);
    }
    return pts;
}

}  // namespace

// The largest angle, in radians, between the axes two rotations give (a dot product's angle is
// too coarse for this).
float AxisGap(Quat a, Quat b) {
    float gap = 0;
    for (Vec3 axis : {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)}) gap = std::max(gap, glm::length(a * axis - b * axis));
    return gap;
}

// A traffic car laps a square, then is lifted so its wheels hang. Every frame each tyre sits where
// the reference computation puts a twin mesh beside it, and turns as steer over the spin summed
// exactly. (The reference reads Euler angles back, which loses up to a few thousandths of a radian
// near a pitch of 90 degrees: its rotation is only held to that.)
TEST_F(DriverFixture, TyresSitWhereTheReferencePoseOfTheirWheelPutsThem) {
    const struct {
        const char* name;
        bool onCarBody;  // the mesh hangs from the car, not from its wheel's object
        float carScale;
    } cases[] = {
        {"on its wheel", false, 1},
        {"on the car body", true, 1},
        {"on a scaled car", false, 1.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases) {
            engine.reset();
            loop = nullptr;
            SetUp();
        }
        MakeLoop(Square(60));
        MakeCar();
        car->transform().SetLocalScale(Vec3(c.carScale));
        struct Tyre {
            AiWheel* visual;
            Transform* twin;
            double spin = 0;  // degrees
        };
        std::vector<Tyre> tyres;
        for (auto* visual : car->GetComponentsInChildren<AiWheel>()) {
            Transform& mesh = visual->transform();
            if (c.onCarBody) mesh.SetParent(&car->transform());
            auto* twin = engine->CreateObject("Twin", &mesh.parent()->gameObject());
            twin->transform().SetLocalPosition(mesh.localPosition());
            twin->transform().SetLocalRotation(mesh.localRotation());
            tyres.push_back({visual, &twin->transform()});
        }
        ASSERT_EQ(tyres.size(), 4u);

        float worstPos = 0, worstToReference = 0, worstToExact = 0, maxSteer = 0, minSteer = 0, turns = 0;
        int hanging = 0;
        for (int f = 0; f < 40 * 60; ++f) {
            if (f == 35 * 60) body().TeleportAtRest(car->transform().position() + Vec3(0, 3, 0), car->transform().rotation());
            engine->Tick(kDt);
            for (auto& t : tyres) {
                WheelCollider& w = *t.visual->wheelC;
                ReferencePose(*t.twin, w, Time::deltaTime());
                t.spin += (double)w.rpm() / 60 * 360 * Time::deltaTime();
                const Transform& mesh = t.visual->transform();
                const Quat exact = mesh.parent()->rotation() * AngleAxis(w.steerAngle, Up()) *
                                   AngleAxis((float)std::fmod(t.spin, 360.0), Right());
                worstPos = std::max(worstPos, glm::length(mesh.position() - t.twin->position()));
                worstToReference = std::max(worstToReference, AxisGap(mesh.rotation(), t.twin->rotation()));
                worstToExact = std::max(worstToExact, AxisGap(mesh.rotation(), exact));
                maxSteer = std::max(maxSteer, w.steerAngle);
                minSteer = std::min(minSteer, w.steerAngle);
                turns += std::fabs(w.rpm()) / 60 * (float)kDt / 4;
                hanging += !w.isGrounded();
            }
        }
        EXPECT_GT(turns, 50.f) << "the wheels rolled";
        EXPECT_GT(maxSteer, 5.f) << "and steered both ways";
        EXPECT_LT(minSteer, -0.5f);
        EXPECT_GT(hanging, 4 * 30) << "and hung in the air";
        EXPECT_LT(worstPos, 1e-4f) << "metres";
        EXPECT_LT(worstToExact, 1e-4f) << "radians";
        EXPECT_LT(worstToReference, 1e-2f) << "radians";
    }
}
