#pragma once
// Rigid bodies, colliders, trigger volumes, ray casts and wheel colliders on Bullet.
// The world is an engine service; components register with it when they become active and
// leave when they are disabled or destroyed. Bullet types stay out of this header.
#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/math/Math.h"
#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

class btRigidBody;

namespace platform {

struct MeshData;
struct TriggerPair;
class Collider;
class Rigidbody;
class WheelCollider;
class PhysicsWorld;
struct NearbyObjects;

enum class ForceMode { Force = 0, Impulse = 1, Acceleration = 2, VelocityChange = 3 };

struct RaycastHit {
    Vec3 point{0, 0, 0};
    Vec3 normal{0, 1, 0};  // world frame
    float distance = 0;
    Collider* collider = nullptr;
    Rigidbody* rigidbody = nullptr;  // the body the collider belongs to, if any
    // The object carrying the rigid body of the hit collider, else the collider's own object.
    Transform* transform = nullptr;
    GameObject* gameObject = nullptr;
};

// Ray casts and the world's set-up, on the running engine unless one is given.
struct Physics {
    // The engine's physics world, made when the engine started.
    static PhysicsWorld& World(Engine& engine);
    static bool Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit,
                        float maxDistance = std::numeric_limits<float>::infinity());
    static bool Raycast(Vec3 origin, Vec3 direction, float maxDistance = std::numeric_limits<float>::infinity());
    // Every hit along the ray, nearest first.
    static std::vector<RaycastHit> RaycastAll(Vec3 origin, Vec3 direction,
                                              float maxDistance = std::numeric_limits<float>::infinity());
    static Vec3 gravity();
    static void SetGravity(Vec3 g);
};

// ------------------------------------------------------------------ components

class Rigidbody : public Behaviour {
    PATROLI_BEHAVIOUR(Rigidbody)
public:
    float mass = 1;
    Vec3 centerOfMass{0, 0, 0};  // local frame of the object
    bool useGravity = true;
    bool isKinematic = false;
    float drag = 0;
    float angularDrag = 0.05f;
    bool freezeRotation = false;

    ~Rigidbody() override;
    PATROLI_FIELDS(mass, centerOfMass, useGravity, isKinematic, drag, angularDrag, freezeRotation,
                   PATROLI_READONLY(velocity, velocity()))
    void OnEnable() override;
    void OnDisable() override;

    Vec3 velocity() const;
    void SetVelocity(Vec3 v);
    // Degrees per second about each world axis.
    Vec3 angularVelocity() const;
    void SetAngularVelocity(Vec3 degreesPerSecond);
    void AddForce(Vec3 force, ForceMode mode = ForceMode::Force);
    void AddRelativeForce(Vec3 localForce, ForceMode mode = ForceMode::Force);
    void AddForceAtPosition(Vec3 force, Vec3 worldPosition, ForceMode mode = ForceMode::Force);
    void AddTorque(Vec3 torque, ForceMode mode = ForceMode::Force);
    void AddRelativeTorque(Vec3 localTorque, ForceMode mode = ForceMode::Force);
    Vec3 worldCenterOfMass() const;
    // Velocity of the body at a world point.
    Vec3 GetPointVelocity(Vec3 worldPoint) const;
    // Moves the body (and its object) to a pose with every velocity and pending force cleared.
    void TeleportAtRest(Vec3 position, Quat rotation);
    bool IsSleeping() const;
    void WakeUp();

private:
    btRigidBody* body() const;
    btRigidBody* liveBody();  // built first if the world has it pending
    // The world's record of this body; only the world reaches it.
    struct Actor* actor_ = nullptr;
    PhysicsWorld* world_ = nullptr;
    Vec3 pendingVelocity_{0, 0, 0};
    Vec3 pendingAngular_{0, 0, 0};  // radians per second
    friend class PhysicsWorld;
};

// A collider's fields in a few floats, compared each step so edits made by game code are
// noticed: a fixed array, as the step polls every collider. Floats compare as floats (a NaN
// field reads as edited every time).
struct ColliderSignature {
    std::array<float, 16> v{};
    int n = 0;  // 0: none yet, never equal to a collider's
    void Add(std::initializer_list<float> fs) {
        for (float f : fs) v[(size_t)n++] = f;
    }
    void clear() { n = 0; }
    bool operator==(const ColliderSignature& o) const {
        return n == o.n && std::equal(v.begin(), v.begin() + n, o.v.begin());
    }
};

class Collider : public Behaviour {
public:
    bool isTrigger = false;
    float friction = 0.6f;
    float bounciness = 0;

    ~Collider() override;
    void OnEnable() override;
    void OnDisable() override;
    // The body this collider moves with: the nearest enabled Rigidbody on its object or a parent.
    Rigidbody* attachedRigidbody() const;
    PATROLI_FIELDS(isTrigger, friction, bounciness)

