/*
 * Mirrors the registered components into a Bullet world and carries poses, trigger events and ray
 * hits between the two. Registering or leaving only edits lists and sets a dirty flag; Refresh
 * later turns those lists into actors, each owning one Bullet object whose user pointer leads back
 * to it. A physics step refreshes, pushes poses that game code changed, runs the wheels, steps
 * Bullet, pulls back bodies that went too far and writes poses to the objects. Trigger reports
 * compare the overlaps found now with the stored pairs. Rays refresh at most once per step unless
 * something is dirty, then walk the broadphase or a list gathered beforehand, which stays valid
 * until the layout number changes.
 */
#include "platform/physics/BulletWorld.h"
#include "platform/render/Components.h"
#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Longest ray in metres. An infinite or longer request is cut to this, because Bullet needs a
// finite end point and reports a hit as a fraction of the ray's length.
constexpr float kMaxRay = 100000.f;

// Sizes of shapes must be positive, so a mirrored object (a negative scale) gets the same shape as
// its unmirrored twin. Shape centres are scaled with the signed lossyScale instead, so they do
// move to the mirrored side.
Vec3 AbsScale(const Transform& t) {
    Vec3 s = t.lossyScale();
    return Vec3(std::fabs(s.x), std::fabs(s.y), std::fabs(s.z));
}

float MaxComp(Vec3 v) { return std::max(v.x, std::max(v.y, v.z)); }

// The centre in the collider's own unscaled units; callers multiply by the signed scale. A mesh
// has no centre field and yields zero, since its vertices already carry their place.
Vec3 ShapeCenter(const Collider& c) {
    if (auto* b = dynamic_cast<const BoxCollider*>(&c)) return b->center;
    if (auto* s = dynamic_cast<const SphereCollider*>(&c)) return s->center;
    if (auto* k = dynamic_cast<const CapsuleCollider*>(&c)) return k->center;
    return Vec3(0);
}

// Relies on BuildSingle and BuildBody storing the Actor as the user pointer of the object they
// make. An object without one gives null, which the callbacks below treat as something to pass
// over.
Actor* ActorOf(const btCollisionObject* o) { return o ? static_cast<Actor*>(o->getUserPointer()) : nullptr; }

// Bullet's damping is a per-second fraction; drag is "v *= 1 / (1 + dt * drag)" per step.
float DampingFor(float drag, double dt) {
    // Bullet multiplies the velocity by (1 - damping)^dt, so the wanted factor per step is raised
    // to 1/dt to cancel that. With drag 1 and dt 0.02 the factor is 1/1.02 = 0.9804, its 50th
    // power is about 0.372, and the damping is about 0.628; Bullet then gets 0.372^0.02 = 0.9804
    // back. A dt of zero has no such power and returns no damping.
    if (drag <= 0 || dt <= 0) return 0;
    double perStep = 1.0 / (1.0 + dt * drag);
    double d = 1.0 - std::pow(perStep, 1.0 / dt);
    return (float)std::clamp(d, 0.0, 1.0);
}

}  // namespace

static const ServiceMaker<PhysicsWorld> kMaker(ServiceSlot::Physics);

// The service is dereferenced at once, so the engine must already have its physics world when this
// is called.
PhysicsWorld& Physics::World(Engine& engine) { return *engine.GetService<PhysicsWorld>(); }

bool Physics::Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance) {
    return World(Engine::Current()).Raycast(origin, direction, hit, maxDistance);
}

bool Physics::Raycast(Vec3 origin, Vec3 direction, float maxDistance) {
    // The hit is filled and dropped; this form answers only whether something was struck.
    RaycastHit hit;
    return Raycast(origin, direction, hit, maxDistance);
}

std::vector<RaycastHit> Physics::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance) {
    return World(Engine::Current()).RaycastAll(origin, direction, maxDistance);
}

Vec3 Physics::gravity() { return World(Engine::Current()).gravity(); }
void Physics::SetGravity(Vec3 g) { World(Engine::Current()).SetGravity(g); }

// ------------------------------------------------------------------ world

PhysicsWorld::PhysicsWorld(Engine& engine) : engine_(engine), impl_(std::make_unique<Impl>()) {}

// Components may outlive the world, so their back pointers are cleared first; a later disable then
// finds no world to leave. Bullet objects are taken out of the world before the actors that own
// them are freed, as the world holds plain pointers to them.
PhysicsWorld::~PhysicsWorld() {
    for (auto* c : impl_->colliders) {
        c->actor_ = nullptr;
        c->world_ = nullptr;
    }
    for (auto* r : impl_->bodies) {
        r->actor_ = nullptr;
        r->world_ = nullptr;
    }
    for (auto* w : impl_->wheels) w->world_ = nullptr;
    for (auto& a : impl_->actors)
        if (a->object) impl_->world.removeCollisionObject(a->object.get());
    impl_->actors.clear();
}

Vec3 PhysicsWorld::gravity() const { return FromBt(impl_->world.getGravity()); }

void PhysicsWorld::SetGravity(Vec3 g) {
    impl_->world.setGravity(ToBt(g));
    // Bodies are built with BT_DISABLE_WORLD_GRAVITY, so Bullet's own setGravity passes them by.
    // Those with useGravity are given the new value here, and the others keep their zero.
    for (auto& a : impl_->actors)
        if (auto* b = a->body(); b && a->rb && a->rb->useGravity) b->setGravity(ToBt(g));
}

size_t PhysicsWorld::bodyCount() const {
    size_t n = 0;
    // Counts built actors, not registered components: a Rigidbody waiting for a refresh is not in
    // the number yet.
    for (auto& a : impl_->actors)
        if (a->type == Actor::Type::Body) ++n;
    return n;
}

size_t PhysicsWorld::triggerPairCount() const { return impl_->pairs.size(); }

// Both terms only grow, so an unchanged sum means that no object was added, removed or moved
// outside a step and that no step has run. Gathered ray lists compare this number to know whether
// they still hold.
unsigned long PhysicsWorld::layout() const { return impl_->layout + steps_; }

// Registering twice leaves one entry. Nothing is built here: the dirty flag defers it to the next
// refresh, so a car made of many components is assembled once rather than once per component.
void PhysicsWorld::Register(Rigidbody* rb) {
    auto& v = impl_->bodies;
    if (std::find(v.begin(), v.end(), rb) == v.end()) v.push_back(rb);
    rb->world_ = this;
    dirty_ = true;
}

void PhysicsWorld::Register(Collider* c) {
    auto& v = impl_->colliders;
    if (std::find(v.begin(), v.end(), c) == v.end()) v.push_back(c);
    c->world_ = this;
    dirty_ = true;
}

// A wheel has no Bullet object of its own, so the world is not marked dirty. The body it pushes is
// looked up now, and the handle goes empty by itself if that body is destroyed.
void PhysicsWorld::Register(WheelCollider* w) {
    auto& v = impl_->wheels;
    if (std::find(v.begin(), v.end(), w) == v.end()) v.push_back(w);
    w->world_ = this;
    w->body_ = w->attachedRigidbody();
}

void PhysicsWorld::Unregister(WheelCollider* w) {
    auto& v = impl_->wheels;
    v.erase(std::remove(v.begin(), v.end(), w), v.end());
    w->world_ = nullptr;
}

// Takes the object out of Bullet, clears the component pointers that still lead to this actor and
// then frees it, in that order. The layout number goes up because gathered ray lists may hold the
// object's address. The pointer passed in is dead afterwards, and null is accepted.
void PhysicsWorld::RemoveActor(PhysicsWorld::Impl& im, Actor* a) {
    if (!a) return;
    ++im.layout;
    if (a->object) im.world.removeCollisionObject(a->object.get());
    if (a->type == Actor::Type::Body) {
        // A child slot may be null, left by a collider that unregistered, or may belong to a
        // collider that has since moved to another actor. Only links that still point here are
        // cut.
        for (auto* c : a->children)
            if (c && c->actor_ == a) {
                c->actor_ = nullptr;
                c->childIndex_ = -1;
            }
        if (a->rb && a->rb->actor_ == a) a->rb->actor_ = nullptr;
    } else if (a->collider && a->collider->actor_ == a) {
        a->collider->actor_ = nullptr;
    }
    im.actors.erase(std::remove_if(im.actors.begin(), im.actors.end(), [a](auto& u) { return u.get() == a; }),
                    im.actors.end());
}

void PhysicsWorld::Unregister(Rigidbody* rb) {
    auto& v = impl_->bodies;
    v.erase(std::remove(v.begin(), v.end(), rb), v.end());
    // The velocities must be read before RemoveActor frees the body. BuildBody starts from the
    // pending values when there is no live body to copy from.
    if (rb->actor_) {
        // Keep the motion so a body switched back on carries on.
        if (auto* b = rb->actor_->body()) {
            rb->pendingVelocity_ = FromBt(b->getLinearVelocity());
            rb->pendingAngular_ = FromBt(b->getAngularVelocity());
        }
        RemoveActor(*impl_, rb->actor_);
    }
    // Its colliders become static (or join a body further up) on the next refresh.
    for (auto* c : impl_->colliders)
        if (c->boundRb_ == rb) {
            // boundRb_ is cleared so the refresh does not ask for a rebuild of the body that left.
            // An emptied signature equals no collider's, so the refresh sees the collider as
            // edited and gives it a new home.
            c->boundRb_ = nullptr;
            c->signature_.clear();
        }
    rb->actor_ = nullptr;
    rb->world_ = nullptr;
    dirty_ = true;
}

