#include "platform/physics/BulletWorld.h"
#include <algorithm>
#include <cmath>
#include <optional>

namespace platform {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTyreGrip = 1.0f;         // friction coefficient at stiffness 1
constexpr float kRolling = 0.004f;        // rolling resistance per newton of load
constexpr float kPeakSlipAngle = 0.105f;  // radians (6 degrees) where side grip peaks
constexpr float kLateralHold = 0.5f;      // share of the side slip removed per step at low speed
constexpr float kBumpStop = 10.f;         // spring rate past full compression, times the spring

struct WheelRay : btCollisionWorld::RayResultCallback {
    const btCollisionObject* self;
    btVector3 normal;
    int child = -1;
    explicit WheelRay(const btCollisionObject* s) : self(s) { m_flags = kRayFlags; }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (o == self) return false;
        auto* a = static_cast<Actor*>(o->getUserPointer());
        return a && a->type != Actor::Type::Trigger && (a->type != Actor::Type::Body || !a->children.empty());
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        normal = normalInWorldSpace ? r.m_hitNormalLocal : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        auto* a = static_cast<Actor*>(r.m_collisionObject->getUserPointer());
        child = (a && a->type == Actor::Type::Body && r.m_localShapeInfo) ? r.m_localShapeInfo->m_triangleIndex : -1;
        return r.m_hitFraction;
    }
};

}  // namespace

WheelCollider::~WheelCollider() {
    if (world_) world_->Unregister(this);
}

void WheelCollider::OnEnable() { Physics::World(engine()).Register(this); }

void WheelCollider::OnDisable() {
    if (world_) world_->Unregister(this);
    grounded_ = false;
}

Rigidbody* WheelCollider::attachedRigidbody() const {
    for (Transform* t = &transform(); t; t = t->parent())
        for (auto& c : t->gameObject().components())
            if (auto* rb = dynamic_cast<Rigidbody*>(c.get()); rb && rb->Alive() && rb->isActiveAndEnabled()) return rb;
    return nullptr;
}

bool WheelCollider::GetGroundHit(WheelHit& hit) const {
    if (!grounded_) return false;
    hit = hit_;
    if (hit.collider && !hit.collider->Alive()) hit.collider = nullptr;
    return true;
}

void WheelCollider::GetWorldPose(Vec3& pos, Quat& rot) const {
    const Transform& t = transform();
    pos = t.TransformPoint(center) - t.up() * extension();
    rot = t.rotation() * AngleAxis(steerAngle, Up()) * AngleAxis(spinAngle_, Right());
}

Vec3 WheelCollider::localWheelCenter() const {
    // The travel is in metres of the world; the frame's axes may be scaled.
    return center - Vec3(0, extension() / (hasPose_ ? scaleY_ : transform().lossyScale().y), 0);
}

