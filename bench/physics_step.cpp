// Cost of one physics step for 1, 10, 100 and 200 cars on a flat mesh road: the engine's step (the
// controllers' FixedUpdate, wheel colliders, Bullet, pose write-back, trigger reports) against
// bare Bullet stepping the same boxes with four suspension rays each, driven round the same
// circles at the same speed (moving bodies cost Bullet more than standing ones). Both run in
// the same loop; the counters give each cost per step, their ratio and each side's speed.
#include "platform/core/Engine.h"
#include "platform/physics/Physics.h"
#include "platform/render/Components.h"
#include "platform/vehicle/TestCar.h"
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <chrono>
#include <filesystem>
#include <memory>

using namespace platform;

namespace {

constexpr float kHalf = 400, kCell = 10, kStep = 0.02f;
constexpr float kTopSpeed = 8, kDriveForce = 3500;

std::shared_ptr<MeshData> Road() {
    auto m = std::make_shared<MeshData>();
    int n = (int)(2 * kHalf / kCell);
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x) m->positions.push_back({-kHalf + x * kCell, 0, -kHalf + z * kCell});
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            unsigned a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            m->indices.insert(m->indices.end(), {a, c, b, b, c, d});
        }
    return m;
}

Vec3 Slot(int i) { return Vec3((i % 10) * 30.f - 135, 0.5f, (i / 10) * 30.f - 135); }