void PhysicsWorld::Unregister(Collider* c) {
    // Overlaps with this collider end now, while both sides can still be told.
    std::vector<TriggerPair> ended;
    // The pairs are taken out of the list before anything else changes, and their Exit events wait
    // until the end. A handler may run any game code, including another unregister, and must find
    // neither these pairs nor a half-removed collider.
    auto& pairs = impl_->pairs;
    for (auto it = pairs.begin(); it != pairs.end();) {
        if (it->trigger == c || it->other == c) {
            ended.push_back(*it);
            it = pairs.erase(it);
        } else {
            ++it;
        }
    }
    auto& v = impl_->colliders;
    v.erase(std::remove(v.begin(), v.end(), c), v.end());
    if (c->actor_) {
        Actor* a = c->actor_;
        if (a->type == Actor::Type::Body) {
            // A body's compound cannot lose one child here without shifting the indices of the
            // rest, so the body is marked for a rebuild and the child slot is nulled. Until then a
            // ray or contact on that child finds no collider and is dropped.
            a->dirty = true;
            c->actor_ = nullptr;
            c->childIndex_ = -1;
            // The compound still points at the shape until the rebuild; drop the link now.
            for (auto*& ch : a->children)
                if (ch == c) ch = nullptr;
        } else {
            RemoveActor(*impl_, a);
        }
    }
    if (c->boundRb_ && c->boundRb_->actor_) c->boundRb_->actor_->dirty = true;
    c->boundRb_ = nullptr;
    c->signature_.clear();
    c->world_ = nullptr;
    dirty_ = true;
    // Sent last, with the lists and links already settled, so handlers see a world that no longer
    // knows this collider.
    for (auto& p : ended) DispatchTrigger(p, TriggerEvent::Exit);
}

void PhysicsWorld::OnObjectDestroyed(GameObject& obj) {
    // Components unregister when disabled; this catches any that never were.
    for (auto& c : obj.components()) {
        if (auto* col = dynamic_cast<Collider*>(c.get()); col && col->world_ == this) Unregister(col);
        if (auto* rb = dynamic_cast<Rigidbody*>(c.get()); rb && rb->world_ == this) Unregister(rb);
        if (auto* w = dynamic_cast<WheelCollider*>(c.get()); w && w->world_ == this) Unregister(w);
    }
}

// ------------------------------------------------------------------ building

namespace {

// Makes a shape centred on its own origin, with the scale baked into its dimensions; the caller
// places it. Sizes are floored at a millimetre so that a zero field does not give Bullet a
// degenerate shape. Null comes back only for a mesh without vertices (or an unknown kind), and
// callers must check for it.
std::unique_ptr<btCollisionShape> MakeConvex(const Collider& c, Vec3 scale) {
    switch (c.kind()) {
    case Collider::Kind::Box: {
        auto& b = static_cast<const BoxCollider&>(c);
        Vec3 h = glm::abs(b.size) * scale * 0.5f;
        h = glm::max(h, Vec3(0.001f));
        auto s = std::make_unique<btBoxShape>(ToBt(h));
        float minHalf = std::min(h.x, std::min(h.y, h.z));
        // The margin is part of the box's size, so on a thin box it must shrink or nothing is left
        // of the core inside it. A smallest half extent of 0.05 gets a margin of 0.025 and keeps a
        // core of 0.025. RayBox measures from that core.
        if (minHalf < 0.08f) s->setMargin(minHalf * 0.5f);
        return s;
    }
    case Collider::Kind::Sphere: {
        auto& s = static_cast<const SphereCollider&>(c);
        return std::make_unique<btSphereShape>(std::max(0.001f, std::fabs(s.radius) * MaxComp(scale)));
    }
    case Collider::Kind::Capsule: {
        auto& k = static_cast<const CapsuleCollider&>(c);
        float r = std::max(0.001f, std::fabs(k.radius) * MaxComp(scale));
        float axisScale = k.direction == 0 ? scale.x : k.direction == 2 ? scale.z : scale.y;
        // Bullet counts only the straight part between the caps, while the field is the full
        // length. Height 2 with radius 0.5 gives 1. Height 0.8 with the same radius would give
        // -0.2, is held at 0 and becomes a sphere.
        float h = std::max(0.f, std::fabs(k.height) * axisScale - 2 * r);
        if (k.direction == 0) return std::make_unique<btCapsuleShapeX>(r, h);
        if (k.direction == 2) return std::make_unique<btCapsuleShapeZ>(r, h);
        return std::make_unique<btCapsuleShape>(r, h);
    }
    case Collider::Kind::Mesh: {
        auto& m = static_cast<const MeshCollider&>(c);
        if (!m.mesh || m.mesh->positions.empty()) return nullptr;
        auto hull = std::make_unique<btConvexHullShape>();
        // The false puts off the bounds update for each point, so recalcLocalAabb must follow once
        // all are in.
        for (auto& p : m.mesh->positions) hull->addPoint(ToBt(p * scale), false);
        hull->recalcLocalAabb();
        hull->optimizeConvexHull();
        return hull;
    }
    }
    return nullptr;
}

// Shares one exact triangle shape between colliders with the same mesh, mesh version and scale.
// The cache holds weak references: the actors keep a shape alive and it goes with the last of
// them. Null means there is no usable triangle, and callers then build nothing.
std::shared_ptr<MeshShape> MeshFor(PhysicsWorld::Impl& im, const std::shared_ptr<MeshData>& mesh, Vec3 scale) {
    if (!mesh || mesh->indices.size() < 3 || mesh->positions.empty()) return nullptr;
    auto key = std::make_tuple((const MeshData*)mesh.get(), mesh->version, scale.x, scale.y, scale.z);
    if (auto it = im.meshCache.find(key); it != im.meshCache.end()) {
        auto s = it->second.lock();
        // The key holds a bare address, which a new mesh may reuse after the old one was freed.
        // Comparing the live source with the mesh asked for rejects such a stale match, and the
        // entry is then overwritten.
        if (s && s->source.lock() == mesh) return s;
    }
    auto s = std::make_shared<MeshShape>();
    s->source = mesh;
    const auto& P = mesh->positions;
    const auto& I = mesh->indices;
    for (size_t i = 0; i + 2 < I.size(); i += 3) {
        if (I[i] >= P.size() || I[i + 1] >= P.size() || I[i + 2] >= P.size()) continue;  // bad index: skip the triangle
        s->triangles.addTriangle(ToBt(P[I[i]] * scale), ToBt(P[I[i + 1]] * scale), ToBt(P[I[i + 2]] * scale), false);
    }
    if (s->triangles.getNumTriangles() == 0) return nullptr;
    // The shape reads the triangles in place rather than copying them, so MeshShape owns both
    // together. The true asks for a quantized tree, the form that PlanMeshWalk can work on.
    s->shape = std::make_unique<btBvhTriangleMeshShape>(&s->triangles, true);
    im.meshCache[key] = s;
    // Drop cache entries whose meshes have gone.
    for (auto it = im.meshCache.begin(); it != im.meshCache.end();)
        it = it->second.expired() ? im.meshCache.erase(it) : std::next(it);
    return s;
}

}  // namespace

