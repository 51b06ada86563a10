#pragma once
// A crowd agent on the navigation mesh that moves its object's transform (position and,
// unless updateRotation is off, facing) along its path.
#include "platform/core/Behaviour.h"
#include "platform/math/Math.h"

namespace platform {

class NavMeshService;

class NavMeshAgent : public Behaviour {
    PATROLI_BEHAVIOUR(NavMeshAgent)
public:
    float speed = 3.5f;         // m/s
    float acceleration = 8;     // m/s²
    float angularSpeed = 120;   // deg/s
    float stoppingDistance = 0; // stops this far before the end of the path
    float radius = 0.5f;        // for avoiding other agents
    float height = 2;
    bool updateRotation = true;
    bool autoBraking = true;    // slow down to arrive rather than overshoot the end
    PATROLI_FIELDS(speed, acceleration, angularSpeed, stoppingDistance, radius, height, updateRotation,
                   autoBraking, PATROLI_READONLY(isStopped, stopped_))

    // Sends the agent to the point of the mesh nearest `target`; false when no mesh is
    // near it (the agent keeps its old path).
    bool SetDestination(Vec3 target);
    Vec3 destination() const { return destination_; }
    bool isStopped() const { return stopped_; }
    void SetIsStopped(bool on) { stopped_ = on; }
    // Waiting for the path to the last destination.
    bool pathPending() const;
    bool hasPath() const;
    // Along the path to its end; 0 without a path, infinity while the path is pending.
    float remainingDistance() const;
    Vec3 velocity() const;
    // Moves the agent at once to the mesh point nearest `pos`; false when none is near.
    bool Warp(Vec3 pos);
    void ResetPath();
    bool onNavMesh() const { return crowdIndex_ >= 0; }

    void OnEnable() override;
    void OnDisable() override;

private:
    NavMeshService* service() const;
    bool Place(Vec3 pos, bool logFailure);
    bool Request(Vec3 target, bool logFailure);
    void Remove();
    void PushParams();
    void AfterStep(float dt);

    int crowdIndex_ = -1;
    bool stopped_ = false;
    bool hasDestination_ = false;
    bool placeLogged_ = false;
    Vec3 destination_{0, 0, 0};
    Vec3 lastWritten_{0, 0, 0};
    mutable long distanceFrame_ = -1;
    mutable float distance_ = 0;
    friend class NavMeshService;
};

}  // namespace platform