// Our layer: real engine, real cars, driving in small circles so they stay on the road.
struct Ours {
    std::filesystem::path dir;
    std::unique_ptr<Engine> engine;
    explicit Ours(int cars) {
        dir = std::filesystem::temp_directory_path() / ("patroli-bench-" + std::to_string(::getpid()));
        EngineConfig cfg;
        cfg.dataDir = dir.string();
        cfg.seed = 1;
        cfg.fixedDeltaTime = kStep;
        engine = std::make_unique<Engine>(cfg);
        engine->log().echo = false;
        engine->CreateObject("Road")->AddComponent<MeshCollider>()->mesh = Road();
        for (int i = 0; i < cars; ++i) {
            auto* vc = BuildTestCar(*engine, Slot(i))->GetComponent<VehicleController>();
            vc->maxSpeedForward = kTopSpeed;
            vc->maxDriveForce = kDriveForce;
            vc->throttleInput = 1;
            vc->steerInput = 0.6f;
        }
        for (int i = 0; i < 100; ++i) engine->Tick(kStep);  // settle and get going
    }
    ~Ours() {
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void Step() { engine->Tick(kStep); }  // exactly one physics step per tick
    VehicleController* first() const { return engine->FindObjectOfType<VehicleController>(); }
    float SteerAngle() const { return first() ? first()->wheelFL->steerAngle : 0; }
    float Speed() const { return first() ? glm::length(first()->GetComponent<Rigidbody>()->velocity()) : 0; }
};

struct NotMe : btCollisionWorld::ClosestRayResultCallback {
    const btCollisionObject* me;
    NotMe(const btCollisionObject* m, const btVector3& a, const btVector3& b) : ClosestRayResultCallback(a, b), me(m) {
        m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    }
    bool needsCollision(btBroadphaseProxy* p) const override {
        return p->m_clientObject != me && ClosestRayResultCallback::needsCollision(p);
    }
};

// Bare Bullet: the same road and box bodies, each held up by four spring rays per step.
struct Bare {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    btTriangleMesh triangles{true, false};
    std::unique_ptr<btBvhTriangleMeshShape> roadShape;
    btCollisionObject road;
    btBoxShape box{btVector3(0.9f, 0.5f, 2.1f)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    float steer;  // radians, the front wheels' angle in our cars' circles

    Bare(int cars, float steerDegrees) : steer(glm::radians(steerDegrees)) {
        world.setGravity(btVector3(0, -9.81f, 0));
        auto mesh = Road();
        for (size_t i = 0; i < mesh->indices.size(); i += 3) {
            auto& p = mesh->positions;
            auto& I = mesh->indices;
            triangles.addTriangle(btVector3(p[I[i]].x, 0, p[I[i]].z), btVector3(p[I[i + 1]].x, 0, p[I[i + 1]].z),
                                  btVector3(p[I[i + 2]].x, 0, p[I[i + 2]].z), false);
        }
        roadShape = std::make_unique<btBvhTriangleMeshShape>(&triangles, true);
        road.setCollisionShape(roadShape.get());
        world.addCollisionObject(&road);
        btVector3 inertia;
        box.calculateLocalInertia(1400, inertia);
        for (int i = 0; i < cars; ++i) {
            Vec3 s = Slot(i);
            btRigidBody::btRigidBodyConstructionInfo info(1400, nullptr, &box, inertia);
            info.m_startWorldTransform.setOrigin(btVector3(s.x, s.y + 0.35f, s.z));
            bodies.push_back(std::make_unique<btRigidBody>(info));
            bodies.back()->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(bodies.back().get());
        }
        for (int i = 0; i < 100; ++i) Step();
    }
    float Height() const { return bodies.empty() ? 0 : bodies[0]->getWorldTransform().getOrigin().y(); }
    float Speed() const { return bodies.empty() ? 0 : bodies[0]->getLinearVelocity().length(); }
    ~Bare() {
        for (auto& b : bodies) world.removeRigidBody(b.get());
        world.removeCollisionObject(&road);
    }
    void Step() {
        for (auto& b : bodies) {
            const btTransform& x = b->getWorldTransform();
            btVector3 up = x.getBasis().getColumn(1), fwd = x.getBasis().getColumn(2);
            // Rear-wheel drive up to the top speed, fading out as our controller's does.
            float along = b->getLinearVelocity().dot(fwd);
            float drive = kDriveForce * std::clamp((kTopSpeed - along) / 0.8f, 0.f, 1.f) / 2;
            for (float sx : {-0.8f, 0.8f})
                for (float sz : {-1.3f, 1.3f}) {
                    btVector3 top = x * btVector3(sx, -0.35f, sz);
                    btVector3 to = top - up * 0.65f;
                    NotMe ray(b.get(), top, to);
                    world.rayTest(top, to, ray);
                    if (!ray.hasHit()) continue;
                    btVector3 rel = ray.m_hitPointWorld - b->getCenterOfMassPosition();
                    float compression = 1 - ray.m_closestHitFraction;
                    float closing = -b->getVelocityInLocalPoint(rel).dot(up);
                    float spring = std::max(0.f, 1400 * 9.81f / 4 + 35000 * (compression - 0.23f) * 0.65f + 4500 * closing);
                    b->applyForce(up * spring, rel);
                    // Tyre: hold against the slip across the wheel's heading (the front ones
                    // steered), as a stand-in for the grip model; the rear ones drive.
                    btVector3 heading = sz > 0 ? fwd.rotate(up, steer) : fwd;
                    btVector3 side = up.cross(heading);
                    btVector3 v = b->getVelocityInLocalPoint(rel);
                    btVector3 f = -side * (v.dot(side) * 350 / kStep * 0.5f);
                    if (sz < 0) f += heading * drive;
                    b->applyForce(f, rel);
                }
        }
        world.stepSimulation(kStep, 0, kStep);
    }
};

void BM_PhysicsStep(benchmark::State& state) {
    int cars = (int)state.range(0);
    Ours ours(cars);
    Bare bare(cars, ours.SteerAngle());
    using clock = std::chrono::steady_clock;
    double oursNs = 0, bareNs = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        ours.Step();
        auto t1 = clock::now();
        bare.Step();
        auto t2 = clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        bareNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    double n = (double)state.iterations();
    state.counters["cars"] = cars;
    state.counters["ours_us"] = oursNs / n / 1000;
    state.counters["bullet_us"] = bareNs / n / 1000;
    state.counters["bare_height"] = bare.Height();
    state.counters["ours_speed"] = ours.Speed();
    state.counters["bare_speed"] = bare.Speed();
    state.counters["ratio"] = bareNs > 0 ? oursNs / bareNs : 0;
}

}  // namespace

BENCHMARK(BM_PhysicsStep)->Arg(1)->Arg(10)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