// Builds the Bullet object of a collider that is not part of a body: a static one, or a trigger. A
// trigger gets this form even on a body, because it follows that body by pose after each step
// instead of joining its compound.
void PhysicsWorld::BuildSingle(Collider* c) {
    auto& im = *impl_;
    Transform& t = c->transform();
    Vec3 scale = AbsScale(t);
    auto a = std::make_unique<Actor>();
    a->type = c->isTrigger ? Actor::Type::Trigger : Actor::Type::Static;
    a->collider = c;
    // Kept for triggers only. It decides whether the trigger follows a body after the step,
    // whether it can react to static colliders, and which body it must not react to.
    a->rb = c->isTrigger ? c->attachedRigidbody() : nullptr;
    btCollisionShape* shape = nullptr;
    if (c->kind() == Collider::Kind::Mesh && !c->isTrigger) {
        auto m = MeshFor(im, static_cast<MeshCollider*>(c)->mesh, scale);
        if (m) {
            shape = m->shape.get();
            a->meshes.push_back(m);
        }
    } else {
        auto s = MakeConvex(*c, scale);
        if (s) {
            shape = s.get();
            a->shapes.push_back(std::move(s));
        }
    }
    // The collider stays without an actor, so later checking refreshes try again and pick up a
    // mesh that has been filled in the meantime.
    if (!shape) return;  // nothing to collide with (an empty mesh)
    a->offset = ShapeCenter(*c) * t.lossyScale();
    auto obj = std::make_unique<btCollisionObject>();
    obj->setCollisionShape(shape);
    obj->setWorldTransform(ToBt(t.position() + t.rotation() * a->offset, t.rotation()));
    obj->setFriction(c->friction);
    obj->setRestitution(c->bounciness);
    obj->setUserPointer(a.get());
    int group, mask;
    if (c->isTrigger) {
        obj->setCollisionFlags(obj->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        group = kGroupTrigger;
        // With an empty mask Bullet forms no contact pairs for triggers during the step. Their
        // overlaps are asked for separately by contactTest in OnTriggerReports, which filters
        // through its own callback.
        mask = 0;
    } else {
        obj->setCollisionFlags(obj->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
        group = kGroupStatic;
        // Static objects do not pair with each other: neither moves, so such pairs would only cost
        // time.
        mask = btBroadphaseProxy::AllFilter & ~kGroupStatic & ~kGroupTrigger;
    }
    im.world.addCollisionObject(obj.get(), group, mask);
    ++im.layout;
    a->syncedVersion = t.version();
    a->object = std::move(obj);
    c->actor_ = a.get();
    c->childIndex_ = -1;
    im.actors.push_back(std::move(a));
}

// Replaces the Bullet body of a Rigidbody with one built from the colliders whose boundRb_ names
// it. Refresh must therefore have settled those links before it comes here. Velocities carry over
// from the old body, or from the pending values when there was none, and the pending ones are then
// spent.
void PhysicsWorld::BuildBody(Rigidbody* rb) {
    auto& im = *impl_;
    Vec3 linVel = rb->pendingVelocity_, angVel = rb->pendingAngular_;
    bool hadBody = false;
    if (rb->actor_) {
        if (auto* b = rb->actor_->body()) {
            linVel = FromBt(b->getLinearVelocity());
            angVel = FromBt(b->getAngularVelocity());
            hadBody = true;
        }
        RemoveActor(im, rb->actor_);
    }
    Transform& t = rb->transform();
    auto a = std::make_unique<Actor>();
    a->type = Actor::Type::Body;
    a->rb = rb;
    a->comLocal = rb->centerOfMass * t.lossyScale();
    a->com = rb->centerOfMass;
    a->mass = rb->mass;
    a->kinematic = rb->isKinematic;
    Quat rot = t.rotation();
    // Bullet puts a body's origin at its centre of mass, so the frame is the object's pose shifted
    // by the scaled centre. With the object at height 1 and a centre of (0, -0.5, 0) the frame
    // sits at 0.5, and a collider at the object's origin is placed 0.5 above it. The write-back
    // after the step undoes the same shift.
    Vec3 framePos = t.position() + rot * a->comLocal;
    Quat invRot = glm::inverse(rot);
    a->compound = std::make_unique<btCompoundShape>(true, 4);
    float friction = 0, bounce = 0;
    for (auto* c : im.colliders) {
        // Filters on the link set by Refresh instead of walking the hierarchy, so a collider
        // cannot end up in two bodies.
        if (c->boundRb_ != rb) continue;
        Transform& ct = c->transform();
        auto s = MakeConvex(*c, AbsScale(ct));
        if (!s) continue;
        Vec3 world = ct.position() + ct.rotation() * (ShapeCenter(*c) * ct.lossyScale());
        Vec3 rel = invRot * (world - framePos);
        Quat relRot = invRot * ct.rotation();
        a->compound->addChildShape(ToBt(rel, relRot), s.get());
        // The sweep sphere sits in the biggest child, well inside it.
        btVector3 lo, hi;
        s->getAabb(btTransform::getIdentity(), lo, hi);
        btVector3 half = (hi - lo) * 0.5f;
        // A box of 2 by 1 by 4 has a smallest half extent of 0.5 and gives a sphere of radius 0.4.
        // Staying inside the shape keeps GuardTunnelling from catching on ground that the body
        // merely rests on. Of several children the one with the largest sphere wins.
        float inner = 0.8f * std::min(half.x(), std::min(half.y(), half.z()));
        if (inner > a->sweepRadius) {
            a->sweepRadius = inner;
            a->sweepCenter = rel + relRot * FromBt((hi + lo) * 0.5f);
        }
        a->shapes.push_back(std::move(s));
        c->actor_ = a.get();
        // The index is the child's place in both the compound and the children list, so the two
        // must be filled together. A null shape is skipped before either, which keeps them
        // aligned.
        c->childIndex_ = (int)a->children.size();
        a->children.push_back(c);
        friction += c->friction;
        bounce += c->bounciness;
    }
    btCollisionShape* shape = a->compound.get();
    btVector3 inertia(0, 0, 0);
    // Bullet takes zero mass to mean a body that cannot move, so a mass of zero or less on a
    // dynamic body is raised to a tiny one. Kinematic bodies are given the zero on purpose below.
    float mass = std::max(rb->mass, 1e-4f);
    if (a->children.empty()) {
        // A body without colliders still moves; it touches nothing.
        a->emptyShape = std::make_unique<btEmptyShape>();
        shape = a->emptyShape.get();
        inertia = btVector3(1, 1, 1) * (0.4f * mass);
    } else {
        // Bullet keeps one friction and one bounce for each object, so the children's values are
        // averaged. Colliders of 0.2 and 0.6 on one body both act as 0.4.
        friction /= a->children.size();
        bounce /= a->children.size();
        a->compound->calculateLocalInertia(mass, inertia);
    }
    btRigidBody::btRigidBodyConstructionInfo info(rb->isKinematic ? 0.f : mass, nullptr, shape,
                                                  rb->isKinematic ? btVector3(0, 0, 0) : inertia);
    info.m_startWorldTransform = ToBt(framePos, rot);
    info.m_friction = a->children.empty() ? 0.6f : friction;
    info.m_restitution = bounce;
    auto body = std::make_unique<btRigidBody>(info);
    body->setUserPointer(a.get());
    if (rb->isKinematic) {
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        // A kinematic body moves when its object does, without forces that would wake it, so it is
        // kept from falling asleep.
        body->setActivationState(DISABLE_DEACTIVATION);
    }
    // The flag must be set before addRigidBody, which would otherwise hand the body the world's
    // gravity. The body's own gravity is set right after, and is zero when useGravity is off.
    body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    im.world.addRigidBody(body.get(), kGroupDefault, btBroadphaseProxy::AllFilter & ~kGroupTrigger);
    ++im.layout;
    body->setGravity(rb->useGravity ? im.world.getGravity() : btVector3(0, 0, 0));
    if (!rb->isKinematic) {
        body->setLinearVelocity(ToBt(linVel));
        body->setAngularVelocity(ToBt(angVel));
    }
    body->setAngularFactor(rb->freezeRotation ? 0.f : 1.f);
    (void)hadBody;
    a->syncedVersion = t.version();
    a->dirty = false;
    a->object = std::move(body);
    rb->actor_ = a.get();
    rb->pendingVelocity_ = Vec3(0);
    rb->pendingAngular_ = Vec3(0);
    im.actors.push_back(std::move(a));
}

void PhysicsWorld::Refresh() { Refresh(false); }

// Tests the same fields as the body loop of Refresh; a setting that needs a rebuild has to be
// added to both.
bool PhysicsWorld::NeedsRefreshFor(const Rigidbody& rb) const {
    const Actor* a = rb.actor_;
    return dirty_ || !a || a->dirty || a->com != rb.centerOfMass || a->kinematic != rb.isKinematic || a->mass != rb.mass;
}

// Brings Bullet in line with the components. A structural pass (something registered, left or
// needs a rebuild) looks up each collider's body again; checkEdits alone only compares fields;
// with neither, the collider loop ends at once and just the bodies are looked at. Rays use the
// cheap form and the step the full one.
void PhysicsWorld::Refresh(bool checkEdits) {
    auto& im = *impl_;
    bool structural = dirty_;
    dirty_ = false;
    if (structural) wheelBodiesStale_ = true;
    // Body settings that need a rebuild.
    for (auto* rb : im.bodies) {
        Actor* a = rb->actor_;
        if (!a || a->dirty || a->com != rb->centerOfMass || a->kinematic != rb->isKinematic) {
            if (a) a->dirty = true;
            structural = true;
        } else if (a->mass != rb->mass) {
            // A changed mass alone does not need a new body: mass and inertia are replaced in
            // place, and contacts, pose and velocity stay as they are.
            a->mass = rb->mass;
            if (auto* b = a->body(); b && !rb->isKinematic) {
                float m = std::max(rb->mass, 1e-4f);
                btVector3 inertia(1, 1, 1);
                if (!a->children.empty()) a->compound->calculateLocalInertia(m, inertia);
                b->setMassProps(m, inertia);
                b->updateInertiaTensor();
            }
        }
    }
    // Bodies are collected first and built after the loop. BuildBody gathers all colliders bound
    // to a body, so building earlier would miss those not yet visited, and a body losing and
    // gaining several colliders would be built several times.
    std::vector<Rigidbody*> rebuild;
    auto needsBody = [&](Rigidbody* rb) {
        if (rb && std::find(rebuild.begin(), rebuild.end(), rb) == rebuild.end()) rebuild.push_back(rb);
    };
    for (auto* c : im.colliders) {
        if (!structural && !checkEdits) break;
        im.scratch.clear();
        c->ShapeSignature(im.scratch);
        Vec3 s = c->transform().lossyScale();
        // Six floats follow the shape's own, and the signature holds 16, so a ShapeSignature may
        // write at most 10. The scale is included because it is baked into the shapes and a change
        // of it calls for new ones.
        im.scratch.Add({c->isTrigger ? 1.f : 0.f, c->friction, c->bounciness, s.x, s.y, s.z});
        bool edited = im.scratch != c->signature_;
        Rigidbody* home = c->boundRb_;
        if (structural) {
            // A trigger has no home, as it gets its own object. A body that is not registered with
            // this world counts as none, and the collider becomes static.
            home = c->isTrigger ? nullptr : c->attachedRigidbody();
            if (home && home->world_ != this) home = nullptr;
        }
        // Settled when nothing was edited, the home is the same and there is either an actor or a
        // body to belong to. A collider with neither, such as one with an empty mesh, comes
        // through here each time and is tried again.
        if (!edited && home == c->boundRb_ && (c->actor_ || home)) continue;
        c->signature_ = im.scratch;
        // Leave the old home.
        if (c->boundRb_) {
            // The old body is rebuilt to lose the collider and the new one to gain it. When both
            // are the same body the list holds it once.
            needsBody(c->boundRb_);
        } else if (c->actor_) {
            RemoveActor(im, c->actor_);
        }
        c->boundRb_ = home;
        if (home)
            needsBody(home);
        else
            BuildSingle(c);
    }
    for (auto* rb : im.bodies)
        if (!rb->actor_ || rb->actor_->dirty) needsBody(rb);
    for (auto* rb : rebuild)
        if (rb->world_ == this) BuildBody(rb);
}

// ------------------------------------------------------------------ stepping

void PhysicsWorld::OnPhysicsStep(double dt) {
    auto& im = *impl_;
    im.lastDt = dt;
    ++steps_;
    // Must come first: the loop below takes for granted that each body actor has a live object and
    // current colliders.
    Refresh(true);
    // Whatever game code moved since the last step is teleported there.
    for (auto& up : im.actors) {
        Actor* a = up.get();
        if (a->type == Actor::Type::Body) {
            Rigidbody* rb = a->rb;
            auto* b = a->body();
            Transform& t = rb->transform();
            // What Bullet was last told about this body. Comparing it lets game code change drag,
            // gravity use or freezeRotation as plain fields, while Bullet is called only on a
            // change. dt belongs to it because the damping value depends on the step length.
            Actor::Pushed now{rb->useGravity, im.world.getGravity(), rb->drag, rb->angularDrag, dt, rb->freezeRotation};
            if (a->pushed != now) {
                b->setGravity(rb->useGravity ? now.gravity : btVector3(0, 0, 0));
                b->setDamping(DampingFor(rb->drag, dt), DampingFor(rb->angularDrag, dt));
                b->setAngularFactor(rb->freezeRotation ? 0.f : 1.f);
                a->pushed = now;
            }
            // syncedVersion is the transform's version when Bullet and the object last agreed, so
            // a difference means that something outside the step moved the object. The velocity is
            // left alone: a teleported car keeps its speed.
            if (t.version() != a->syncedVersion) {
                Quat r = t.rotation();
                btTransform x = ToBt(t.position() + r * a->comLocal, r);
                b->setWorldTransform(x);
                b->setInterpolationWorldTransform(x);
                // A sleeping body would otherwise hang where it was put, even in mid-air.
                if (!rb->isKinematic) b->activate(true);
                im.world.updateSingleAabb(b);
                a->syncedVersion = t.version();
            }
            a->groundedWheels = 0;
        } else if (a->type == Actor::Type::Static || !a->rb) {
            Transform& t = a->collider->transform();
            if (t.version() != a->syncedVersion) {
                a->object->setWorldTransform(ToBt(t.position() + t.rotation() * a->offset, t.rotation()));
                im.world.updateSingleAabb(a->object.get());
                a->syncedVersion = t.version();
            }
        }
    }
    StepWheels(dt);
    // GuardTunnelling needs the pose from which the step starts, so it is taken after the
    // teleports above; otherwise a teleport would be swept as if it were motion.
    for (auto& up : im.actors)
        if (auto* b = up->body()) up->before = b->getWorldTransform();
    // Zero substeps makes Bullet take exactly one step of dt, with no time saved up and no
    // interpolation. Poses read afterwards are those of the step itself.
    im.world.stepSimulation((btScalar)dt, 0, (btScalar)dt);
    GuardTunnelling();
    // Bodies write their pose back to their objects.
    for (auto& up : im.actors) {
        Actor* a = up.get();
        if (a->type != Actor::Type::Body || a->rb->isKinematic) continue;
        auto* b = a->body();
        // A sleeping body whose object has not moved has nothing to write. Skipping it leaves the
        // transform's version alone, so what depends on that version is not redone.
        if (!b->isActive() && a->syncedVersion == a->rb->transform().version()) continue;
        const btTransform& x = b->getWorldTransform();
        Quat r = FromBt(x.getRotation());
        Transform& t = a->rb->transform();
        t.SetPositionAndRotation(FromBt(x.getOrigin()) - r * a->comLocal, r);
        // Read after the write, which changed the version itself. Without this the next step would
        // take the body's own motion for a teleport.
        a->syncedVersion = t.version();
    }
    // Triggers riding on bodies follow them.
    for (auto& up : im.actors) {
        Actor* a = up.get();
        if (a->type != Actor::Type::Trigger || !a->rb) continue;
        Transform& t = a->collider->transform();
        a->object->setWorldTransform(ToBt(t.position() + t.rotation() * a->offset, t.rotation()));
        im.world.updateSingleAabb(a->object.get());
        a->syncedVersion = t.version();
    }
}

// Bullet only sweeps single convex shapes, and our bodies are compounds: a body that moved far
// in one step is swept as a sphere inside it against static geometry and stopped at the first
// touch, so a fast fall cannot carry it through a thin triangle mesh.
namespace {

struct SweepCallback : btCollisionWorld::ClosestConvexResultCallback {
    const btCollisionObject* self;
    btVector3 motion;
    SweepCallback(const btCollisionObject* s, const btVector3& from, const btVector3& to)
        : ClosestConvexResultCallback(from, to), self(s), motion(to - from) {}
    // Only static and kinematic geometry stops the sweep. Dynamic bodies are left to Bullet's
    // contacts, and triggers have nothing to stop against.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (o == self) return false;
        Actor* a = ActorOf(o);
        if (!a || a->type == Actor::Type::Trigger) return false;
        return o->isStaticOrKinematicObject();
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                         : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // The sphere may start in touch with a surface it is leaving, such as the ground under a
        // jump. Not passing the hit on leaves the nearest hit untouched, so the body is not held
        // back.
        if (n.dot(motion) >= 0) return 1;  // moving away from it
        return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
    }
};

}  // namespace

void PhysicsWorld::GuardTunnelling() {
    auto& im = *impl_;
    for (auto& up : im.actors) {
        Actor* a = up.get();
        auto* b = a->body();
        if (!b || a->kinematic || a->sweepRadius <= 0 || !b->isActive()) continue;
        btTransform after = b->getWorldTransform();
        btVector3 from = a->before * ToBt(a->sweepCenter), to = after * ToBt(a->sweepCenter);
        btVector3 motion = to - from;
        // Motion below half the sphere's radius is not swept. With a radius of 0.4 the limit is
        // 0.2 m, so at a step of 0.02 s only bodies faster than about 10 m/s pay for a sweep.
        if (motion.length2() < (0.5f * a->sweepRadius) * (0.5f * a->sweepRadius)) continue;
        btSphereShape sphere(a->sweepRadius);
        SweepCallback cb(b, from, to);
        btTransform t0(btQuaternion::getIdentity(), from), t1(btQuaternion::getIdentity(), to);
        im.world.convexSweepTest(&sphere, t0, t1, cb);
        if (!cb.hasHit() || cb.m_closestHitFraction >= 1) continue;
        // Moves the body back by the part of the motion after the touch and keeps its rotation. A
        // motion of 2 m that hits at fraction 0.25 is taken back by 1.5 m.
        after.setOrigin(after.getOrigin() - motion * (1 - cb.m_closestHitFraction));
        // An inelastic stop along the surface normal, so the next step does not dig in again.
        btVector3 n = cb.m_hitNormalWorld.safeNormalize();
        btVector3 v = b->getLinearVelocity();
        float into = v.dot(n);
        // Only the part going into the surface is removed. On flat ground (5, -30, 0) becomes (5,
        // 0, 0), so the body slides on. A velocity already pointing away is left as it is.
        if (into < 0) b->setLinearVelocity(v - n * into);
        b->setWorldTransform(after);
        b->setInterpolationWorldTransform(after);
        im.world.updateSingleAabb(b);
    }
}

// ------------------------------------------------------------------ triggers

namespace {

struct TriggerContacts : btCollisionWorld::ContactResultCallback {
    Actor* self;
    std::vector<std::pair<Collider*, Actor*>> found;
    explicit TriggerContacts(Actor* s) : self(s) {}

    // A static collider has no body, so a static trigger ignores static colliders but notices
    // bodies. A trigger on a body notices static colliders and other bodies, though not the
    // colliders of its own.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        Actor* a = ActorOf(o);
        if (!a || a == self || !a->object) return false;
        // As in the usual engines: some body must take part, and a body does not trigger itself.
        Rigidbody* otherRb = a->rb;
        if (!self->rb && !otherRb) return false;
        if (self->rb && otherRb == self->rb) return false;
        return true;
    }

    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                             const btCollisionObjectWrapper* w1, int, int index1) override {
        const btCollisionObjectWrapper* other = w0;
        int index = index0;
        // Bullet may hand the two objects over in either order, so the side that is not this
        // trigger is picked by its actor.
        if (ActorOf(w0->getCollisionObject()) == self) {
            other = w1;
            index = index1;
        }
        Actor* a = ActorOf(other->getCollisionObject());
        if (!a) return 0;
        // On a body the index names the compound's child and so the collider; some contact paths
        // leave it at -1 and then the wrapper's own index serves. A pair touches at several
        // points, so a collider already found is not added again.
        int child = a->type == Actor::Type::Body ? (index >= 0 ? index : other->m_index) : -1;
        Collider* c = a->ColliderFor(child);
        if (!c) return 0;
        for (auto& f : found)
            if (f.first == c) return 0;
        found.push_back({c, a});
        return 0;
    }
};

