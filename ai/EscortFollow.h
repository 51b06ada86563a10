/*
 * Holds the tuning and running state of a driver fed by three sources: trigger callbacks, a
 * forward ray and a list of waypoints. Start gathers the waypoints once, and Update then combines
 * all three every frame.
 */
#pragma once
// A convoy car that drives along its path only while the player's car is near it (inside its
// trigger volume) and not right in front of it.
#include "platform/core/Behaviour.h"
#include "platform/core/GameObject.h"
#include "platform/physics/Physics.h"
#include "platform/render/Components.h"
#include <memory>
#include <vector>

class EscortFollow : public platform::Behaviour {
    PATROLI_BEHAVIOUR(EscortFollow)
public:
    platform::Transform* pathGroup = nullptr;
    // GetPath fills this together with pathLive_, entry for entry. If their sizes differ,
    // SteerToWaypoint skips its test for destroyed waypoints.
    std::vector<platform::Transform*> path;
    int currentPathObj = 0;
    float distFromPath = 20;
    float maxSteer = 15;
    platform::Handle<platform::WheelCollider> wheelFL, wheelFR, wheelRL, wheelRR;
    float maxTorque = 50;
    // Compared with what SpeedFigure returns for the rear left wheel, so it must be in that unit;
    // above it Move brakes with decellarationSpeed.
    float topSpeed = 0;
    float decellarationSpeed = 10;
    float sensorLength = 5;
    // Distance ahead of the car's position at which the ray starts: with 5 here and a sensorLength
    // of 5, it covers 5 to 10 units ahead.
    float frontSensorStartPoint = 5;
    platform::Handle<platform::MeshRenderer> breakingMesh;
    std::shared_ptr<platform::Material> idleBreakLight, activeBreakLight;
    bool isBreaking = false;
    bool reversing = false;
    bool inSector = false;
    // 1 while the car may drive, otherwise 0; it starts at 0, so the car waits for the player.
    int flag = 0;
    float currentSpeed = 0;
    platform::Vec3 centerOfMass{0, 0, 0};

    PATROLI_FIELDS(pathGroup, PATROLI_READONLY(path, pathLive_), currentPathObj, distFromPath, maxSteer,
                   wheelFL, wheelFR, wheelRL, wheelRR, maxTorque, topSpeed, decellarationSpeed, sensorLength,
                   frontSensorStartPoint, breakingMesh, idleBreakLight, activeBreakLight, isBreaking,
                   reversing, inSector, flag, currentSpeed, centerOfMass)
    void Start() override;
    void Update() override;
    void OnTriggerStay(platform::Collider& other) override;
    void OnTriggerExit(platform::Collider& other) override;

    void GetPath();
    void Sensors();
    void Move();
    void GetSteer();
    void BreakingEffect();

private:
    std::vector<platform::Handle<platform::GameObject>> pathLive_;
};
