/*
 * Orbits a camera around a target at a fixed distance, turned by swipes and by a slow automatic
 * turn while nothing touches the screen. ReadSwipe adds to the two velocities; Update then adds
 * these to the angles, places the camera and damps them, so a swipe fades out over several frames.
 */
#include "vehicle/CameraOrbitMobil.h"
#include "platform/core/Statics.h"
#include "platform/physics/Physics.h"
#include "platform/render/Components.h"
#include <algorithm>
#include <cmath>

using namespace platform;

void CameraOrbitMobil::Start() {
    Vec3 e = transform().eulerAngles();
    rotationYAxis = e.y;
    rotationXAxis = e.x;
    if (auto* rb = GetComponent<Rigidbody>()) rb->freezeRotation = true;
}

float CameraOrbitMobil::ClampAngle(float angle, float min, float max) {
    // Wraps by one turn at most: 370 becomes 10 before clamping. min must not exceed max.
    if (angle < -360) angle += 360;
    if (angle > 360) angle -= 360;
    return std::clamp(angle, min, max);
}

void CameraOrbitMobil::ReadSwipe() {
    const auto& touches = engine().input().touches();
    if (touches.empty()) {
        velocityX += xSpeedAuto * Time::deltaTime();
        return;
    }
    // Both coordinates in screen widths, so a swipe measures the same either way.
    float w = (float)std::max(Quality::screenWidth(), 1);
    const Touch& t = touches.front();
    Vec3 at(t.position.x / w, t.position.y / w, 0);
    if (t.phase == TouchPhase::Began) {
        startPos = at;
        startTime = Time::time();
    }
    // A swipe counts once, when the finger lifts; until then the touch just holds back the
    // automatic turn.
    if (t.phase != TouchPhase::Ended) return;
    if (Time::time() - startTime > Max_Swipe_Time) return;
    Vec3 swipe = at - startPos;
    if (glm::length(swipe) < Min_Swipe_Distance) return;
    if (std::fabs(swipe.x) > std::fabs(swipe.y)) {
        // With xSpeed 100 and distance 5 the step is 100 * 5 * 0.02 = 10 degrees.
        float step = xSpeed * distance * 0.02f;
        velocityX += swipe.x > 0 ? step : -step;
    } else {
        float step = ySpeed * 0.02f;
        velocityY += swipe.y > 0 ? step : -step;
    }
}

void CameraOrbitMobil::Update() {
    ReadSwipe();
    rotationYAxis += velocityX;
    rotationXAxis -= velocityY;
    rotationXAxis = ClampAngle(rotationXAxis, yMinLimit, yMaxLimit);
    Quat rotation = Euler(rotationXAxis, rotationYAxis, 0);
    Vec3 center = target ? target->transform().position() : Vec3(0);
    // Stepping back along the rotated z axis keeps the center straight ahead.
    transform().SetPositionAndRotation(rotation * Vec3(0, 0, -distance) + center, rotation);
    float k = Time::deltaTime() * smoothTime;
    velocityX = LerpF(velocityX, 0, k);
    velocityY = LerpF(velocityY, 0, k);
}

