#pragma once
// Driving a four-wheeled car through its wheel colliders: steering, throttle, brake and
// handbrake in, signed forward speed out, with a forward speed limit and a drive force cap
// that the game's gearbox writes.
#include "platform/core/Behaviour.h"
#include "platform/physics/Physics.h"

namespace platform {

class VehicleController : public Behaviour {
    PATROLI_BEHAVIOUR(VehicleController)
public:
    // Inputs, written by the player's input component or a driver.
    float steerInput = 0;      // -1 left .. 1 right
    float throttleInput = 0;   // -1 .. 1, negative drives backwards
    float brakeInput = 0;      // 0 .. 1
    float handbrakeInput = 0;  // 0 .. 1

    // Limits. The gearbox writes the first two.
    float maxSpeedForward = 25;  // m/s
    float maxDriveForce = 3500;  // N at the road, shared by the driven wheels
    float maxSpeedReverse = 8;   // m/s
    float maxSteerAngle = 30;    // degrees at full lock
    float maxBrakeForce = 14000;     // N at the road with the pedal fully down
    float frontBrakeShare = 0.6f;    // of the brake force, on the front axle
    float maxHandbrakeForce = 8000;  // N, on the rear wheels
    float handbrakeGripLoss = 0.5f;  // share of rear side grip lost at full handbrake
    bool allWheelDrive = false;

    Handle<WheelCollider> wheelFL, wheelFR, wheelRL, wheelRR;

    PATROLI_FIELDS(steerInput, throttleInput, brakeInput, handbrakeInput, maxSpeedForward, maxDriveForce,
                   maxSpeedReverse, maxSteerAngle, maxBrakeForce, frontBrakeShare, maxHandbrakeForce,
                   handbrakeGripLoss, allWheelDrive, wheelFL, wheelFR, wheelRL, wheelRR,
                   PATROLI_READONLY(speed, speed()))
    void Awake() override;
    void FixedUpdate() override;

    // Forward speed in m/s; negative when rolling backwards.
    float speed() const;
    // Back upright on its wheels where it stands: lifted a little, at rest, heading kept.
    void ResetVehicle();
    Rigidbody* body() const;

    // Drive force the controller would ask for now (N; negative backwards).
    float driveForce() const { return driveForce_; }

private:
    void FindWheels();
    float baseRearSideStiffness_ = -1;
    float driveForce_ = 0;
};

}  // namespace platform
