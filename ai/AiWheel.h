#pragma once
// Sits on a wheel mesh of a computer-driven car: spins and steers it with its wheel collider
// and keeps it on the ground under the suspension.
#include "platform/core/Behaviour.h"
#include "platform/physics/Physics.h"

class AiWheel : public platform::Behaviour {
    PATROLI_BEHAVIOUR(AiWheel)
public:
    platform::Handle<platform::WheelCollider> wheelC;

    PATROLI_FIELDS(wheelC)
    void Update() override;

private:
    float spin_ = 0;  // degrees the mesh has turned about its axle, within one turn
};
