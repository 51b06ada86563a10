#pragma once
// Anti-roll bars of a convoy car: on each axle, push down at the wheel whose suspension is
// more extended and up at the other, in proportion to the difference.
#include "platform/core/Behaviour.h"
#include "platform/physics/Physics.h"
#include <vector>

class AntiRollEscort : public platform::Behaviour {
    PATROLI_BEHAVIOUR(AntiRollEscort)
public:
    std::vector<platform::Handle<platform::WheelCollider>> WheelFL;  // left wheel of each axle
    std::vector<platform::Handle<platform::WheelCollider>> WheelFR;  // right wheel of each axle
    platform::Handle<platform::Rigidbody> rbody;
    float AntiRoll = 5000;
    float antiRollForce = 0;

    PATROLI_FIELDS(WheelFL, WheelFR, rbody, AntiRoll, antiRollForce)
    void FixedUpdate() override;
};
