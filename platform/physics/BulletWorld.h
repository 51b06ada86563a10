#pragma once
// Private to platform/physics: the Bullet side of the world.
#include "platform/physics/Physics.h"
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace platform {

inline btVector3 ToBt(Vec3 v) { return btVector3(v.x, v.y, v.z); }
inline Vec3 FromBt(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
inline btQuaternion ToBt(Quat q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quat FromBt(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }
inline btTransform ToBt(Vec3 p, Quat q) { return btTransform(ToBt(glm::normalize(q)), ToBt(p)); }

// A triangle mesh shared by every static collider that uses the same mesh at the same scale.
struct MeshShape {
    std::weak_ptr<MeshData> source;
    btTriangleMesh triangles{true, false};
    std::unique_ptr<btBvhTriangleMeshShape> shape;
};

// One Bullet collision object and what it stands for.
struct Actor {
    enum class Type { Body, Static, Trigger };
    Type type = Type::Static;
    Rigidbody* rb = nullptr;        // Body: the body; Trigger: the body it rides on, if any
    Collider* collider = nullptr;   // Static and Trigger
    std::unique_ptr<btCollisionObject> object;  // a btRigidBody for bodies
    std::unique_ptr<btCompoundShape> compound;  // Body
    std::unique_ptr<btCollisionShape> emptyShape;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::shared_ptr<MeshShape>> meshes;
    std::vector<Collider*> children;  // Body: compound child index -> collider
    unsigned long syncedVersion = ~0ul;
    Vec3 comLocal{0, 0, 0};  // Body: centre of mass from the object's origin, object frame (scaled)
    Vec3 offset{0, 0, 0};    // Static/Trigger: shape centre from the collider's origin (scaled)
    // Body settings in force, to notice edits.
    float mass = 0;
    Vec3 com{0, 0, 0};
    bool kinematic = false;
    bool hasWheels = false;
    // Per-step settings last given to Bullet, pushed again only when they change.
    struct Pushed {
        bool useGravity;
        btVector3 gravity;
        float drag, angularDrag;
        double dt;
        bool freezeRotation;
        bool operator==(const Pushed&) const = default;
    };
    std::optional<Pushed> pushed;
    int groundedWheels = 0;
    bool dirty = true;
    // Sweep guard against tunnelling: a sphere inside the body, in the body's frame.
    float sweepRadius = 0;
    Vec3 sweepCenter{0, 0, 0};
    btTransform before;

    btRigidBody* body() const { return type == Type::Body ? static_cast<btRigidBody*>(object.get()) : nullptr; }
    // The collider behind a hit on this object; `childIndex` is the compound child for bodies.
    Collider* ColliderFor(int childIndex) const {
        if (type != Type::Body) return collider;
        if (childIndex >= 0 && childIndex < (int)children.size()) return children[childIndex];
        return children.empty() ? nullptr : children[0];
    }
};

struct TriggerPair {
    Collider* trigger;
    Collider* other;
    Handle<Collider> triggerH;
    Handle<Collider> otherH;
};

// The collision objects in a box, asked of the broadphase once, so that several rays inside the
// box each skip their own walk of the broadphase. Valid while nothing is added, removed or moved.
struct NearbyObjects {
    btVector3 lo{0, 0, 0}, hi{0, 0, 0};
    std::vector<btCollisionObject*> objects;
    bool gathered = false;
    void Gather(btCollisionWorld& world, const btVector3& lo, const btVector3& hi);
    bool Holds(const btVector3& from, const btVector3& to) const;
    // btCollisionWorld::rayTest over the gathered objects only; the ray must be one `Holds`.
    void RayTest(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& cb) const;
    // Several such rays at once, each answering as RayTest would alone; up to kMaxRays share
    // each walk.
    static constexpr int kMaxRays = 8;
    void RayTests(const btVector3* from, const btVector3* to, btCollisionWorld::RayResultCallback* const* cbs, int n) const;

    // What a ray inside the box needs of a triangle mesh's tree: the nodes whose boxes hold the
    // whole box pass Bullet's test for every such ray and are skipped; the subtrees beside them
    // that reach into the box are walked by Bullet's own ray walk, in the tree's order.
    struct MeshWalk {
        static constexpr int kMaxRanges = 24;
        const btCollisionObject* object = nullptr;
        btVector3 lo{0, 0, 0}, hi{0, 0, 0};  // the box in the mesh's space; rays outside it walk it all
        int ranges = 0;                      // 0: not usable, walk as Bullet does
        int start[kMaxRanges], end[kMaxRanges];
    };
    mutable std::vector<MeshWalk> meshWalks;  // made when a ray first meets each mesh
};

// One object's answer to a ray, as btCollisionWorld::rayTestSingle gives it; boxes and bodies
// made of boxes are met directly (see RayBox), everything else through Bullet.
void RayTestObject(const btCollisionObject* o, const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& cb);
// btCollisionWorld::rayTest with every object met through RayTestObject, so a ray cast alone
// and one cast in a group answer the same.
void WorldRayTest(const btCollisionWorld& world, const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& cb);

// What a step of the wheels works with, kept between steps so a step allocates nothing.
struct WheelScratch {
    // The rest of a contact, its point, normal and load, is in the wheel's hit already: the list
    // is written afresh every step, so a line less a wheel is a cache miss less.
    struct Contact {
        WheelCollider* w;
        Actor* a;
        Vec3 up;
        Vec3 rel;  // velocity at the contact against the ground's
        btRigidBody* ground;
    };
    struct Suspension {
        Vec3 up, top;
        float scaleY;  // of the wheel's frame along up
        btVector3 from, to;
    };
    std::vector<std::pair<WheelCollider*, Actor*>> live;
    std::vector<Contact> contacts;
};

struct PhysicsWorld::Impl {
    btDefaultCollisionConfiguration config{PoolSizes()};
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};

    std::vector<Rigidbody*> bodies;
    std::vector<Collider*> colliders;
    std::vector<WheelCollider*> wheels;
    std::vector<std::unique_ptr<Actor>> actors;  // bodies, statics and triggers
    std::map<std::tuple<const MeshData*, unsigned long, float, float, float>, std::weak_ptr<MeshShape>> meshCache;
    std::vector<TriggerPair> pairs;  // overlaps reported in the last step
    ColliderSignature scratch;
    double lastDt = 0.02;
    unsigned long layout = 0;  // see PhysicsWorld::layout
    WheelScratch wheelScratch;
    NearbyObjects wheelNear;
    std::vector<std::unique_ptr<NearbyObjects>> spareNear;  // ray groups' lists, kept for the next group

    Impl() { world.setGravity(btVector3(0, -9.81f, 0)); }
    // Bullet fills its contact pools up front (4096 each, 4 MB); a city of cars uses a few
    // hundred, and past the pool Bullet allocates as it goes.
    static btDefaultCollisionConstructionInfo PoolSizes() {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 1024;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 1024;
        return info;
    }
};

// Collision filter groups: triggers pair with nothing in the broadphase; they are tested
// on demand with contact tests.
enum : int { kGroupDefault = 1, kGroupStatic = 2, kGroupTrigger = 64 };

// Bullet's default ray test against convex shapes loses precision on large boxes (a 2 km
// ground box answers 0.2 m high); the GJK cast is exact.
constexpr unsigned kRayFlags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;

}  // namespace platform
