#include "ai/AICar.h"
#include "ai/DriverHelpers.h"
#include "ai/PathAI.h"
#include "platform/core/Statics.h"
#include <cmath>

using namespace platform;

float SpeedFigure(const WheelCollider* wheel) {
    if (!wheel) return 0;
    float v = wheel->radius * 6 * wheel->rpm() * 60 / 1000;
    return (float)std::nearbyint(v);  // the default rounding mode: halves to even
}

void AICar::Start() {
    if (auto* rb = GetComponent<Rigidbody>()) rb->centerOfMass = centerOfMass;
    GetPath();
}

void AICar::GetPath() {
    path = PathAI::Waypoints(pathGroup, &transform(), true);
    pathLive_ = PathAI::Handles(path);
}

namespace {
void SetRearBrakes(AICar& c, float torque) {
    if (c.wheelRR) c.wheelRR->brakeTorque = torque;
    if (c.wheelRL) c.wheelRL->brakeTorque = torque;
}
void SetRearMotor(AICar& c, float torque) {
    if (c.wheelRR) c.wheelRR->motorTorque = torque;
    if (c.wheelRL) c.wheelRL->motorTorque = torque;
}
}  // namespace

void AICar::Update() {
    Sensors();
    // Backing out must move the car even while its sensors see the obstacle it is stuck on:
    // that is when it is needed. The sensors' brakes would hold it, so they are let go.
    if (reversing) {
        SetRearMotor(*this, -maxTorque);
        SetRearBrakes(*this, 0);
    }
    if (flag == 0) {
        Move();
        GetSteer();
        BreakingEffect();
    }
}

bool AICar::Cast(Vec3 origin, Vec3 dir, float length) {
    ++rays_;
    hit = RaycastHit{};
    if (sensorRays_) return sensorRays_->RaycastIgnoring(origin, dir, hit, length, sensorBody_);
    return Physics::World(engine()).RaycastIgnoring(origin, dir, hit, length, GetComponent<Rigidbody>());
}

bool AICar::IsTerrain() const { return HitHasTag(hit, "Terrain"); }


