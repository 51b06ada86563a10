/*
 * Ties a game object to one agent in the Detour crowd. Place snaps the object to the mesh and
 * takes a crowd slot, Request gives that agent a target, PushParams hands it the current fields
 * and a braking speed, and AfterStep copies its position and facing back to the transform.
 * crowdIndex_ links the two sides, with -1 meaning not in the crowd. A destination set without a
 * slot is kept in destination_ until the agent has one.
 */
#include "platform/nav/NavMeshAgent.h"
#include "platform/core/Engine.h"
#include "platform/nav/NavMeshService.h"
#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>
#include <cmath>
#include <limits>

namespace platform {

namespace {
bool Pending(unsigned char state) {
    return state == DT_CROWDAGENT_TARGET_REQUESTING || state == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
           state == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
}
}  // namespace

// Remove, Place and Warp test this for null. Request, PushParams and AfterStep do not: they need a
// service with a crowd and, for the agent, a valid crowdIndex_.
NavMeshService* NavMeshAgent::service() const { return engine().GetService<NavMeshService>(); }


void NavMeshAgent::OnEnable() {
    auto& s = NavMeshService::Of(engine());
    s.Register(this);
    // Allows one new placement warning each time the agent is enabled.
    placeLogged_ = false;
    if (s.crowd()) Place(transform().position(), true);
}

void NavMeshAgent::OnDisable() {
    // A disabled agent drops its path, as it leaves the crowd.
    Remove();
    hasDestination_ = false;
    if (auto* s = service()) s->Unregister(this);
}

void NavMeshAgent::Remove() {
    auto* s = service();
    if (s && s->crowd() && crowdIndex_ >= 0) s->crowd()->removeAgent(crowdIndex_);
    // Cleared even without a crowd, so calling this twice does no harm.
    crowdIndex_ = -1;
}

// Call this with no slot held, as Warp does by calling Remove first: success overwrites
// crowdIndex_, and the old agent would stay in the crowd.
bool NavMeshAgent::Place(Vec3 pos, bool logFailure) {
    auto* s = service();
    if (!s || !s->crowd()) return false;
    dtPolyRef ref = 0;
    float nearest[3];
    // The agent will use filter 0 as well, since the zeroed params below leave its filter type at
    // 0.
    const dtQueryFilter* filter = s->crowd()->getFilter(0);
    s->query()->findNearestPoly(&pos.x, &s->placementExtents.x, filter, &ref, nearest);
    if (!ref) {
        if (logFailure && !placeLogged_)
            engine().Log(LogLevel::Warning, "NavMeshAgent " + gameObject().name() + ": no navigation mesh near " + ToString(pos) +
                         ", staying put");
        placeLogged_ = true;
        return false;
    }
    dtCrowdAgentParams p{};
    p.radius = std::min(radius, s->maxAgentRadius_);
    p.height = height;
    p.maxAcceleration = acceleration;
    p.maxSpeed = speed;
    // The ranges scale with size: a radius of 0.5 looks 6 m around for neighbours and 15 m along
    // the path. PushParams repeats both factors.
    p.collisionQueryRange = p.radius * 12;
    p.pathOptimizationRange = p.radius * 30;
    p.separationWeight = 2;
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                    DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
    p.userData = this;
    int idx = s->crowd()->addAgent(nearest, &p);
    if (idx < 0) {
        if (logFailure && !placeLogged_)
            engine().Log(LogLevel::Warning, "NavMeshAgent " + gameObject().name() + ": the crowd is full");
        placeLogged_ = true;
        return false;
    }
    crowdIndex_ = idx;
    // Marks the cached remaining distance as stale.
    distanceFrame_ = -1;
    lastWritten_ = Vec3(nearest[0], nearest[1], nearest[2]);
    transform().SetPosition(lastWritten_);
    return true;
}

// Snaps the target to the mesh first. Both failures return before the cached distance or the
// stored destination changes.
bool NavMeshAgent::Request(Vec3 target, bool logFailure) {
    auto* s = service();
    dtPolyRef ref = 0;
    float nearest[3];
    const dtQueryFilter* filter = s->crowd()->getFilter(0);
    s->query()->findNearestPoly(&target.x, &s->placementExtents.x, filter, &ref, nearest);
    if (!ref || !s->crowd()->requestMoveTarget(crowdIndex_, ref, nearest)) {
        if (logFailure)
            engine().Log(LogLevel::Warning, "NavMeshAgent " + gameObject().name() + ": destination " + ToString(target) +
                         " is off the navigation mesh");
        return false;
    }
    distanceFrame_ = -1;
    return true;
}

bool NavMeshAgent::SetDestination(Vec3 target) {
    if (crowdIndex_ < 0) {
        // Taken up once the agent is on a mesh.
        destination_ = target;
        hasDestination_ = true;
        // False here means not under way yet, not refused: the target is stored, and pathPending
        // reports true.
        return false;
    }
    // A refused target leaves the earlier destination in force.
    if (!Request(target, true)) return false;
    destination_ = target;
    hasDestination_ = true;
    return true;
}

void NavMeshAgent::ResetPath() {
    hasDestination_ = false;
    auto* s = service();
    if (s && s->crowd() && crowdIndex_ >= 0) s->crowd()->resetMoveTarget(crowdIndex_);
    distanceFrame_ = -1;
}

bool NavMeshAgent::pathPending() const {
    if (!hasDestination_) return false;
    if (crowdIndex_ < 0) return true;
    return Pending(service()->crowd()->getAgent(crowdIndex_)->targetState);
}

bool NavMeshAgent::hasPath() const {
    if (!hasDestination_ || crowdIndex_ < 0) return false;
    const dtCrowdAgent* ag = service()->crowd()->getAgent(crowdIndex_);
    // A path still being searched for counts too, so hasPath and pathPending can both be true.
    return ag->targetState == DT_CROWDAGENT_TARGET_VALID || Pending(ag->targetState);
}

Vec3 NavMeshAgent::velocity() const {
    if (crowdIndex_ < 0) return Vec3(0);
    const float* v = service()->crowd()->getAgent(crowdIndex_)->vel;
    return Vec3(v[0], v[1], v[2]);
}

float NavMeshAgent::remainingDistance() const {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    if (!hasDestination_) return 0;
    if (pathPending()) return kInf;
    auto* s = service();
    const dtCrowdAgent* ag = s->crowd()->getAgent(crowdIndex_);
    // Reached when the request is neither valid nor pending, such as after a failed search.
    if (ag->targetState != DT_CROWDAGENT_TARGET_VALID) return kInf;
    // The path is measured at most once per crowd step, however often callers ask.
    if (distanceFrame_ == s->stepCount()) return distance_;

    constexpr int kMax = 256;
    float pts[kMax * 3];
    int n = 0;
    const float* target = ag->corridor.getTarget();
    s->query()->findStraightPath(ag->npos, target, ag->corridor.getPath(), ag->corridor.getPathCount(), pts,
                                 nullptr, nullptr, &n, kMax);
    float d = 0;
    Vec3 prev(ag->npos[0], ag->npos[1], ag->npos[2]);
    for (int i = 0; i < n; ++i) {
        Vec3 p(pts[i * 3], pts[i * 3 + 1], pts[i * 3 + 2]);
        d += glm::distance(prev, p);
        prev = p;
    }
    // A full buffer may have cut the path short, so the rest is counted as a straight line. If the
    // last point is already the target, this adds 0.
    if (n == kMax) d += glm::distance(prev, Vec3(target[0], target[1], target[2]));
    distance_ = d;
    distanceFrame_ = s->stepCount();
    return d;
}

bool NavMeshAgent::Warp(Vec3 pos) {
    auto* s = service();
    // Without a crowd the object still moves, but the result is false.
    if (!s || !s->crowd()) {
        transform().SetPosition(pos);
        lastWritten_ = pos;
        return false;
    }
    Vec3 snapped;
    // Tested before Remove, so a warp to a bad spot leaves the agent in the crowd with its path.
    // Place does its own lookup, so `snapped` goes unread.
    if (!s->SamplePosition(pos, snapped, s->placementExtents)) {
        engine().Log(LogLevel::Warning, "NavMeshAgent " + gameObject().name() + ": cannot warp to " + ToString(pos) +
                     ", no navigation mesh near");
        // Keep the object where the agent is.
        if (crowdIndex_ >= 0) transform().SetPosition(lastWritten_);
        return false;
    }
    Remove();
    if (!Place(pos, true)) return false;
    // The new crowd agent has no target, so the old destination is asked for again from the new
    // spot, and dropped quietly if that fails.
    if (hasDestination_ && !Request(destination_, false)) hasDestination_ = false;
    return true;
}

void NavMeshAgent::PushParams() {
    auto* s = service();
    const dtCrowdAgent* ag = s->crowd()->getAgent(crowdIndex_);
    // Starts from the agent's present params because the update replaces the whole struct;
    // separation weight and userData carry over this way.
    dtCrowdAgentParams p = ag->params;
    p.radius = std::min(std::max(radius, 0.0f), s->maxAgentRadius_);
    p.height = std::max(height, 0.01f);
    p.maxAcceleration = std::max(acceleration, 0.0f);
    p.collisionQueryRange = std::max(p.radius * 12, 0.1f);
    p.pathOptimizationRange = std::max(p.radius * 30, 0.1f);
    // A stopped agent keeps its path and merely gets no speed, unlike ResetPath, which drops the
    // target.
    float maxSpeed = (stopped_ || !hasDestination_) ? 0 : std::max(speed, 0.0f);
    if (maxSpeed > 0 && (autoBraking || stoppingDistance > 0) && !pathPending() &&
        ag->targetState == DT_CROWDAGENT_TARGET_VALID) {
        // Brake in time to come to rest at the stopping distance instead of overshooting the
        // end. The corners the crowd keeps give a cheap lower bound of the distance left.
        const float accel = std::max(acceleration, 0.1f);
        // Braking distance v² / (2a): the default 3.5 m/s and 8 m/s² give about 0.77 m, plus the
        // stopping distance.
        const float brake = maxSpeed * maxSpeed / (2 * accel) + std::max(stoppingDistance, 0.0f);
        float d = 0;
        Vec3 prev(ag->npos[0], ag->npos[1], ag->npos[2]);
        for (int i = 0; i < ag->ncorners; ++i) {
            Vec3 c(ag->cornerVerts[i * 3], ag->cornerVerts[i * 3 + 1], ag->cornerVerts[i * 3 + 2]);
            d += glm::distance(prev, c);
            prev = c;
        }
        const bool atEnd = ag->ncorners > 0 && (ag->cornerFlags[ag->ncorners - 1] & DT_STRAIGHTPATH_END);
        // The crowd keeps just the next few corners. When they fall short of the end, their sum
        // may be too small, so the full path is measured, but not while even that sum exceeds the
        // braking distance.
        if (d < brake && !atEnd) d = remainingDistance();
        if (d < brake) {
            float left = std::max(0.0f, d - std::max(stoppingDistance, 0.0f));
            // The highest speed that can still be shed in the distance left: 0.25 m at 8 m/s²
            // allows 2 m/s.
            maxSpeed = std::min(maxSpeed, std::sqrt(2 * accel * left));
            // The root falls slowly near zero: 0.04 m left would still allow 0.8 m/s, so the last
            // 5 cm are cut off.
            if (stoppingDistance > 0 && left < 0.05f) maxSpeed = 0;
        }
    }
    p.maxSpeed = maxSpeed;
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO | DT_CROWD_SEPARATION;
    // Avoidance samples velocities up to the speed limit, so a halted agent skips it.
    if (p.maxSpeed > 0) p.updateFlags |= DT_CROWD_OBSTACLE_AVOIDANCE;
    s->crowd()->updateAgentParameters(crowdIndex_, &p);
}

void NavMeshAgent::AfterStep(float dt) {
    const dtCrowdAgent* ag = service()->crowd()->getAgent(crowdIndex_);
    Vec3 pos(ag->npos[0], ag->npos[1], ag->npos[2]);
    transform().SetPosition(pos);
    // Read back, so this holds what the transform reports rather than what was asked of it.
    lastWritten_ = transform().position();
    if (updateRotation) {
        // Height is dropped so that the object stays upright on slopes.
        Vec3 flat(ag->vel[0], 0, ag->vel[2]);
        // Near standstill the direction means little and normalising could divide by zero, so the
        // facing is kept.
        if (glm::length(flat) > 0.05f) {
            Quat want = LookRotation(glm::normalize(flat));
            // At 120 degrees per second and a step of 0.02 s, this turns by at most 2.4 degrees.
            transform().SetRotation(RotateTowards(transform().rotation(), want, angularSpeed * dt));
        }
    }
}

}  // namespace platform
