/*
 * Drives a convoy car by distance: once isReady is set from outside, each frame first sets rear
 * motor and brake torque from the gap to pathPosition, then steers along the waypoints gathered in
 * Start.
 */
#include "ai/AIEscort.h"
#include "ai/DriverHelpers.h"
#include "ai/PathAI.h"
#include "platform/core/Statics.h"

using namespace platform;

Handle<AIEscort> AIEscort::instan;

void AIEscort::Awake() { instan = this; }

void AIEscort::Start() {
    GameObject* group = FindWithTag("path");
    if (!group) return;  // no path in this scene: the car stays put
    pathGroup = &group->transform();
    if (auto* body = GetComponent<Rigidbody>()) body->centerOfMass = centerOfMass;
    GetPath();
    // An empty NomorUrut leaves no object to follow, and Move then returns without touching the
    // wheels.
    pathPosition = NomorUrut.empty() ? nullptr : FindWithTag(NomorUrut);
    rb = GetComponent<Rigidbody>();
    isReady = false;
}

void AIEscort::GetPath() {
    path = PathAI::Waypoints(pathGroup, &transform(), true);
    pathLive_ = PathAI::Handles(path);
}

void AIEscort::Update() {
    if (!isReady) return;
    Move();
    GetSteer();
}

void AIEscort::Move() {
    // Nothing to keep a gap to: wait where it stands rather than drive blind.
    if (!pathPosition) return;
    float d = glm::length(transform().position() - pathPosition->transform().position());
    float motor = 0, brake = 50000;
    // With distanceAI 10 and distanceTerdekat 4, a gap of 12 drives, 10 brakes, and 3 also zeroes
    // the body's velocities below.
    if (d > distanceAI) {
        motor = maxTorque;
        brake = 0;
    }
    for (auto* w : {wheelRL.get(), wheelRR.get()})
        if (w) {
            w->motorTorque = motor;
            w->brakeTorque = brake;
        }
    if (d < distanceTerdekat && rb) {
        rb->SetVelocity(Vec3(0));
        rb->SetAngularVelocity(Vec3(0));
    }
}

void AIEscort::GetSteer() {
    SteerToWaypoint(transform(), path, pathLive_, currentPathObj, distFromPath, maxSteer, wheelFL.get(), wheelFR.get());
}
