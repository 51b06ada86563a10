#pragma once
// A plain ~1400 kg four-wheeled car: a box body, four wheel colliders and a VehicleController.
// Tests drive it as it is; the game's car templates start from it and add their own parts.
#include "platform/core/Engine.h"
#include "platform/math/Math.h"
#include "platform/vehicle/VehicleController.h"

namespace platform {

struct TestCarSpec {
    float mass = 1400;
    Vec3 bodySize{1.8f, 1.0f, 4.2f};
    Vec3 bodyCenter{0, 0.35f, 0};
    Vec3 centerOfMass{0, 0.05f, 0};
    float halfTrack = 0.8f;
    float halfWheelbase = 1.3f;
    float wheelRadius = 0.35f;
    float suspensionDistance = 0.3f;
};

// The root carries the Rigidbody, the body BoxCollider and the VehicleController; the wheels are
// children "WheelFL", "WheelFR", "WheelRL", "WheelRR". `pos` is the root, about 0.5 m above the
// road when the car rests on its wheels.
GameObject* BuildTestCar(Engine& engine, Vec3 pos, Quat rot = Identity(), const TestCarSpec& spec = {});

}  // namespace platform
