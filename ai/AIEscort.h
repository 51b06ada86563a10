#pragma once
// The convoy car the escort is about: it waits for the player at the start point, then
// follows its path behind the object it keeps its gap to, and is stopped dead when too close.
#include "platform/core/Behaviour.h"
#include "platform/core/GameObject.h"
#include "platform/physics/Physics.h"
#include <string>
#include <vector>

class AIEscort : public platform::Behaviour {
    PATROLI_BEHAVIOUR(AIEscort)
public:
    static platform::Handle<AIEscort> instan;

    platform::Transform* pathGroup = nullptr;
    std::vector<platform::Transform*> path;
    int currentPathObj = 0;
    float distFromPath = 20;
    float maxSteer = 15;
    platform::Handle<platform::WheelCollider> wheelFL, wheelFR, wheelRL, wheelRR;
    float maxTorque = 50;
    float distanceAI = 0;
    float distanceTerdekat = 0;
    std::string NomorUrut;
    platform::Handle<platform::GameObject> pathPosition;
    platform::Handle<platform::Rigidbody> rb;
    bool isReady = false;
    platform::Vec3 centerOfMass{0, 0, 0};

    PATROLI_FIELDS(pathGroup, PATROLI_READONLY(path, pathLive_), currentPathObj, distFromPath, maxSteer,
                   wheelFL, wheelFR, wheelRL, wheelRR, maxTorque, distanceAI, distanceTerdekat, NomorUrut,
                   pathPosition, rb, isReady, centerOfMass)
    void Awake() override;
    void Start() override;
    void Update() override;

    void GetPath();
    void Move();
    void GetSteer();

private:
    std::vector<platform::Handle<platform::GameObject>> pathLive_;
};