bool SamePair(const TriggerPair& p, Collider* a, Collider* b) {
    return (p.trigger == a && p.other == b) || (p.trigger == b && p.other == a);
}

}  // namespace

// Finds the overlaps of now, compares them with the stored ones and then tells the components.
// With A-B stored and A-C found, A-C gets Enter and A-B gets Exit; a pair in both gets Stay.
// Everything is collected before the first handler runs, as handlers may create, move or destroy
// actors.
void PhysicsWorld::OnTriggerReports() {
    auto& im = *impl_;
    std::vector<TriggerPair> now;
    for (auto& up : im.actors) {
        Actor* a = up.get();
        if (a->type != Actor::Type::Trigger || !a->object) continue;
        TriggerContacts cb(a);
        im.world.contactTest(a->object.get(), cb);
        for (auto& [c, other] : cb.found) {
            bool dup = false;
            // Two overlapping triggers each find the other. SamePair ignores the order, so the
            // pair is reported once.
            for (auto& p : now)
                if (SamePair(p, a->collider, c)) dup = true;
            if (!dup) now.push_back({a->collider, c, Handle<Collider>(a->collider), Handle<Collider>(c)});
        }
    }
    std::vector<std::pair<TriggerPair, TriggerEvent>> events;
    for (auto& p : now) {
        bool was = false;
        for (auto& q : im.pairs)
            if (SamePair(q, p.trigger, p.other)) was = true;
        events.push_back({p, was ? TriggerEvent::Stay : TriggerEvent::Enter});
    }
    for (auto& q : im.pairs) {
        bool still = false;
        for (auto& p : now)
            if (SamePair(p, q.trigger, q.other)) still = true;
        if (!still) events.push_back({q, TriggerEvent::Exit});
    }
    // Stored before any event is sent, so that an unregister inside a handler finds the new pairs,
    // ends them and sends their Exit itself. The loop below then skips what is no longer in the
    // list.
    im.pairs = std::move(now);
    for (auto& [p, e] : events) {
        if (!p.triggerH || !p.otherH) continue;
        // A report earlier in this loop may have ended the overlap (an object switched off).
        if (e != TriggerEvent::Exit) {
            bool live = false;
            for (auto& q : im.pairs)
                if (SamePair(q, p.trigger, p.other)) live = true;
            if (!live) continue;
        }
        DispatchTrigger(p, e);
    }
}

