#pragma once
// A trigger volume of a world scene that takes the player's car straight into another scene.
#include "platform/core/Engine.h"
#include <string>

class PindahSceneKotaManager : public platform::Behaviour {
    PATROLI_BEHAVIOUR(PindahSceneKotaManager)
public:
    std::string namescene;

    void OnTriggerEnter(platform::Collider& other) override;
    PATROLI_FIELDS(namescene)
};
