/*
 * Casts a ray from the pivot towards the wanted spot and sets the camera on that line, short of
 * the first hit that is neither a trigger nor the car's own body. The distance field carries over
 * between frames, which makes the slow return possible.
 */
#include "vehicle/ChaseCamera.h"
#include "platform/core/Statics.h"
#include "platform/physics/Physics.h"
#include <algorithm>

using namespace platform;

void ChaseCamera::LateUpdate() {
    Transform* car = transform().parent();
    if (!car) return;
    Vec3 from = car->TransformPoint(pivot), want = car->TransformPoint(offset);
    Vec3 d = want - from;
    float full = glm::length(d);
    if (full < 1e-4f) return;
    d /= full;
    const Rigidbody* own = car->gameObject().GetComponent<Rigidbody>();
    float allowed = full;
    // The ray reaches past the wanted spot by the clearance, so a wall just behind the camera
    // counts too. With clearance 0.4, a hit at 5 allows 4.6.
    for (auto& h : Physics::RaycastAll(from, d, full + clearance)) {
        if (!h.collider || h.collider->isTrigger || (own && h.rigidbody == own)) continue;
        allowed = std::max(minDistance, h.distance - clearance);
        break;
    }
    float dt = Time::deltaTime();
    if (distance < 0 || allowed < distance) distance = allowed;  // in at once: never inside a wall
    else distance = std::min(allowed, distance + returnSpeed * dt);
    transform().SetPosition(from + d * distance);
}