// Tells both sides. Each side's report goes to the components on the collider's object and, when
// its body sits on another object, to those there too, so a script on a car's root hears of its
// child colliders.
void PhysicsWorld::DispatchTrigger(const TriggerPair& p, TriggerEvent e) {
    auto tell = [&](Collider* self, Collider* other) {
        if (!self || !other) return;
        std::vector<GameObject*> targets{&self->gameObject()};
        if (Rigidbody* rb = self->attachedRigidbody(); rb && &rb->gameObject() != &self->gameObject())
            targets.push_back(&rb->gameObject());
        Handle<Collider> otherH(other);
        for (GameObject* g : targets) {
            // Handles are collected before the first call because a handler may add or remove
            // components and upset the object's own list. The other collider is checked again
            // before each delivery, since an earlier one may have destroyed it.
            std::vector<Handle<Behaviour>> list;
            for (auto& c : g->components()) list.push_back(Handle<Behaviour>(c.get()));
            for (auto& h : list) {
                Behaviour* b = h.get();
                if (!otherH) continue;
                engine_.Deliver(Delivery::Trigger, b, [&] {
                    if (e == TriggerEvent::Enter) b->OnTriggerEnter(*other);
                    else if (e == TriggerEvent::Stay) b->OnTriggerStay(*other);
                    else b->OnTriggerExit(*other);
                });
            }
        }
    };
    Handle<Collider> a = p.triggerH, b = p.otherH;
    if (a && b) tell(a.get(), b.get());
    if (a && b) tell(b.get(), a.get());
}

// ------------------------------------------------------------------ ray casts

namespace {

struct RayHitRecord {
    const btCollisionObject* object;
    int child;
    float fraction;
    btVector3 normal;
};

struct RayCollector : btCollisionWorld::RayResultCallback {
    const btCollisionObject* ignore = nullptr;
    bool all = false;
    std::vector<RayHitRecord> hits;  // all: every hit
    RayHitRecord closest{};          // otherwise: the nearest, once there is a hit
    RayCollector() { m_flags = kRayFlags; }

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (o == ignore) return false;
        Actor* a = ActorOf(o);
        if (!a || a->type == Actor::Type::Trigger) return false;  // rays pass through triggers
        // A body without colliders carries an empty shape, which has no surface to hit.
        return a->type != Actor::Type::Body || !a->children.empty();
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        Actor* a = ActorOf(r.m_collisionObject);
        // For a compound the triangle index carries the child's number, which ColliderFor turns
        // into a collider. For other objects it is a real triangle number or absent, and -1 stands
        // for the actor's single collider.
        int child = (a && a->type == Actor::Type::Body && r.m_localShapeInfo) ? r.m_localShapeInfo->m_triangleIndex : -1;
        btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                         : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        RayHitRecord rec{r.m_collisionObject, child, (float)r.m_hitFraction, n};
        // The base class's hasHit looks at this member, so it has to be set by hand.
        m_collisionObject = r.m_collisionObject;
        if (all) {
            hits.push_back(rec);
            // The unchanged limit keeps Bullet from cutting the ray short, so farther hits still
            // arrive, in no set order; RaycastAll sorts them. The other branch pulls the limit in,
            // and farther objects are dropped.
            return m_closestHitFraction;
        }
        m_closestHitFraction = r.m_hitFraction;
        closest = rec;
        return r.m_hitFraction;
    }
};

}  // namespace

// Asks the broadphase once for the objects whose bounds touch the box. Plain pointers are kept, so
// the list holds only while the world's layout stays the same. The mesh walks go too, as they were
// planned for the former box.
void NearbyObjects::Gather(btCollisionWorld& world, const btVector3& l, const btVector3& h) {
    lo = l;
    hi = h;
    objects.clear();
    meshWalks.clear();
    gathered = true;
    struct Collect : btBroadphaseAabbCallback {
        std::vector<btCollisionObject*>* out;
        bool process(const btBroadphaseProxy* p) override {
            out->push_back(static_cast<btCollisionObject*>(p->m_clientObject));
            return true;
        }
    } collect;
    collect.out = &objects;
    world.getBroadphase()->aabbTest(lo, hi, collect);
}

// A box is convex, so with both ends inside the whole ray is inside and can meet only gathered
// objects.
bool NearbyObjects::Holds(const btVector3& from, const btVector3& to) const {
    for (int i = 0; i < 3; ++i)
        if (std::min(from[i], to[i]) < lo[i] || std::max(from[i], to[i]) > hi[i]) return false;
    return true;
}