    // Shape kind, and a summary of the shape fields so edits are noticed.
    enum class Kind { Box, Sphere, Capsule, Mesh };
    virtual Kind kind() const = 0;
    virtual void ShapeSignature(ColliderSignature& out) const = 0;

private:
    // The world's record of this collider; only the world reaches it.
    struct Actor* actor_ = nullptr;
    int childIndex_ = -1;
    Rigidbody* boundRb_ = nullptr;  // the body whose compound holds this collider
    PhysicsWorld* world_ = nullptr;
    ColliderSignature signature_;
    friend class PhysicsWorld;
};

class BoxCollider : public Collider {
    PATROLI_BEHAVIOUR(BoxCollider)
public:
    Vec3 center{0, 0, 0};
    Vec3 size{1, 1, 1};
    PATROLI_FIELDS_EXTEND(Collider, center, size)
    Kind kind() const override { return Kind::Box; }
    void ShapeSignature(ColliderSignature& out) const override;
};

class SphereCollider : public Collider {
    PATROLI_BEHAVIOUR(SphereCollider)
public:
    Vec3 center{0, 0, 0};
    float radius = 0.5f;
    PATROLI_FIELDS_EXTEND(Collider, center, radius)
    Kind kind() const override { return Kind::Sphere; }
    void ShapeSignature(ColliderSignature& out) const override;
};

class CapsuleCollider : public Collider {
    PATROLI_BEHAVIOUR(CapsuleCollider)
public:
    Vec3 center{0, 0, 0};
    float radius = 0.5f;
    float height = 2;   // end to end, caps included
    int direction = 1;  // 0 x, 1 y, 2 z
    PATROLI_FIELDS_EXTEND(Collider, center, radius, height, direction)
    Kind kind() const override { return Kind::Capsule; }
    void ShapeSignature(ColliderSignature& out) const override;
};

// A triangle mesh. Static (no Rigidbody) it is an exact triangle mesh; on a moving body its
// convex hull is used, as moving triangle meshes do not collide reliably.
class MeshCollider : public Collider {
    PATROLI_BEHAVIOUR(MeshCollider)
public:
    std::shared_ptr<MeshData> mesh;
    PATROLI_FIELDS_EXTEND(Collider, mesh)
    Kind kind() const override { return Kind::Mesh; }
    void ShapeSignature(ColliderSignature& out) const override;
};

// ------------------------------------------------------------------ wheels

struct JointSpring {
    float spring = 35000;       // N/m
    float damper = 4500;        // N·s/m
    float targetPosition = 0.5f;  // rest point along the travel: 0 fully extended, 1 fully compressed
};

struct WheelFrictionCurve {
    float stiffness = 1;  // scales the tyre's grip
};

struct WheelHit {
    Vec3 point{0, 0, 0};  // contact point on the ground
    Vec3 normal{0, 1, 0};
    Vec3 forwardDir{0, 0, 1};
    Vec3 sidewaysDir{1, 0, 0};
    float force = 0;  // suspension force, N
    float forwardSlip = 0;
    float sidewaysSlip = 0;
    Collider* collider = nullptr;
};

// A ray-cast wheel on a child object of a car with a Rigidbody. The suspension hangs from the
// object's position (+ center) down its up axis; forces go to the parent body every step.
class WheelCollider : public Behaviour {
    PATROLI_BEHAVIOUR(WheelCollider)
    // Laid out by use rather than by kind: what the drivers and the tyre meshes read every frame
    // first, next to the object pointer, then what only the wheels step reads and writes, and last
    // what only a wheel in the air or a disable reads. With hundreds of cars a line less per wheel
    // is a cache miss less per wheel and step. The private state is advanced by the world each
    // step; only the world writes it.
    float rpm_ = 0;
    float extension_ = 0;  // metres from the suspension top to the wheel centre
    float scaleY_ = 1;     // of the object's frame along its up axis, as the last step found it
    bool hasPose_ = false;
    bool grounded_ = false;

public:
    float steerAngle = 0;   // degrees, positive turns right
    float motorTorque = 0;  // N·m, positive drives forward
    float brakeTorque = 0;  // N·m
    float radius = 0.35f;
    Vec3 center{0, 0, 0};
    float suspensionDistance = 0.3f;
    JointSpring suspensionSpring;
    WheelFrictionCurve forwardFriction;
    WheelFrictionCurve sidewaysFriction;

    ~WheelCollider() override;
    PATROLI_FIELDS(mass, radius, wheelDampingRate, suspensionDistance, center, suspensionSpring.spring,
                   suspensionSpring.damper, suspensionSpring.targetPosition, forwardFriction.stiffness,
                   sidewaysFriction.stiffness, motorTorque, brakeTorque, steerAngle,
                   PATROLI_READONLY(rpm, rpm_), PATROLI_READONLY(isGrounded, grounded_))
    void OnEnable() override;
    void OnDisable() override;

