#pragma once
// Driving a four-wheeled car through its wheel colliders: steering, throttle, brake and
// handbrake in, signed forward speed out, with a forward speed limit and a drive force cap
// that the game's gearbox writes. The steering a driver asks for reaches the wheels at a finite
// rate and within a lock that falls with speed, so no input asks the tyres for more side grip
// than they have; air drag and rolling resistance slow a coasting car as they slow a real one.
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
    // Steering: the lock at speed asks for at most this cornering (m/s²; the tyres hold about
    // 10), full lock stays until then; the input reaches the wheels at these rates (input
    // units per second, away from and back towards the centre).
    float steerLateralGrip = 8;
    float steerRate = 3;
    float steerReturnRate = 5;
    // Resistance: air drag (N per (m/s)²) and rolling resistance (share of the car's weight,
    // full from walking pace up, so a high gear's 100 N still creeps).
    float airDrag = 0.4f;
    float rollingResistance = 0.01f;

    Handle<WheelCollider> wheelFL, wheelFR, wheelRL, wheelRR;

    PATROLI_FIELDS(steerInput, throttleInput, brakeInput, handbrakeInput, maxSpeedForward, maxDriveForce,
                   maxSpeedReverse, maxSteerAngle, maxBrakeForce, frontBrakeShare, maxHandbrakeForce,
                   handbrakeGripLoss, allWheelDrive, steerLateralGrip, steerRate, steerReturnRate, airDrag,
                   rollingResistance, wheelFL, wheelFR, wheelRL, wheelRR, PATROLI_READONLY(speed, speed()),
                   PATROLI_READONLY(steerAngle, steerAngle()))
    void Awake() override;
    void FixedUpdate() override;

    // Forward speed in m/s; negative when rolling backwards.
    float speed() const;
    // Back upright on its wheels where it stands: lifted a little, at rest, heading kept.
    void ResetVehicle();
    Rigidbody* body() const;

    // Drive force the controller would ask for now (N; negative backwards).
    float driveForce() const { return driveForce_; }
    // The front wheels' steer angle now (degrees, positive right).
    float steerAngle() const { return steer_ * SteerLimit(speed()); }
    // Full lock at this forward speed (degrees).
    float SteerLimit(float speed) const;

private:
    void FindWheels();
    float SpeedOf(const Rigidbody* rb) const;  // speed() with the body already looked up
    void Resist(Rigidbody& rb, float dt, float speedAlong);
    float baseRearSideStiffness_ = -1;
    float driveForce_ = 0;
    float steer_ = 0;  // the input as it has reached the wheels, -1..1
};

}  // namespace platform