namespace {

// Bullet walks a triangle mesh's tree for a ray testing the ray's box against each node and
// then the ray itself against each node whose box overlaps (unpacking its bounds). For a short
// ray its box hugs the ray: the box walk alone, which Bullet uses for its other concave shapes,
// reaches every triangle the ray walk reaches, in the same order, with the same triangle test,
// so the hit is the same; the extra triangles it may reach lie off the ray and are missed.
constexpr float kShortRay = 2;  // metres

struct MeshRay : btTriangleRaycastCallback {
    btCollisionWorld::RayResultCallback& out;
    const btCollisionObject* object;
    MeshRay(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& cb, const btCollisionObject* o)
        : btTriangleRaycastCallback(from, to, cb.m_flags), out(cb), object(o) {
        // Starts from the nearest hit so far, so triangles behind an object already struck are
        // rejected without a report.
        m_hitFraction = cb.m_closestHitFraction;
    }
    btScalar reportHit(const btVector3& normalLocal, btScalar fraction, int part, int triangle) override {
        btCollisionWorld::LocalShapeInfo info;
        info.m_shapePart = part;
        info.m_triangleIndex = triangle;
        btCollisionWorld::LocalRayResult r(object, &info, object->getWorldTransform().getBasis() * normalLocal, fraction);
        // The returned fraction becomes this ray's new limit for the triangles still to come. The
        // normal is turned into world space first, as the true tells the collector.
        return out.addSingleResult(r, true);
    }
};

// Hands each triangle of one walk to every ray of a batch.
struct MeshRays : btTriangleCallback {
    std::optional<MeshRay>* rays;
    int n;
    void processTriangle(btVector3* triangle, int part, int index) override {
        for (int i = 0; i < n; ++i) rays[i]->processTriangle(triangle, part, index);
    }
};

// A ray against a box, answered as Bullet's GJK ray cast answers it: the point steps along the
// ray by its distance to the box (the core box grown by the margin, so its edges are rounded)
// until within 1 mm, and the hit is where it stops. The distance to a box comes straight from
// clamping the point to the core, where GJK iterates for it at every step; traffic sensors meet
// other cars' boxes all the time and this was most of their cost in dense traffic.
bool RayBox(const btVector3& from, const btVector3& to, const btTransform& boxWorld, const btBoxShape& box,
            btScalar& fraction, btVector3& normalWorld) {
    const btVector3 e = box.getHalfExtentsWithoutMargin();
    const btScalar margin = box.getMargin();
    const btTransform toBox = boxWorld.inverse();
    const btVector3 a = toBox * from, b = toBox * to;
    const btVector3 r = b - a;
    btVector3 n;
    btScalar dist;
    // GJK without a penetration solver reports nothing for a point in the core.
    auto closest = [&](const btVector3& p) {
        const btVector3 q(btMax(-e.x(), btMin(e.x(), p.x())), btMax(-e.y(), btMin(e.y(), p.y())), btMax(-e.z(), btMin(e.z(), p.z())));
        const btVector3 d = p - q;
        const btScalar len2 = d.length2();
        if (len2 < btScalar(1e-12)) return false;
        const btScalar len = btSqrt(len2);
        n = d / len;
        dist = len - margin;
        return true;
    };
    if (!closest(a)) return false;
    constexpr btScalar kStop = 0.001f;
    constexpr int kMaxSteps = 32;
    btScalar lambda = 0, last = 0;
    bool stepped = false;  // into the margin: a hit, whatever the direction
    for (int step = 1; dist > kStop; ++step) {
        if (step > kMaxSteps) return false;
        // With a core of 0.96, a margin of 0.04 and a ray from x -5 to 5, the start is 4.04 from
        // the core, so dist is 4. r.n is -10 and lambda becomes 0.4, which is x = -1, the face
        // itself.
        lambda -= dist / r.dot(n);
        // A ray moving away makes lambda shrink, one parallel to the surface makes it infinite,
        // and one ending short pushes it over 1. Each of these is a miss.
        if (lambda > 1 || lambda < 0 || lambda <= last) return false;
        last = lambda;
        btVector3 p;
        p.setInterpolate3(a, b, lambda);
        if (!closest(p)) return false;
        if (dist < 0) {
            stepped = true;
            break;
        }
    }
    if (!stepped && n.dot(r) >= 0) return false;  // at the surface but moving away from it
    fraction = lambda;
    normalWorld = (boxWorld.getBasis() * n).normalized();
    return true;
}

// Bullet's ray walk over a range of a quantized tree, and what it is walked with; protected in
// btQuantizedBvh, reached through a derived class as the language allows.
struct BvhAccess : btQuantizedBvh {
    static void WalkRay(const btQuantizedBvh& bvh, btNodeOverlapCallback* cb, const btVector3& from, const btVector3& to,
                        int start, int end) {
        static const btVector3 zero(0, 0, 0);
        (bvh.*&BvhAccess::walkStacklessQuantizedTreeAgainstRay)(cb, from, to, zero, zero, start, end);
    }
    static int Nodes(const btQuantizedBvh& bvh) { return bvh.*&BvhAccess::m_curNodeIndex; }
    static bool Quantized(const btQuantizedBvh& bvh) { return bvh.*&BvhAccess::m_useQuantization; }
};

// The triangle of a tree leaf handed to a ray, read as btBvhTriangleMeshShape::performRaycast
// reads it.
struct MeshTriangles : btNodeOverlapCallback {
    const btStridingMeshInterface* mesh;
    btTriangleCallback* ray;
    void processNode(int part, int index) override {
        const unsigned char *vertices, *indices;
        int numVerts, stride, indexStride, numFaces;
        PHY_ScalarType type, indexType;
        mesh->getLockedReadOnlyVertexIndexBase(&vertices, numVerts, type, stride, &indices, indexStride, numFaces, indexType, part);
        const unsigned int* face = (const unsigned int*)(indices + index * indexStride);
        const btVector3& scale = mesh->getScaling();
        btVector3 triangle[3];
        for (int j = 2; j >= 0; j--) {
            // Indices are read as 16 or 32 bits by the mesh's declared type, and vertices as float
            // or double likewise. The mesh's scaling is applied here because the stored vertices
            // are raw.
            const int v = indexType == PHY_SHORT ? ((const unsigned short*)face)[j] : face[j];
            if (type == PHY_FLOAT) {
                const float* p = (const float*)(vertices + v * stride);
                triangle[j] = btVector3(p[0] * scale.getX(), p[1] * scale.getY(), p[2] * scale.getZ());
            } else {
                const double* p = (const double*)(vertices + v * stride);
                triangle[j] = btVector3(btScalar(p[0]) * scale.getX(), btScalar(p[1]) * scale.getY(), btScalar(p[2]) * scale.getZ());
            }
        }
        ray->processTriangle(triangle, part, index);
        mesh->unLockReadOnlyVertexBase(part);
    }
};

const btQuantizedBvh* QuantizedTree(const btCollisionObject* o) {
    auto* mesh = const_cast<btBvhTriangleMeshShape*>(static_cast<const btBvhTriangleMeshShape*>(o->getCollisionShape()));
    const btQuantizedBvh* bvh = mesh->getOptimizedBvh();
    return bvh && BvhAccess::Quantized(*bvh) && BvhAccess::Nodes(*bvh) > 0 ? bvh : nullptr;
}

// Finds, for rays inside the box `lo`..`hi` (world), the ranges of the mesh's tree that Bullet's
// ray walk can take anything from. A node whose unquantized box holds the box strictly, and whose
// quantized box holds its quantized box, passes both of the walk's tests for every ray inside it
// (its box tests and its slab test with both ends inside), so the walk goes on into its children
// for each such ray: it is skipped. A subtree whose quantized box misses the box's is skipped by
// the walk for each such ray: it is left out. What is left is walked as Bullet walks it.
void PlanMeshWalk(NearbyObjects::MeshWalk& w, const btCollisionObject* o, const btVector3& lo, const btVector3& hi) {
    w.object = o;
    w.ranges = 0;
    const btQuantizedBvh* bvh = QuantizedTree(o);
    if (!bvh) return;
    const btTransform toLocal = o->getWorldTransform().inverse();
    btScalar size = 0;
    for (int c = 0; c < 8; ++c) {
        // The three bits of c choose the low or high side on each axis, which gives the eight
        // corners. Their bounds in the mesh's space enclose the box even when the mesh is rotated.
        const btVector3 p = toLocal * btVector3(c & 1 ? hi.x() : lo.x(), c & 2 ? hi.y() : lo.y(), c & 4 ? hi.z() : lo.z());
        if (c == 0) w.lo = w.hi = p;
        w.lo.setMin(p);
        w.hi.setMax(p);
        for (int i = 0; i < 3; ++i) size = btMax(size, btFabs(p[i]));
    }
    // Room for the rounding of each ray's own move into the mesh's space; a ray outside still
    // walks the whole tree.
    const btScalar room = btScalar(1e-3) + btScalar(1e-5) * size;
    w.lo -= btVector3(room, room, room);
    w.hi += btVector3(room, room, room);
    unsigned short qlo[3], qhi[3];
    // The low corner is rounded down and the high one up, so the quantized box still contains the
    // real one.
    bvh->quantizeWithClamp(qlo, w.lo, 0);
    bvh->quantizeWithClamp(qhi, w.hi, 1);
    const auto& nodes = const_cast<btQuantizedBvh*>(bvh)->getQuantizedNodeArray();
    auto holds = [&](int i) {
        const btQuantizedBvhNode& n = nodes[i];
        const btVector3 nlo = bvh->unQuantize(n.m_quantizedAabbMin), nhi = bvh->unQuantize(n.m_quantizedAabbMax);
        for (int a = 0; a < 3; ++a)
            if (n.m_quantizedAabbMin[a] > qlo[a] || n.m_quantizedAabbMax[a] < qhi[a] || !(nlo[a] < w.lo[a]) || !(nhi[a] > w.hi[a]))
                return false;
        return true;
    };
    auto reaches = [&](int i) { return testQuantizedAabbAgainstQuantizedAabb(qlo, qhi, nodes[i].m_quantizedAabbMin, nodes[i].m_quantizedAabbMax) != 0; };
    // The nodes lie in depth-first order: a left child directly after its parent, the right child
    // after the left one's whole subtree. An inner node's escape index is the size of its subtree,
    // itself included, so adding it steps over all of it.
    auto subtree = [&](int i) { return nodes[i].isLeafNode() ? 1 : nodes[i].getEscapeIndex(); };
    int before[NearbyObjects::MeshWalk::kMaxRanges], after[NearbyObjects::MeshWalk::kMaxRanges];
    int nBefore = 0, nAfter = 0;
    int at = 0;
    const int all = BvhAccess::Nodes(*bvh);
    auto plain = [&] {
        w.start[0] = 0;
        w.end[0] = all;
        w.ranges = 1;
    };
    if (nodes[0].isLeafNode() || subtree(0) != all || !holds(0)) return plain();
    for (;;) {
        // Walks down while one child still holds the box. Say the root has 11 nodes, the left
        // child is node 1 with 5 and the right is node 6 with 5. If 6 holds the box and 1 is
        // reached, 1 to 5 is kept as a range and the descent goes on from 6.
        const int left = at + 1, right = left + subtree(left);
        int next = -1, beside = -1;
        if (!nodes[left].isLeafNode() && holds(left)) {
            next = left;
            beside = right;
        } else if (!nodes[right].isLeafNode() && holds(right)) {
            next = right;
            beside = left;
        }
        if (next < 0) break;
        if (reaches(beside)) {
            // One place is kept for the middle range added after the loop. When the places run out
            // the whole tree is walked instead, which costs time but gives the same hits.
            if (nBefore + nAfter + 1 >= NearbyObjects::MeshWalk::kMaxRanges) return plain();
            (beside < next ? before[nBefore++] : after[nAfter++]) = beside;
        }
        at = next;
    }
    for (int i = 0; i < nBefore; ++i) {
        w.start[w.ranges] = before[i];
        w.end[w.ranges++] = before[i] + subtree(before[i]);
    }
    w.start[w.ranges] = at + 1;  // the children of the last node skipped
    w.end[w.ranges++] = at + subtree(at);
    // Right-hand siblings were met from the outside in, so reading them backwards puts the ranges
    // in rising node order. Keeping the tree's order matters because it decides which of two
    // equally near triangles is reported. In the example at the loop, the ranges are 1 to 6 and 7
    // to 11, ends excluded.
    for (int i = nAfter - 1; i >= 0; --i) {
        w.start[w.ranges] = after[i];
        w.end[w.ranges++] = after[i] + subtree(after[i]);
    }
}

// A ray against a triangle mesh as btCollisionWorld::rayTestSingle meets it, walking only the
// ranges of the tree that `w` keeps when the ray lies in its box.
void MeshRayTest(const NearbyObjects::MeshWalk& w, const btCollisionObject* o, const btVector3& from, const btVector3& to,
                 btCollisionWorld::RayResultCallback& cb) {
    const btTransform toLocal = o->getWorldTransform().inverse();
    const btVector3 a = toLocal * from, b = toLocal * to;
    auto inside = [&](const btVector3& p) {
        for (int i = 0; i < 3; ++i)
            if (!(p[i] >= w.lo[i] && p[i] <= w.hi[i])) return false;
        return true;
    };
    // No ranges means the tree is not quantized or is empty. A ray with an end outside the planned
    // box could need nodes that were left out, so it takes the full test.
    if (w.ranges == 0 || !inside(a) || !inside(b)) {
        RayTestObject(o, from, to, cb);
        return;
    }
    MeshRay ray(a, b, cb, o);
    MeshTriangles triangles;
    triangles.mesh = static_cast<const btBvhTriangleMeshShape*>(o->getCollisionShape())->getMeshInterface();
    triangles.ray = &ray;
    const btQuantizedBvh& bvh = *QuantizedTree(o);
    // One MeshRay serves all ranges, so a hit in the first one already shortens the ray for the
    // next.
    for (int i = 0; i < w.ranges; ++i) BvhAccess::WalkRay(bvh, &triangles, a, b, w.start[i], w.end[i]);
}

bool AllBoxes(const btCompoundShape& c) {
    for (int i = 0; i < c.getNumChildShapes(); ++i)
        if (c.getChildShape(i)->getShapeType() != BOX_SHAPE_PROXYTYPE) return false;
    return true;
}

}  // namespace