    float rpm() const { return rpm_; }
    bool isGrounded() const { return grounded_; }
    bool GetGroundHit(WheelHit& hit) const;
    void GetWorldPose(Vec3& pos, Quat& rot) const;
    // The wheel's centre in its object's frame: GetWorldPose's position, without the world.
    Vec3 localWheelCenter() const;
    Rigidbody* attachedRigidbody() const;
    // Suspension travel now: 0 fully compressed, 1 fully extended.
    float suspensionTravel() const { return travel_; }

private:
    // Metres from the suspension top down to the wheel centre: the last step's, else at rest.
    float extension() const {
        return hasPose_ ? extension_ : suspensionDistance * (1 - suspensionSpring.targetPosition);
    }
    float omega_ = 0;      // radians per second
    float spinAngle_ = 0;  // degrees, for visuals
    float travel_ = 1;
    float steerCosSinFor_ = 0;  // the steer angle steerCosSin_ was made for
    Vec2 steerCosSin_{1, 0};    // cosine and sine of half of it, in radians
    Handle<Rigidbody> body_;    // the body it pushes, found when the world's bodies change
    WheelHit hit_;

public:
    float mass = 20;
    float wheelDampingRate = 0.25f;

private:
    PhysicsWorld* world_ = nullptr;
    friend class PhysicsWorld;
    friend class Rigidbody;  // a teleport stops the wheels
    friend struct WheelSpinForTests;  // speed-figure tests set a spin without driving the wheel
};

// ------------------------------------------------------------------ world

class PhysicsWorld : public Service {
public:
    explicit PhysicsWorld(Engine& engine);
    ~PhysicsWorld() override;

    void OnPhysicsStep(double dt) override;
    void OnTriggerReports() override;
    void OnObjectDestroyed(GameObject&) override;

    Vec3 gravity() const;
    void SetGravity(Vec3 g);

    bool Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance);
    // The same, passing through the colliders of one body (a car's own sensors and wheels).
    bool RaycastIgnoring(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, const Rigidbody* ignore);
    std::vector<RaycastHit> RaycastAll(Vec3 origin, Vec3 direction, float maxDistance);
    // RaycastIgnoring limited to objects gathered beforehand; `near` must be current.
    bool RaycastIgnoring(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, const Rigidbody* ignore,
                         const NearbyObjects& near);
    // Bumped whenever collision objects are added or removed, or moved outside a step.
    unsigned long layout() const;

    // Called by the components.
    void Register(Rigidbody* rb);
    void Unregister(Rigidbody* rb);
    void Register(Collider* c);
    void Unregister(Collider* c);
    void Register(WheelCollider* w);
    void Unregister(WheelCollider* w);
    // Builds or rebuilds Bullet objects for what changed since the last step.
    void Refresh();
    void MarkDirty() { dirty_ = true; }
    // Whether a refresh would change what this body is in Bullet (or anything is pending).
    bool NeedsRefreshFor(const Rigidbody& rb) const;
    enum class TriggerEvent { Enter, Stay, Exit };

    Engine& engine() const { return engine_; }
    struct Impl;
    Impl& impl() { return *impl_; }
    size_t bodyCount() const;
    size_t triggerPairCount() const;

private:
    void Refresh(bool checkEdits);
    void RefreshForRays();
    void BuildSingle(Collider* c);
    void BuildBody(Rigidbody* rb);
    void StepWheels(double dt);
    void GuardTunnelling();
    void DispatchTrigger(const TriggerPair& p, TriggerEvent e);
    static void RemoveActor(Impl& im, Actor* a);

    Engine& engine_;
    std::unique_ptr<Impl> impl_;
    bool dirty_ = true;
    bool wheelBodiesStale_ = true;
    unsigned long steps_ = 0, raysRefreshedAt_ = ~0ul;
    friend class RayGroup;
};

// Rays cast together from one small region, as a car's sensors are: the broadphase is asked once
// for what lies in the box, and each ray inside it tests only that; a ray leaving the box, or one
// cast after something was added, removed or moved, is cast as usual. The answers are a plain
// ray's.
class RayGroup {
public:
    RayGroup(PhysicsWorld& world, Vec3 lo, Vec3 hi);
    ~RayGroup();
    bool RaycastIgnoring(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, const Rigidbody* ignore);

private:
    void Gather();
    PhysicsWorld& world_;
    Vec3 lo_, hi_;
    std::unique_ptr<NearbyObjects> near_;
    unsigned long layout_ = ~0ul;
};

}  // namespace platform
