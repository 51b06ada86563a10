#pragma once
// Walks a navigation agent through `point` in order, then from the first again, for ever.
#include "platform/core/Behaviour.h"
#include "platform/core/GameObject.h"
#include "platform/nav/NavMeshAgent.h"
#include <vector>

class AIPatrol : public platform::Behaviour {
    PATROLI_BEHAVIOUR(AIPatrol)
public:
    std::vector<platform::Handle<platform::GameObject>> point;
    int destPoint = 0;
    platform::Handle<platform::NavMeshAgent> nav;
    PATROLI_FIELDS(point, destPoint, nav)

    void Start() override;
    void Update() override;
    void GotoNextpoint();
};