void AICar::Sensors() {
    rays_ = 0;
    Transform& t = transform();
    const Vec3 fwd = t.forward(), right = t.right(), here = t.position();
    const float a = glm::radians(frontSensorsAngle);
    const float L = sensorLength, S = sidewaySensorLength;
    float s = 0;
    flag = 0;

    pos = here + fwd * frontSensorStartPoint;
    posback = here + fwd * backSensorStartPoint;
    // Every sensor ray lies in the car's flat plane inside this rectangle: one broadphase query
    // serves them all.
    const float reachFwd = std::max({0.f, frontSensorStartPoint + L, backSensorStartPoint});
    const float reachBack = std::min({0.f, backSensorStartPoint - L, frontSensorStartPoint});
    const float wide = std::max({S, std::fabs(frontSensorSideDist) + L * std::fabs(std::sin(a)),
                                 std::fabs(backSensorSideDist) + L * std::fabs(std::sin(a))});
    Vec3 lo = here, hi = here;
    for (float f : {reachFwd, reachBack})
        for (float r : {-wide, wide}) {
            Vec3 corner = here + fwd * f + right * r;
            lo = glm::min(lo, corner);
            hi = glm::max(hi, corner);
        }
    RayGroup group(Physics::World(engine()), lo - Vec3(0.1f), hi + Vec3(0.1f));
    Rigidbody* const body = GetComponent<Rigidbody>();  // nothing below adds or removes one
    sensorRays_ = &group;
    sensorBody_ = body;

    // Front centre: brakes for what it sees, lets go on an open road, leaves them on terrain.
    const bool ahead = Cast(pos, fwd, L);
    const RaycastHit aheadHit = hit;
    if (ahead) {
        if (!IsTerrain()) {
            ++flag;
            SetRearBrakes(*this, decellarationSpeed);
        }
    } else if (!inSector) {
        // A sector's brakes must last until the next physics step, which comes after this
        // frame; releasing them here would undo every sector before it could act.
        SetRearBrakes(*this, 0);
    }

    // Front right, then its angled ray only when the straight one hits nothing at all.
    Vec3 o = pos + right * frontSensorSideDist;
    if (Cast(o, fwd, L)) {
        if (!IsTerrain()) {
            ++flag;
            if (engine().debug().logSensors) Debug::Log("Avoiding");
            s = -1;
        }
    } else if (Cast(o, std::cos(a) * fwd + std::sin(a) * right, L) && !IsTerrain()) {
        ++flag;
        s = -0.5f;
    }

    o = pos - right * frontSensorSideDist;
    if (Cast(o, fwd, L)) {
        if (!IsTerrain()) {
            ++flag;
            if (engine().debug().logSensors) Debug::Log("Avoiding");
            s += 1;
        }
    } else if (Cast(o, std::cos(a) * fwd - std::sin(a) * right, L) && !IsTerrain()) {
        ++flag;
        s += 0.5f;
    }

    if (Cast(here, right, S) && !IsTerrain()) {
        ++flag;
        tancapgas = true;
        s -= 0.5f;
    }

    if (!Cast(here, -right, S)) {
        Invoke(&AICar::DelayFalse, 5);
    } else if (!IsTerrain()) {
        ++flag;
        if (engine().debug().logSensors) Debug::Log("AvoidingLeft");
        tancapgas = true;
        s += 0.5f;
    }

    // Rear rays only boost: something close behind, so speed away from it.
    auto rear = [&](Vec3 origin, Vec3 angled) {
        if (Cast(origin, -fwd, L)) {
            if (!IsTerrain()) tancapgas = true;
        } else if (Cast(origin, angled, L) && !IsTerrain()) {
            tancapgas = true;
        }
    };
    rear(posback + right * backSensorSideDist, -std::cos(a) * fwd - std::sin(a) * right);
    rear(posback - right * backSensorSideDist, -std::cos(a) * fwd + std::sin(a) * right);

    // Nothing steered yet: the surface ahead decides which way round (the front centre ray's
    // answer: nothing has moved since).
    if (s == 0) {
        hit = aheadHit;
        if (ahead && !IsTerrain()) s = hit.normal.x < 0 ? -1.f : 1.f;
    }
    sensorRays_ = nullptr;

    // Stuck detection.
    float v = 0;
    if (body) v = glm::length(body->velocity());
    const float dt = Time::deltaTime();
    bool reverseNow = reversing;
    if (!reversing) {
        if (v < 1) {
            reverCounter += dt;
            if (reverCounter >= waitToReverse) {
                reverCounter = 0;
                reversing = true;
                reverseNow = true;
                // The reversing rule runs in this same frame.
            }
        } else {
            reverCounter = 0;
        }
    }
    if (reverseNow) {
        s = -s;
        reverCounter += dt;
        if (reverCounter >= reverFor) {
            reverCounter = 0;
            reversing = false;
        }
    }

    if (flag != 0) AvoidSteer(s);
}

void AICar::AvoidSteer(float senstivity) {
    if (wheelFL) wheelFL->steerAngle = avoidSpeed * senstivity;
    if (wheelFR) wheelFR->steerAngle = avoidSpeed * senstivity;
}

void AICar::Move() {
    currentSpeed = SpeedFigure(wheelRL.get());
    if (currentSpeed <= topSpeed_) {
        if (inSector) return;
        if (reversing) {
            SetRearMotor(*this, -maxTorque);
        } else if (tancapgas) {
            SetRearMotor(*this, maxTorqueAvoid);
            topSpeed_ = topspeedgas;
        } else {
            topSpeed_ = topspeedidle;
            SetRearMotor(*this, maxTorque);
        }
        SetRearBrakes(*this, 0);
    } else {
        if (inSector) return;
        SetRearMotor(*this, 0);
        SetRearBrakes(*this, decellarationSpeed);
    }
}

void AICar::GetSteer() {
    SteerToWaypoint(transform(), path, pathLive_, currentPathObj, distFromPath, maxSteer, wheelFL.get(), wheelFR.get());
}

void AICar::BreakingEffect() {
    if (!breakingMesh) return;
    breakingMesh->material = isBreaking ? activeBreakLight : idleBreakLight;
}

void AICar::DelayFalse() { tancapgas = false; }
