#pragma once
#include "platform/core/Engine.h"

// Circles a target at a fixed distance; quick one-finger swipes give it a turning impulse
// that dies away, and with no finger down it may drift around the target by itself.
class CameraOrbitMobil : public platform::Behaviour {
    PATROLI_BEHAVIOUR(CameraOrbitMobil)
public:
    platform::Handle<platform::GameObject> target;
    float distance = 2;
    float xSpeed = 5;
    float ySpeed = 5;
    float yMinLimit = -90;
    float yMaxLimit = 90;
    float smoothTime = 2;
    float rotationYAxis = 0;
    float rotationXAxis = 0;
    float velocityX = 0;
    float velocityY = 0;
    float xSpeedAuto = 0;
    float Max_Swipe_Time = 0.5f;
    float Min_Swipe_Distance = 0.17f;
    platform::Vec3 startPos{0};
    float startTime = 0;

    void Start() override;
    void Update() override;
    PATROLI_FIELDS(target, distance, xSpeed, ySpeed, yMinLimit, yMaxLimit, smoothTime, rotationYAxis, rotationXAxis, velocityX,
                   velocityY, xSpeedAuto, Max_Swipe_Time, Min_Swipe_Distance, startPos, startTime)

    static float ClampAngle(float angle, float min, float max);

private:
    void ReadSwipe();
};