// One step of every wheel: a ray down the suspension, spring and damper along it, and tyre
// forces in the ground plane, all put on the car's body before the world steps.
void PhysicsWorld::StepWheels(double dtD) {
    auto& im = *impl_;
    const float dt = (float)dtD;
    if (im.wheels.empty() || dt <= 0) return;
    auto& contacts = im.wheelScratch.contacts;
    auto& live = im.wheelScratch.live;
    contacts.clear();
    live.clear();
    const float g = std::fabs(im.world.getGravity().y());

    // Count the wheels of each body first: each grounded one carries its share of the weight.
    // Each wheel's body is looked up again only when bodies or colliders came or went.
    if (wheelBodiesStale_) {
        for (auto* w : im.wheels) w->body_ = w->attachedRigidbody();
        wheelBodiesStale_ = false;
    }
    for (auto* w : im.wheels) {
        Rigidbody* rb = w->isActiveAndEnabled() ? w->body_.get() : nullptr;
        if (rb && !rb->isActiveAndEnabled()) rb = nullptr;
        Actor* a = rb ? rb->actor_ : nullptr;
        if (!a || !a->body() || rb->isKinematic) {
            w->grounded_ = false;  // off its body: no ground, no spin figures
            w->rpm_ = 0;
            continue;
        }
        if (!a->hasWheels) {
            a->hasWheels = true;
            a->body()->setActivationState(DISABLE_DEACTIVATION);
        }
        live.push_back({w, a});
        a->groundedWheels++;  // wheels per body, for now
    }
    // The suspension rays, a body at a time. A body's wheels sit close together: the broadphase is
    // asked once for what lies under all of them, and each ray then tests only that. The rays are
    // worked out as their body comes, into a few slots that stay in the cache, rather than all
    // first into a list as long as the wheels, which is out of the cache again by the next step.
    auto suspensionRay = [](WheelCollider* w) {
        Transform& t = w->transform();
        Vec3 up = t.up(), top = t.TransformPoint(w->center);
        float length = std::max(0.f, w->suspensionDistance) + std::max(0.01f, w->radius);
        // The frame's scale along up, for the tyre visuals: the pose just worked out read these
        // scales, so they are at hand, which they no longer are when the visuals run.
        return WheelScratch::Suspension{up, top, t.lossyScale().y, ToBt(top), ToBt(top - up * length)};
    };
    NearbyObjects& near = im.wheelNear;
    const Actor* nearFor = nullptr;
    size_t first = 0;  // the first wheel of the body whose rays are in `rays` and `cast`
    WheelScratch::Suspension rays[NearbyObjects::kMaxRays];
    std::optional<WheelRay> cast[NearbyObjects::kMaxRays];
    for (size_t i = 0; i < live.size(); ++i) {
        auto [w, a] = live[i];
        btRigidBody* body = a->body();
        float susp = std::max(0.f, w->suspensionDistance);
        float radius = std::max(0.01f, w->radius);
        float length = susp + radius;
        if (a != nearFor) {
            // A new body: all its rays are cast now (they see the world as the last step left
            // it, whatever forces its wheels add meanwhile).
            nearFor = a;
            first = i;
            size_t n = 0;
            while (i + n < live.size() && live[i + n].second == a) ++n;
            const size_t held = std::min(n, (size_t)NearbyObjects::kMaxRays);
            for (size_t k = 0; k < held; ++k) rays[k] = suspensionRay(live[i + k].first);
            near.gathered = false;  // one ray: the broadphase walk is as cheap
            if (n > 1 && n <= (size_t)NearbyObjects::kMaxRays) {
                btVector3 lo = rays[0].from, hi = rays[0].from;
                for (size_t k = 0; k < n; ++k)
                    for (const btVector3* p : {&rays[k].from, &rays[k].to}) {
                        lo.setMin(*p);
                        hi.setMax(*p);
                    }
                near.Gather(im.world, lo, hi);
            }
            btVector3 from[NearbyObjects::kMaxRays], to[NearbyObjects::kMaxRays];
            btCollisionWorld::RayResultCallback* cbs[NearbyObjects::kMaxRays];
            int batch = 0;
            for (size_t k = 0; k < held; ++k) {
                WheelRay& ray = cast[k].emplace(body);
                if (near.gathered && near.Holds(rays[k].from, rays[k].to)) {
                    from[batch] = rays[k].from;
                    to[batch] = rays[k].to;
                    cbs[batch++] = &ray;
                } else {
                    WorldRayTest(im.world, rays[k].from, rays[k].to, ray);
                }
            }
            near.RayTests(from, to, cbs, batch);
        }
        // Past the slots (a body with more wheels than a batch holds) a ray is worked out and cast
        // on its own.
        const bool inSlots = i - first < (size_t)NearbyObjects::kMaxRays;
        const WheelScratch::Suspension sr = inSlots ? rays[i - first] : suspensionRay(w);
        std::optional<WheelRay> alone;
        if (!inSlots) WorldRayTest(im.world, sr.from, sr.to, alone.emplace(body));
        WheelRay& ray = alone ? *alone : *cast[i - first];
        Vec3 up = sr.up, top = sr.top;
        w->hasPose_ = true;
        w->scaleY_ = sr.scaleY;
        if (!ray.hasHit()) {
            w->grounded_ = false;
            w->extension_ = susp;
            w->travel_ = 1;
            w->hit_ = WheelHit{};
            continue;
        }
        float dist = ray.m_closestHitFraction * length;
        float ext = dist - radius;  // negative: pressed past full compression
        float compression = susp > 0 ? 1 - ext / susp : (ext <= 0 ? 1.f : 0.f);
        Vec3 point = top - up * dist;
        Vec3 normal = glm::normalize(FromBt(ray.normal));
        if (glm::dot(normal, up) < 0) normal = -normal;

        btRigidBody* ground = btRigidBody::upcast(const_cast<btCollisionObject*>(ray.m_collisionObject));
        if (ground && ground->isStaticOrKinematicObject()) ground = nullptr;
        Vec3 rel = FromBt(body->getVelocityInLocalPoint(ToBt(point) - body->getCenterOfMassPosition()));
        if (ground) rel -= FromBt(ground->getVelocityInLocalPoint(ToBt(point) - ground->getCenterOfMassPosition()));
        float closing = -glm::dot(rel, up);  // compression speed

        // Spring about the target point plus the wheel's share of the weight, so a car sits at
        // its target height whatever the spring rate; the weight share fades out towards full
        // extension so a soft spring cannot push the wheel off the ground.
        float mass = body->getInvMass() > 0 ? 1.f / body->getInvMass() : 0.f;
        float share = mass * g / std::max(1, a->groundedWheels);
        float target = std::clamp(w->suspensionSpring.targetPosition, 0.f, 1.f);
        float weightPart = target > 0 ? std::min(1.f, std::max(0.f, compression) / target) : 1.f;
        float force = share * weightPart + w->suspensionSpring.spring * (compression - target) * susp +
                      w->suspensionSpring.damper * closing;
        if (compression > 1) force += kBumpStop * w->suspensionSpring.spring * (compression - 1) * std::max(susp, 0.05f);
        force = std::max(0.f, force);

        body->applyForce(ToBt(up * force), ToBt(point) - body->getCenterOfMassPosition());
        if (ground) ground->applyForce(ToBt(-up * force), ToBt(point) - ground->getCenterOfMassPosition());

        w->grounded_ = true;
        w->extension_ = std::clamp(ext, 0.f, susp);
        w->travel_ = susp > 0 ? w->extension_ / susp : 0;
        w->hit_ = WheelHit{};
        w->hit_.point = point;
        w->hit_.normal = normal;
        w->hit_.force = force;
        Actor* ga = static_cast<Actor*>(ray.m_collisionObject->getUserPointer());
        w->hit_.collider = ga ? ga->ColliderFor(ray.child) : nullptr;
        contacts.push_back({w, a, up, rel, ground});
    }
    for (auto& [w, a] : live) a->groundedWheels = 0;
    for (auto& c : contacts) c.a->groundedWheels++;

    // Tyres.
    for (auto& c : contacts) {
        WheelCollider* w = c.w;
        btRigidBody* body = c.a->body();
        // The contact's point, normal and load as the suspension left them in the wheel's hit.
        const Vec3 point = w->hit_.point, normal = w->hit_.normal;
        const float load = w->hit_.force;
        float radius = std::max(0.01f, w->radius);
        float mass = body->getInvMass() > 0 ? 1.f / body->getInvMass() : 0.f;
        float mEff = mass / std::max(1, c.a->groundedWheels);
        Vec3 heading = w->transform().forward();
        if (w->steerAngle != 0) {
            // AngleAxis(steerAngle, up), with the half angle's sine and cosine kept while the
            // angle holds: the same quaternion.
            if (w->steerAngle != w->steerCosSinFor_) {
                float half = glm::radians(w->steerAngle) * 0.5f;
                w->steerCosSin_ = {std::cos(half), std::sin(half)};
                w->steerCosSinFor_ = w->steerAngle;
            }
            heading = Quat(w->steerCosSin_.x, glm::normalize(c.up) * w->steerCosSin_.y) * heading;
        }
        Vec3 fwd = heading - normal * glm::dot(heading, normal);
        float fwdLength = std::sqrt(glm::dot(fwd, fwd));  // glm::length; normalize divides by the same root
        if (fwdLength < 1e-4f) continue;
        fwd = fwd * (1.f / fwdLength);
        Vec3 side = glm::cross(normal, fwd);
        const Vec3 rel = c.rel;  // forces only gather until the step: the velocities are unchanged
        // Gravity's pull along the road this step counts too, or a braked car creeps down a slope.
        Vec3 grav = FromBt(body->getGravity());
        float vLong = glm::dot(rel, fwd);
        float vLat = glm::dot(rel, side);
        float gLong = glm::dot(grav, fwd) * dt, gLat = glm::dot(grav, side) * dt;

        // Drive, then brakes and rolling resistance, which can stop the wheel but never push it back.
        float drive = w->motorTorque / radius;
        float resist = std::fabs(w->brakeTorque) / radius + kRolling * load;
        float vNext = vLong + gLong + drive * dt / std::max(mEff, 1e-3f);
        float fx = drive - std::clamp(vNext * mEff / dt, -resist, resist);

        // Side force: a slip-angle curve at speed, capped so that at walking pace it removes only
        // part of the sideways slip per step instead of overshooting.
        float slipAngle = std::atan2(vLat, std::max(std::fabs(vLong), 0.5f));
        float latNext = vLat + gLat;
        float muY = kTyreGrip * std::max(0.f, w->sidewaysFriction.stiffness);
        float muX = kTyreGrip * std::max(0.f, w->forwardFriction.stiffness);
        float curve = muY * load * std::min(1.f, std::fabs(slipAngle) / kPeakSlipAngle);
        float hold = std::fabs(latNext) * mEff / dt * kLateralHold;
        float fy = -std::copysign(std::min(std::max(curve, std::fabs(gLat) * mEff / dt), hold), latNext);

        // Friction ellipse.
        float capX = muX * load, capY = muY * load;
        float ex = capX > 0 ? fx / capX : (fx != 0 ? 1e9f : 0.f);
        float ey = capY > 0 ? fy / capY : (fy != 0 ? 1e9f : 0.f);
        // The root only when it can exceed one (a root that rounds to one divides by one).
        if (float n2 = ex * ex + ey * ey; n2 > 1) {
            float n = std::sqrt(n2);
            fx /= n;
            fy /= n;
        }
        Vec3 f = fwd * fx + side * fy;
        // Forces act at the wheel centre height, which keeps the body from tipping over so easily.
        Vec3 at = point + c.up * radius;
        body->applyForce(ToBt(f), ToBt(at) - body->getCenterOfMassPosition());
        if (c.ground) c.ground->applyForce(ToBt(-f), ToBt(point) - c.ground->getCenterOfMassPosition());

        w->hit_.forwardDir = fwd;
        w->hit_.sidewaysDir = side;
        w->hit_.sidewaysSlip = slipAngle;
        w->omega_ = vLong / radius;
        w->hit_.forwardSlip = 0;
    }

    // Spin of wheels in the air, and the figures every wheel reports.
    for (auto& [w, a] : live) {
        float radius = std::max(0.01f, w->radius);
        if (!w->grounded_) {
            float inertia = std::max(0.05f, 0.5f * w->mass * radius * radius);
            w->omega_ += w->motorTorque / inertia * dt;
            float stop = (std::fabs(w->brakeTorque) + w->wheelDampingRate) / inertia * dt;
            w->omega_ = std::fabs(w->omega_) <= stop ? 0.f : w->omega_ - std::copysign(stop, w->omega_);
        }
        w->rpm_ = w->omega_ * 60.f / (2 * kPi);
        float spin = w->spinAngle_ + w->omega_ * dt * 180.f / kPi;
        w->spinAngle_ = std::fabs(spin) < 360.f ? spin : std::fmod(spin, 360.f);  // fmod leaves these as they are
    }
}

}  // namespace platform
