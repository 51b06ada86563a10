#pragma once
// The escort's start point: when the player arrives the escort car sets off, the escort's
// own objects appear and the start point goes away a second later.
#include "platform/core/Behaviour.h"
#include "platform/core/GameObject.h"
#include "platform/physics/Physics.h"

class TitikMulaiEscort : public platform::Behaviour {
    PATROLI_BEHAVIOUR(TitikMulaiEscort)
public:
    platform::Handle<platform::GameObject> TitikEscort;

    PATROLI_FIELDS(TitikEscort)
    void Start() override;
    void OnTriggerEnter(platform::Collider& other) override;
};