// Tests one object and reports hits nearer than the callback's limit. Boxes, and compounds made of
// boxes alone, go through RayBox; the rest goes to Bullet. Filtering is the caller's part:
// needsCollision is not asked here.
void RayTestObject(const btCollisionObject* o, const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& cb) {
    const btCollisionShape* shape = o->getCollisionShape();
    const int type = shape->getShapeType();
    btScalar f;
    btVector3 n;
    if (type == BOX_SHAPE_PROXYTYPE) {
        if (RayBox(from, to, o->getWorldTransform(), *static_cast<const btBoxShape*>(shape), f, n) && f < cb.m_closestHitFraction) {
            btCollisionWorld::LocalRayResult r(o, nullptr, n, f);
            cb.addSingleResult(r, true);
        }
        return;
    }
    if (type == COMPOUND_SHAPE_PROXYTYPE && AllBoxes(*static_cast<const btCompoundShape*>(shape))) {
        auto& c = *static_cast<const btCompoundShape*>(shape);
        for (int i = 0; i < c.getNumChildShapes(); ++i) {
            if (cb.m_closestHitFraction == 0) return;
            const btTransform child = o->getWorldTransform() * c.getChildTransform(i);
            if (!RayBox(from, to, child, *static_cast<const btBoxShape*>(c.getChildShape(i)), f, n) || !(f < cb.m_closestHitFraction))
                continue;
            btCollisionWorld::LocalShapeInfo info;
            info.m_shapePart = -1;
            info.m_triangleIndex = i;  // the child, as Bullet's compound ray test reports it
            btCollisionWorld::LocalRayResult r(o, &info, n, f);
            cb.addSingleResult(r, true);
        }
        return;
    }
    btTransform a(btQuaternion::getIdentity(), from), b(btQuaternion::getIdentity(), to);
    btCollisionWorld::rayTestSingle(a, b, const_cast<btCollisionObject*>(o), shape, o->getWorldTransform(), cb);
}

void WorldRayTest(const btCollisionWorld& world, const btVector3& from, const btVector3& to,
                  btCollisionWorld::RayResultCallback& cb) {
    // The broadphase walk of btCollisionWorld::rayTest, each object met through RayTestObject.
    struct Walk : btBroadphaseRayCallback {
        const btVector3 &from, &to;
        btCollisionWorld::RayResultCallback& cb;
        Walk(const btVector3& f, const btVector3& t, btCollisionWorld::RayResultCallback& c) : from(f), to(t), cb(c) {
            // The two ends must differ, or there is no direction to normalise. Axes the ray does
            // not move along get a huge inverse in place of a division by zero, and lambda_max is
            // the ray's length.
            btVector3 dir = (to - from).normalized();
            for (int i = 0; i < 3; ++i) {
                m_rayDirectionInverse[i] = dir[i] == 0 ? btScalar(BT_LARGE_FLOAT) : 1 / dir[i];
                m_signs[i] = m_rayDirectionInverse[i] < 0;
            }
            m_lambda_max = dir.dot(to - from);
        }
        bool process(const btBroadphaseProxy* proxy) override {
            if (cb.m_closestHitFraction == 0) return false;
            auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            if (cb.needsCollision(const_cast<btBroadphaseProxy*>(proxy))) RayTestObject(o, from, to, cb);
            return true;
        }
    } walk(from, to, cb);
    const_cast<btCollisionWorld&>(world).getBroadphase()->rayTest(from, to, walk);
}

void NearbyObjects::RayTest(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& cb) const {
    btCollisionWorld::RayResultCallback* one = &cb;
    RayTests(&from, &to, &one, 1);
}

