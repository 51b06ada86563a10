#include "ai/AIPatrol.h"
#include "platform/core/Statics.h"

using namespace platform;

void AIPatrol::Start() {
    nav = GetComponent<NavMeshAgent>();
    if (!nav) Debug::LogWarning("AIPatrol " + gameObject().name() + ": no NavMeshAgent");
    GotoNextpoint();
}

void AIPatrol::GotoNextpoint() {
    if (point.empty()) return;
    // destPoint is a public field a scene may set; keep it inside the list.
    const int n = (int)point.size();
    destPoint = ((destPoint % n) + n) % n;
    if (nav && point[destPoint]) nav->SetDestination(point[destPoint]->transform().position());
    destPoint = (destPoint + 1) % n;
}

void AIPatrol::Update() {
    if (!nav) return;
    if (!nav->pathPending() && nav->remainingDistance() < 0.5f) GotoNextpoint();
}
