#pragma once
// A trigger volume on the road that brakes traffic cars passing it too fast and lights their
// brake lamps. It writes the car's fields; the car's Move leaves torques alone meanwhile.
#include "platform/core/Behaviour.h"
#include "platform/physics/Physics.h"

class AICar;

class AIBrakeSector : public platform::Behaviour {
    PATROLI_BEHAVIOUR(AIBrakeSector)
public:
    float maxBreakTorque = 0;
    float minCarSpeed = 0;

    PATROLI_FIELDS(maxBreakTorque, minCarSpeed)
    void OnTriggerStay(platform::Collider& other) override;
    void OnTriggerExit(platform::Collider& other) override;

private:
    static AICar* CarOf(platform::Collider& other);
};
