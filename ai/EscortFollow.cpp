/*
 * Each frame tests a ray ahead of the car and then, while flag is 1, drives the rear wheels,
 * steers the front ones and picks the brake light material. The trigger callbacks and the ray
 * share flag: a player staying in the trigger sets it, and leaving or being hit by the ray clears
 * it.
 */
#include "ai/EscortFollow.h"
#include "ai/AICar.h"
#include "ai/DriverHelpers.h"
#include "ai/PathAI.h"

using namespace platform;

void EscortFollow::Start() {
    if (auto* rb = GetComponent<Rigidbody>()) rb->centerOfMass = centerOfMass;
    GetPath();
}

void EscortFollow::GetPath() {
    // The group object counts as a waypoint here, while this car's own transform is left out so
    // that it never steers to itself.
    path = PathAI::Waypoints(pathGroup, &transform(), true);
    pathLive_ = PathAI::Handles(path);
}

void EscortFollow::OnTriggerStay(Collider& other) {
    if (other.gameObject().CompareTag("Player")) flag = 1;
}

void EscortFollow::OnTriggerExit(Collider& other) {
    if (other.gameObject().CompareTag("Player")) flag = 0;
}

void EscortFollow::Update() {
    // Must come before Move: a player ahead clears flag, and Move would otherwise set the brake
    // torque just applied back to 0.
    Sensors();
    if (flag == 1) {
        Move();
        GetSteer();
        BreakingEffect();
    }
}

void EscortFollow::Sensors() {
    Transform& t = transform();
    Vec3 origin = t.position() + t.forward() * frontSensorStartPoint;
    RaycastHit h;
    if (!Physics::World(engine()).RaycastIgnoring(origin, t.forward(), h, sensorLength, GetComponent<Rigidbody>()))
        return;
    if (HitHasTag(h, "Player")) {
        flag = 0;
        if (wheelRR) wheelRR->brakeTorque = decellarationSpeed;
        if (wheelRL) wheelRL->brakeTorque = decellarationSpeed;
    }
}

void EscortFollow::Move() {
    currentSpeed = SpeedFigure(wheelRL.get());
    // In a sector only currentSpeed is refreshed; the wheels keep the torques they had.
    if (inSector) return;
    float motor = 0, brake = decellarationSpeed;
    if (currentSpeed <= topSpeed) {
        motor = reversing ? -maxTorque : maxTorque;
        brake = 0;
    }
    for (auto* w : {wheelRL.get(), wheelRR.get()})
        if (w) {
            w->motorTorque = motor;
            w->brakeTorque = brake;
        }
}

void EscortFollow::GetSteer() {
    SteerToWaypoint(transform(), path, pathLive_, currentPathObj, distFromPath, maxSteer, wheelFL.get(), wheelFR.get());
}

void EscortFollow::BreakingEffect() {
    if (breakingMesh) breakingMesh->material = isBreaking ? activeBreakLight : idleBreakLight;
}