// Each ray meets the objects in the gathered order and stops where Bullet's own walk would;
// short rays meeting the same triangle mesh share one walk of its tree by the box of them all.
// A ray sees triangles outside its own box too: they lie off it and are missed, and the ones
// it can hit come in the tree's order as they would alone.
void NearbyObjects::RayTests(const btVector3* from, const btVector3* to, btCollisionWorld::RayResultCallback* const* cbs,
                             int n) const {
    // Keeps the fixed arrays below within bounds.
    if (n > kMaxRays) {  // rays are independent: a long batch goes in parts
        RayTests(from, to, cbs, kMaxRays);
        RayTests(from + kMaxRays, to + kMaxRays, cbs + kMaxRays, n - kMaxRays);
        return;
    }
    bool shortRays = true;
    // One long ray sends the whole batch down the other path, since the shared box would grow to
    // its length.
    for (int r = 0; r < n; ++r) shortRays &= (to[r] - from[r]).length2() <= kShortRay * kShortRay;
    // The broadphase tests rays against padded boxes too; a ray that misses the padded box
    // cannot touch the shape inside it.
    const btVector3 pad(0.05f, 0.05f, 0.05f);
    int take[kMaxRays];
    for (btCollisionObject* o : objects) {
        const btBroadphaseProxy* proxy = o->getBroadphaseHandle();
        int k = 0;
        for (int r = 0; r < n; ++r) {
            auto& cb = *cbs[r];
            if (cb.m_closestHitFraction == 0) continue;  // as Bullet's own walk stops
            if (!cb.needsCollision(const_cast<btBroadphaseProxy*>(proxy))) continue;
            // btRayAabb reads this as the ray's limit and writes to it, so it starts at 1 for each
            // ray. Objects beyond a hit already found are not filtered here; the shape tests
            // reject them.
            btScalar param = 1;
            btVector3 normal;
            if (!btRayAabb(from[r], to[r], proxy->m_aabbMin - pad, proxy->m_aabbMax + pad, param, normal)) continue;
            take[k++] = r;
        }
        if (k == 0) continue;
        if (shortRays && o->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
            // Bullet's own concave ray test, the ray taken into the mesh's space.
            btTransform toLocal = o->getWorldTransform().inverse();
            // Optional, because a MeshRay has no empty state and only the first k are made. The lo
            // and hi here are in the mesh's space and hide the gathered box, which the other
            // branch uses.
            std::optional<MeshRay> rays[kMaxRays];
            btVector3 lo, hi;
            for (int i = 0; i < k; ++i) {
                btVector3 a = toLocal * from[take[i]], b = toLocal * to[take[i]];
                rays[i].emplace(a, b, *cbs[take[i]], o);
                if (i == 0) lo = hi = a;
                lo.setMin(a);
                lo.setMin(b);
                hi.setMax(a);
                hi.setMax(b);
            }
            MeshRays all;
            all.rays = rays;
            all.n = k;
            static_cast<const btBvhTriangleMeshShape*>(o->getCollisionShape())->processAllTriangles(&all, lo, hi);
            continue;
        }
        if (o->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
            const MeshWalk* w = nullptr;
            for (const MeshWalk& m : meshWalks)
                if (m.object == o) w = &m;
            if (!w) {
                // Planned when a long ray first meets this mesh and kept until the next gather, so
                // further rays through the same box reuse it.
                MeshWalk& made = meshWalks.emplace_back();
                PlanMeshWalk(made, o, lo, hi);
                w = &made;
            }
            for (int i = 0; i < k; ++i) MeshRayTest(*w, o, from[take[i]], to[take[i]], *cbs[take[i]]);
            continue;
        }
        for (int i = 0; i < k; ++i) RayTestObject(o, from[take[i]], to[take[i]], *cbs[take[i]]);
    }
}

namespace {

// Turns a raw hit into what callers see. It fails, leaving hit alone, when the collider has gone
// from its slot since the body was built. A fraction of 0.25 on a 40 m ray gives a distance of 10
// m.
bool FillHit(const RayHitRecord& r, Vec3 origin, Vec3 dir, float length, RaycastHit& hit) {
    Actor* a = ActorOf(r.object);
    if (!a) return false;
    Collider* c = a->ColliderFor(r.child);
    if (!c) return false;
    hit.distance = r.fraction * length;
    hit.point = origin + dir * hit.distance;
    Vec3 n = FromBt(r.normal);
    float len = glm::length(n);
    hit.normal = len > 0 ? n / len : Vec3(0, 1, 0);
    hit.collider = c;
    hit.rigidbody = a->type == Actor::Type::Body ? a->rb : nullptr;
    GameObject& owner = hit.rigidbody ? hit.rigidbody->gameObject() : c->gameObject();
    hit.gameObject = &owner;
    hit.transform = &owner.transform();
    return true;
}

bool PrepareRay(Vec3& dir, float& maxDistance) {
    float len = glm::length(dir);
    // Written as negated comparisons so that a NaN length or distance is refused along with zero
    // and negative ones. The direction leaves here with length 1, which makes distances come out
    // in metres.
    if (!(len > 1e-9f) || !(maxDistance > 0)) return false;
    dir /= len;
    if (!std::isfinite(maxDistance) || maxDistance > kMaxRay) maxDistance = kMaxRay;
    return true;
}

}  // namespace

bool PhysicsWorld::Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance) {
    return RaycastIgnoring(origin, direction, hit, maxDistance, nullptr);
}

// Rays see the bodies as the last step built them; a refresh costs a pass over every body, so
// a frame's many rays refresh once per step, or again when something was added or removed.
void PhysicsWorld::RefreshForRays() {
    if (!dirty_ && raysRefreshedAt_ == steps_) return;
    Refresh(false);
    raysRefreshedAt_ = steps_;
}

bool PhysicsWorld::RaycastIgnoring(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, const Rigidbody* ignore) {
    static const NearbyObjects none;
    return RaycastIgnoring(origin, direction, hit, maxDistance, ignore, none);
}

bool PhysicsWorld::RaycastIgnoring(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, const Rigidbody* ignore,
                                   const NearbyObjects& near) {
    // Comes before ignore's actor is read, as a refresh may replace that actor and free the old
    // object.
    RefreshForRays();
    if (!PrepareRay(direction, maxDistance)) return false;
    RayCollector cb;
    if (ignore && ignore->actor_) cb.ignore = ignore->actor_->object.get();
    btVector3 from = ToBt(origin), to = ToBt(origin + direction * maxDistance);
    // A list that was not gathered, or a ray leaving its box, falls back to the full world. The
    // caller answers for the list being current; only its box is checked here.
    if (near.gathered && near.Holds(from, to))
        near.RayTest(from, to, cb);
    else
        WorldRayTest(impl_->world, from, to, cb);
    if (!cb.hasHit()) return false;
    RaycastHit h;
    if (!FillHit(cb.closest, origin, direction, maxDistance, h)) return false;
    hit = h;
    return true;
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance) {
    RefreshForRays();
    std::vector<RaycastHit> out;
    if (!PrepareRay(direction, maxDistance)) return out;
    RayCollector cb;
    cb.all = true;
    WorldRayTest(impl_->world, ToBt(origin), ToBt(origin + direction * maxDistance), cb);
    // Hits arrive in tree order, so they are sorted by fraction. A mesh can appear more than once,
    // as each triangle crossed is its own hit.
    std::sort(cb.hits.begin(), cb.hits.end(), [](auto& a, auto& b) { return a.fraction < b.fraction; });
    for (auto& r : cb.hits) {
        RaycastHit h;
        if (FillHit(r, origin, direction, maxDistance, h)) out.push_back(h);
    }
    return out;
}

// ------------------------------------------------------------------ ray groups

// A car casts its sensors through a fresh group every frame: the lists are kept by the world
// and lent out again, so a group allocates nothing once its list has grown to fit.
RayGroup::RayGroup(PhysicsWorld& world, Vec3 lo, Vec3 hi) : world_(world), lo_(glm::min(lo, hi)), hi_(glm::max(lo, hi)) {
    auto& spare = world.impl().spareNear;
    if (spare.empty()) {
        near_ = std::make_unique<NearbyObjects>();
    } else {
        near_ = std::move(spare.back());
        spare.pop_back();
        // A borrowed list still holds another group's objects; this marks them as void until
        // Gather fills it. The corners may be given in any order, as the initialisers sort them.
        near_->gathered = false;
    }
}

// The world must outlive the group, since the list goes back to it here.
RayGroup::~RayGroup() { world_.impl().spareNear.push_back(std::move(near_)); }

void RayGroup::Gather() {
    near_->Gather(world_.impl().world, ToBt(lo_), ToBt(hi_));
    layout_ = world_.layout();
}

bool RayGroup::RaycastIgnoring(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, const Rigidbody* ignore) {
    // The refresh runs before the layout is compared, as it may itself add or remove objects and
    // bump the number. The one inside the world's cast then finds nothing to do, so the list
    // cannot go stale in between. A new group's layout_ makes its first cast gather.
    world_.RefreshForRays();
    if (layout_ != world_.layout()) Gather();
    return world_.RaycastIgnoring(origin, direction, hit, maxDistance, ignore, *near_);
}

}  // namespace platform
