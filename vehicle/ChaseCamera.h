#pragma once
#include "platform/core/Engine.h"

// The car camera behind and above the car, kept out of buildings and other cars: a ray from
// the car's roof to where the camera wants to be; on a hit the camera comes in in front of it
// at once, and goes back out smoothly once the way is clear.
class ChaseCamera : public platform::Behaviour {
    PATROLI_BEHAVIOUR(ChaseCamera)
public:
    platform::Vec3 offset{0, 3.2f, -8};  // where the camera wants to be, in the car's frame
    platform::Vec3 pivot{0, 1.4f, 0};    // where the ray starts, in the car's frame (above the roof)
    float clearance = 0.4f;              // kept between the camera and what it would go into
    float minDistance = 1.2f;            // never closer to the pivot than this
    float returnSpeed = 4;               // metres per second the camera goes back out
    float distance = -1;                 // the current distance from the pivot (-1: not placed yet)

    void LateUpdate() override;
    PATROLI_FIELDS(offset, pivot, clearance, minDistance, returnSpeed, distance)
};
