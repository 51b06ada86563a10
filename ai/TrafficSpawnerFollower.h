#pragma once
// Keeps the traffic spawner on the local player's car, and switches it on only in offline
// games outside the mode "ModeMabur".
#include "platform/core/Behaviour.h"
#include "platform/core/GameObject.h"

class TrafficSpawnerFollower : public platform::Behaviour {
    PATROLI_BEHAVIOUR(TrafficSpawnerFollower)
public:
    platform::Transform* target = nullptr;
    platform::Handle<platform::GameObject> carCameraObject;

    PATROLI_FIELDS(PATROLI_READONLY(target, targetObj_.get()), carCameraObject)
    void Start() override;
    void LateUpdate() override;

private:
    platform::Handle<platform::GameObject> targetObj_;
};
