#include "platform/vehicle/VehicleController.h"
#include "platform/core/GameObject.h"
#include "platform/core/Statics.h"
#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Full force up to near the limit, then a linear fade to none at the limit.
float Fade(float speedAlong, float limit) {
    if (limit <= 0) return 0;
    float band = std::max(0.5f, 0.1f * limit);
    return std::clamp((limit - speedAlong) / band, 0.f, 1.f);
}

}  // namespace

void VehicleController::Awake() { FindWheels(); }

Rigidbody* VehicleController::body() const { return GetComponent<Rigidbody>(); }

// Wheels not set by the template are taken from the children by where they sit.
void VehicleController::FindWheels() {
    if (wheelFL && wheelFR && wheelRL && wheelRR) return;
    for (auto* w : gameObject().GetComponentsInChildren<WheelCollider>(true)) {
        Vec3 p = transform().InverseTransformPoint(w->transform().position());
        bool front = p.z >= 0, left = p.x < 0;
        auto& slot = front ? (left ? wheelFL : wheelFR) : (left ? wheelRL : wheelRR);
        if (!slot) slot = w;
    }
}

float VehicleController::speed() const { return SpeedOf(body()); }

float VehicleController::SpeedOf(const Rigidbody* rb) const {
    return rb ? glm::dot(rb->velocity(), transform().forward()) : 0.f;
}

void VehicleController::FixedUpdate() {
    FindWheels();
    Rigidbody* rb = body();
    float s = SpeedOf(rb);
    const float dt = Time::deltaTime();
    // The wheel follows the input at a finite rate, quicker on its way back to the centre.
    float target = std::clamp(steerInput, -1.f, 1.f);
    bool returning = std::fabs(target) < std::fabs(steer_) || target * steer_ < 0;
    float step = std::max(0.f, returning ? steerReturnRate : steerRate) * dt;
    steer_ += std::clamp(target - steer_, -step, step);
    float steer = steer_ * SteerLimit(s);
    if (rb) Resist(*rb, dt, s);
    float throttle = std::clamp(throttleInput, -1.f, 1.f);
    float brake = std::clamp(brakeInput, 0.f, 1.f);
    float hand = std::clamp(handbrakeInput, 0.f, 1.f);
    float force = std::max(0.f, maxDriveForce);

    if (throttle > 0)
        driveForce_ = throttle * force * Fade(s, maxSpeedForward);
    else if (throttle < 0)
        driveForce_ = throttle * force * Fade(-s, maxSpeedReverse);
    else
        driveForce_ = 0;

    WheelCollider* front[2] = {wheelFL.get(), wheelFR.get()};
    WheelCollider* rear[2] = {wheelRL.get(), wheelRR.get()};
    int driven = 0;
    for (auto* w : rear) driven += w ? 1 : 0;
    if (allWheelDrive)
        for (auto* w : front) driven += w ? 1 : 0;
    float perWheel = driven ? driveForce_ / driven : 0;

    float brakeFront = brake * std::max(0.f, maxBrakeForce) * std::clamp(frontBrakeShare, 0.f, 1.f) / 2;
    float brakeRear = brake * std::max(0.f, maxBrakeForce) * (1 - std::clamp(frontBrakeShare, 0.f, 1.f)) / 2;
    float handRear = hand * std::max(0.f, maxHandbrakeForce) / 2;

    for (auto* w : front) {
        if (!w) continue;
        w->steerAngle = steer;
        w->motorTorque = allWheelDrive ? perWheel * w->radius : 0;
        w->brakeTorque = brakeFront * w->radius;
    }
    if (baseRearSideStiffness_ < 0 && rear[0]) baseRearSideStiffness_ = rear[0]->sidewaysFriction.stiffness;
    for (auto* w : rear) {
        if (!w) continue;
        w->steerAngle = 0;
        w->motorTorque = perWheel * w->radius;
        w->brakeTorque = (brakeRear + handRear) * w->radius;
        if (baseRearSideStiffness_ >= 0)
            w->sidewaysFriction.stiffness = baseRearSideStiffness_ * (1 - std::clamp(handbrakeGripLoss, 0.f, 1.f) * hand);
    }
}

float VehicleController::SteerLimit(float v) const {
    float lock = std::max(0.f, maxSteerAngle);
    float v2 = v * v;
    if (v2 < 1e-4f || steerLateralGrip <= 0 || !wheelFL || !wheelRL) return lock;
    // The turn a wheelbase L makes at angle a has radius L / tan(a); at speed v it asks for
    // v² tan(a) / L of side grip.
    float base = std::fabs(transform().InverseTransformPoint(wheelFL->transform().position()).z -
                           transform().InverseTransformPoint(wheelRL->transform().position()).z);
    if (base < 0.1f) return lock;
    return std::min(lock, glm::degrees(std::atan(base * steerLateralGrip / v2)));
}

void VehicleController::Resist(Rigidbody& rb, float dt, float along) {
    Vec3 v = rb.velocity();
    float sp = glm::length(v);
    if (sp > 1e-3f) rb.AddForce(-v * (std::max(0.f, airDrag) * sp));
    bool grounded = false;
    for (auto* w : {wheelFL.get(), wheelFR.get(), wheelRL.get(), wheelRR.get()}) grounded |= w && w->isGrounded();
    if (!grounded || std::fabs(along) < 1e-3f || dt <= 0) return;
    float full = std::max(0.f, rollingResistance) * rb.mass * glm::length(Physics::World(engine()).gravity());
    float f = full * std::min(1.f, std::fabs(along) / 2.f);
    f = std::min(f, std::fabs(along) * rb.mass / dt);  // slows the car, never pushes it back
    rb.AddForce(transform().forward() * -std::copysign(f, along));
}

void VehicleController::ResetVehicle() {
    Rigidbody* rb = body();
    if (!rb) return;
    Transform& t = transform();
    // Heading from the nose, or from the roof when the car stands on its nose or tail.
    Vec3 f = t.forward();
    Vec3 flat(f.x, 0, f.z);
    if (glm::length(flat) < 0.2f) {
        Vec3 u = t.up() * (f.y > 0 ? -1.f : 1.f);
        flat = Vec3(u.x, 0, u.z);
    }
    float yaw = glm::length(flat) > 1e-4f ? glm::degrees(std::atan2(flat.x, flat.z)) : 0.f;
    Quat upright = AngleAxis(yaw, Up());

    // How far the root sits above the road on its wheels, plus a little to drop from.
    float height = 0.5f;
    for (WheelCollider* w : {wheelFL.get(), wheelFR.get(), wheelRL.get(), wheelRR.get()}) {
        if (!w) continue;
        Vec3 local = t.InverseTransformPoint(w->transform().TransformPoint(w->center));
        float rest = w->suspensionDistance * (1 - std::clamp(w->suspensionSpring.targetPosition, 0.f, 1.f));
        height = std::max(height, -local.y + rest + w->radius);
    }
    Vec3 pos = t.position();
    Vec3 target = pos + Vec3(0, 1.0f, 0);
    RaycastHit hit;
    auto& world = Physics::World(engine());
    if (world.RaycastIgnoring(pos + Vec3(0, 3, 0), Vec3(0, -1, 0), hit, 10.f, rb)) target.y = hit.point.y + height + 0.3f;
    rb->TeleportAtRest(target, upright);
}

}  // namespace platform
