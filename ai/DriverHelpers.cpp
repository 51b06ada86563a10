/*
 * Turns a waypoint's position into a front wheel angle, and a ray hit into a yes or no for a tag.
 * Neither function keeps state: the waypoint index belongs to the caller and is advanced through
 * the reference.
 */
#include "ai/DriverHelpers.h"

using namespace platform;

void SteerToWaypoint(Transform& car, const std::vector<Transform*>& path, const std::vector<Handle<GameObject>>& live,
                     int& current, float reach, float maxSteer, WheelCollider* fl, WheelCollider* fr) {
    if (path.empty()) return;  // nothing to steer to: keep the wheels as they are
    const int n = (int)path.size();
    // An index outside the path wraps into it: with 5 waypoints, -1 becomes 4 and 7 becomes 2.
    if (current < 0 || current >= n) current = ((current % n) + n) % n;
    if (live.size() == path.size() && !live[current]) return;
    Vec3 target = path[current]->position();
    target.y = car.position().y;
    Vec3 r = car.InverseTransformPoint(target);
    float mag = glm::length(r);
    // A waypoint at local (3, 0, 4) is 5 away, so a maxSteer of 15 gives 15 * 3 / 5 = 9. Standing
    // on the waypoint gives 0 instead of a division by zero.
    float steer = mag > 1e-6f ? maxSteer * r.x / mag : 0.f;
    if (fl) fl->steerAngle = steer;
    if (fr) fr->steerAngle = steer;
    if (mag <= reach) {
        current += 1;
        if (current >= n) current = 0;
    }
}

bool HitHasTag(const RaycastHit& hit, const std::string& tag) {
    if (hit.collider && hit.collider->gameObject().CompareTag(tag)) return true;
    return hit.gameObject && hit.gameObject->CompareTag(tag);
}
