/*
 * Ties bodies and colliders to the Bullet world: enabling a component registers it, while
 * disabling or destroying it unregisters it. Writes to a body go through liveBody(), which may
 * first have the world build it, while reads use body() and take what exists now. Without a Bullet
 * body, velocities are held in pendingVelocity_ and pendingAngular_ and read back from there.
 * Colliders describe their shape as a short list of floats.
 */
#include "platform/physics/BulletWorld.h"
#include "platform/render/Components.h"

namespace platform {

namespace {
// Degrees per radian. Callers see angular velocity in degrees, while Bullet and pendingAngular_
// hold radians: 180 is stored as about 3.14.
constexpr float kDeg = 57.29577951308232f;

}  // namespace

btRigidBody* Rigidbody::body() const { return actor_ ? actor_->body() : nullptr; }

// Builds pending Bullet objects so a body made this frame answers at once. Only when something
// is pending: a refresh passes over every body, and cars push forces many times a step.
btRigidBody* Rigidbody::liveBody() {
    if (world_ && world_->NeedsRefreshFor(*this)) world_->Refresh();
    return body();
}

// ------------------------------------------------------------------ Rigidbody

Rigidbody::~Rigidbody() {
    if (world_) world_->Unregister(this);
}

void Rigidbody::OnEnable() { Physics::World(engine()).Register(this); }

void Rigidbody::OnDisable() {
    if (world_) world_->Unregister(this);
}

Vec3 Rigidbody::velocity() const {
    if (auto* b = body()) return FromBt(b->getLinearVelocity());
    return pendingVelocity_;
}

void Rigidbody::SetVelocity(Vec3 v) {
    if (auto* b = liveBody(); b && !isKinematic) {
        b->setLinearVelocity(ToBt(v));
        // Setting a velocity does not wake a sleeping Bullet body, and a sleeping body is not
        // moved by the step.
        b->activate(true);
    } else {
        pendingVelocity_ = v;
    }
}

Vec3 Rigidbody::angularVelocity() const {
    if (auto* b = body()) return FromBt(b->getAngularVelocity()) * kDeg;
    return pendingAngular_ * kDeg;
}

void Rigidbody::SetAngularVelocity(Vec3 d) {
    if (auto* b = liveBody(); b && !isKinematic) {
        b->setAngularVelocity(ToBt(d / kDeg));
        b->activate(true);
    } else {
        pendingAngular_ = d / kDeg;
    }
}

namespace {

// rel is the offset from the centre of mass in world axes; zero gives a push without turning.
// Forces gather until the step, while impulses change the velocity at once. Bullet expects mass to
// be included, so the two modes that ignore mass multiply it in: an acceleration of 2 on a mass of
// 1200 becomes a force of 2400.
void ApplyLinear(btRigidBody* b, Vec3 f, ForceMode mode, const btVector3& rel) {
    if (!b || b->isStaticOrKinematicObject()) return;
    float m = b->getInvMass() > 0 ? 1.f / b->getInvMass() : 0.f;
    btVector3 v = ToBt(f);
    switch (mode) {
    case ForceMode::Force: b->applyForce(v, rel); break;
    case ForceMode::Acceleration: b->applyForce(v * m, rel); break;
    case ForceMode::Impulse: b->applyImpulse(v, rel); break;
    case ForceMode::VelocityChange: b->applyImpulse(v * m, rel); break;
    }
    b->activate(true);
}

void ApplyAngular(btRigidBody* b, Vec3 t, ForceMode mode) {
    if (!b || b->isStaticOrKinematicObject()) return;
    btVector3 v = ToBt(t);
    if (mode == ForceMode::Acceleration || mode == ForceMode::VelocityChange) {
        // Angular acceleration to torque through the world inertia.
        btMatrix3x3 inv = b->getInvInertiaTensorWorld();
        // A tensor with determinant zero has no inverse, as when rotation about an axis is locked;
        // the vector is then applied as it came.
        if (inv.determinant() != 0) v = inv.inverse() * v;
    }
    if (mode == ForceMode::Force || mode == ForceMode::Acceleration)
        b->applyTorque(v);
    else
        b->applyTorqueImpulse(v);
    b->activate(true);
}

}  // namespace

void Rigidbody::AddForce(Vec3 f, ForceMode mode) { ApplyLinear(liveBody(), f, mode, btVector3(0, 0, 0)); }

void Rigidbody::AddRelativeForce(Vec3 f, ForceMode mode) { AddForce(transform().TransformDirection(f), mode); }

void Rigidbody::AddForceAtPosition(Vec3 f, Vec3 worldPosition, ForceMode mode) {
    auto* b = liveBody();
    // ApplyLinear has its own null test, but the offset below already reads the body.
    if (!b) return;
    ApplyLinear(b, f, mode, ToBt(worldPosition) - b->getCenterOfMassPosition());
}

void Rigidbody::AddTorque(Vec3 t, ForceMode mode) { ApplyAngular(liveBody(), t, mode); }

void Rigidbody::AddRelativeTorque(Vec3 t, ForceMode mode) { AddTorque(transform().TransformDirection(t), mode); }

Vec3 Rigidbody::worldCenterOfMass() const {
    if (auto* b = body()) return FromBt(b->getCenterOfMassPosition());
    return transform().TransformPoint(centerOfMass);
}

Vec3 Rigidbody::GetPointVelocity(Vec3 p) const {
    // Despite its name, the Bullet call takes an offset in world axes and adds the spin's share:
    // turning at 2 rad/s about y, a point 3 along x gains 6 towards -z.
    if (auto* b = body()) return FromBt(b->getVelocityInLocalPoint(ToBt(p) - b->getCenterOfMassPosition()));
    return pendingVelocity_;
}

// The transform and pending velocities are set before the body is looked up, so they hold even
// when there is no body and the method returns early.
void Rigidbody::TeleportAtRest(Vec3 position, Quat rotation) {
    rotation = glm::normalize(rotation);
    transform().SetPositionAndRotation(position, rotation);
    pendingVelocity_ = Vec3(0);
    pendingAngular_ = Vec3(0);
    auto* b = liveBody();
    if (!b) return;
    // Bullet places a body by its centre of mass, not the object's origin. With no rotation,
    // position y 2 and comLocal y -0.5 put the body at 1.5.
    btTransform x = ToBt(transform().position() + rotation * actor_->comLocal, rotation);
    b->setWorldTransform(x);
    // Bullet extrapolates motion states from the interpolation pose and velocities, so stale ones
    // would show the body near its old place.
    b->setInterpolationWorldTransform(x);
    b->setLinearVelocity(btVector3(0, 0, 0));
    b->setAngularVelocity(btVector3(0, 0, 0));
    b->setInterpolationLinearVelocity(btVector3(0, 0, 0));
    b->setInterpolationAngularVelocity(btVector3(0, 0, 0));
    b->clearForces();
    b->activate(true);
    // Read after the move above, so the recorded version is the one the body now matches.
    actor_->syncedVersion = transform().version();
    // Refreshes the broadphase box now, so a query made before the next step finds the body at its
    // new place.
    world_->impl().world.updateSingleAabb(b);
    ++world_->impl().layout;
    // The wheels stop spinning too.
    for (auto* w : gameObject().GetComponentsInChildren<WheelCollider>(true))
        if (w->attachedRigidbody() == this) {
            w->omega_ = 0;
            w->rpm_ = 0;
        }
}

bool Rigidbody::IsSleeping() const {
    auto* b = body();
    return b && !b->isActive();
}

void Rigidbody::WakeUp() {
    if (auto* b = liveBody()) b->activate(true);
}

// ------------------------------------------------------------------ colliders

Collider::~Collider() {
    if (world_) world_->Unregister(this);
}

void Collider::OnEnable() { Physics::World(engine()).Register(this); }

void Collider::OnDisable() {
    if (world_) world_->Unregister(this);
}

// Searches from this object up to the root and returns the nearest usable body; a disabled one is
// passed over in favour of one further up.
Rigidbody* Collider::attachedRigidbody() const {
    for (Transform* t = &transform(); t; t = t->parent())
        for (auto& c : t->gameObject().components())
            if (auto* rb = dynamic_cast<Rigidbody*>(c.get()); rb && rb->Alive() && rb->isActiveAndEnabled()) return rb;
    return nullptr;
}

void BoxCollider::ShapeSignature(ColliderSignature& out) const {
    // The first number tells the shape kinds apart, so a box and a sphere never give equal lists.
    out.Add({0.f, center.x, center.y, center.z, size.x, size.y, size.z});
}

void SphereCollider::ShapeSignature(ColliderSignature& out) const {
    out.Add({1.f, center.x, center.y, center.z, radius});
}

void CapsuleCollider::ShapeSignature(ColliderSignature& out) const {
    out.Add({2.f, center.x, center.y, center.z, radius, height, (float)direction});
}

void MeshCollider::ShapeSignature(ColliderSignature& out) const {
    // The mesh's identity and edit count, split so a float holds them exactly.
    auto id = reinterpret_cast<uintptr_t>(mesh.get());
    unsigned long ver = mesh ? mesh->version : 0;
    // Each 16-bit piece is at most 65535, well within a float's 24 bits of precision: 0x12345678
    // gives 22136 and 4660. The version is included because an edit in place keeps the same
    // pointer.
    out.Add({3.f, (float)(id & 0xffff), (float)((id >> 16) & 0xffff), (float)((id >> 32) & 0xffff),
                           (float)((id >> 48) & 0xffff), (float)(ver & 0xffff), (float)((ver >> 16) & 0xffff)});
}

}  // namespace platform
