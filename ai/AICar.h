#pragma once
// The computer driver of a traffic car: twelve ray sensors around the car decide between
// following its loop of waypoints and steering around, braking for or speeding away from
// what they see; a car stuck for a while backs out. The wheels and the body do the rest.
#include "platform/core/Behaviour.h"
#include "platform/core/GameObject.h"
#include "platform/physics/Physics.h"
#include "platform/render/Components.h"
#include <memory>
#include <vector>

// Speed value of the computer-driven cars: wheel radius × 6 × rpm × 60 / 1000, to the nearest
// whole number with halves to even. 6 is the figure the cars have always used, not 2π.
float SpeedFigure(const platform::WheelCollider* wheel);

class AICar : public platform::Behaviour {
    PATROLI_BEHAVIOUR(AICar)
public:
    platform::Transform* pathGroup = nullptr;
    std::vector<platform::Transform*> path;
    int currentPathObj = 0;
    float distFromPath = 20;
    float maxSteer = 15;
    platform::Handle<platform::WheelCollider> wheelFL, wheelFR, wheelRL, wheelRR;
    float maxTorque = 50;
    float maxTorqueAvoid = 70;
    bool tancapgas = false;
    float currentSpeed = 0;
    float topspeedidle = 60;
    float topspeedgas = 150;
    float decellarationSpeed = 10;
    platform::Handle<platform::MeshRenderer> breakingMesh;
    std::shared_ptr<platform::Material> idleBreakLight, activeBreakLight;
    bool isBreaking = false;
    bool inSector = false;
    float sensorLength = 5;
    float frontSensorStartPoint = 5;
    float frontSensorSideDist = 5;
    float frontSensorsAngle = 30;
    float sidewaySensorLength = 5;
    float backSensorStartPoint = 5;
    float backSensorSideDist = 5;
    float avoidSpeed = 10;
    int flag = 0;
    bool reversing = false;
    float reverCounter = 0;
    float waitToReverse = 2;
    float reverFor = 1.5f;
    platform::Vec3 centerOfMass{0, 0, 0};
    platform::Vec3 pos{0, 0, 0}, posback{0, 0, 0};
    platform::RaycastHit hit;

    PATROLI_FIELDS(pathGroup, PATROLI_READONLY(path, pathLive_), currentPathObj, distFromPath, maxSteer,
                   wheelFL, wheelFR, wheelRL, wheelRR, maxTorque, maxTorqueAvoid, tancapgas, currentSpeed,
                   topspeedidle, topspeedgas, decellarationSpeed, breakingMesh, idleBreakLight,
                   activeBreakLight, isBreaking, inSector, sensorLength, frontSensorStartPoint,
                   frontSensorSideDist, frontSensorsAngle, sidewaySensorLength, backSensorStartPoint,
                   backSensorSideDist, avoidSpeed, flag, reversing, reverCounter, waitToReverse, reverFor,
                   centerOfMass, pos, posback, hit.point, hit.normal, hit.distance)
    void Start() override;
    void Update() override;

    void GetPath();
    void Sensors();
    void Move();
    void GetSteer();
    void BreakingEffect();
    void AvoidSteer(float senstivity);
    void DelayFalse();

    float topSpeed() const { return topSpeed_; }
    // Ray casts of the latest Sensors call.
    int raysCast() const { return rays_; }

private:
    // A ray from the car's sensors; the car's own body is not in their way.
    bool Cast(platform::Vec3 origin, platform::Vec3 dir, float length);
    bool IsTerrain() const;
    platform::RayGroup* sensorRays_ = nullptr;  // while Sensors runs
    platform::Rigidbody* sensorBody_ = nullptr;
    std::vector<platform::Handle<platform::GameObject>> pathLive_;  // the waypoints may be destroyed
    float topSpeed_ = 0;
    int rays_ = 0;
};
