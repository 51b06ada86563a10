#include "platform/core/Engine.h"
#include "platform/physics/BulletWorld.h"
#include "platform/physics/Physics.h"
#include "platform/render/Components.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace platform;

namespace {

class TriggerLog : public Behaviour {
    PATROLI_BEHAVIOUR(TriggerLog)
public:
    int enter = 0, stay = 0, exit = 0;
    std::vector<Collider*> others;
    void OnTriggerEnter(Collider& c) override {
        ++enter;
        others.push_back(&c);
    }
    void OnTriggerStay(Collider&) override { ++stay; }
    void OnTriggerExit(Collider&) override { ++exit; }
};

// A checkpoint that hides itself on entry, as the game's do.
class HideOnEnter : public Behaviour {
    PATROLI_BEHAVIOUR(HideOnEnter)
public:
    int enters = 0;
    void OnTriggerEnter(Collider&) override {
        ++enters;
        gameObject().SetActive(false);
    }
};

// A flat grid of 5 m triangles, the way a road mesh comes from the scene data.
std::shared_ptr<MeshData> FlatMesh(float half) {
    auto m = std::make_shared<MeshData>();
    int n = std::max(1, (int)(2 * half / 5));
    float cell = 2 * half / n;
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x) m->positions.push_back({-half + x * cell, 0, -half + z * cell});
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            unsigned a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            m->indices.insert(m->indices.end(), {a, c, b, b, c, d});
        }
    return m;
}

struct PhysicsFixture : ::testing::Test {
    testsupport::TempDir dir;
    std::unique_ptr<Engine> engine;
    void SetUp() override {
        engine = testsupport::MakeTestEngine(dir);
    }
    // A bumpy mesh turned and moved off the origin, so rays meet it in its own space.
    MeshCollider* BumpyMesh() {
        auto mesh = FlatMesh(10);
        for (auto& p : mesh->positions) p.y = 0.4f * std::sin(p.x * 0.7f) * std::cos(p.z * 0.5f);
        GameObject* ground = engine->CreateObject("Bumps");
        ground->transform().SetPositionAndRotation(Vec3(2, 1, -3), Euler(Vec3(10, 30, 5)));
        auto* collider = ground->AddComponent<MeshCollider>();
        collider->mesh = mesh;
        return collider;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine->Tick(1 / 60.);
    }
    GameObject* Ground(bool mesh) {
        GameObject* g = engine->CreateObject("Ground");
        g->SetTag("Terrain");
        if (mesh) {
            g->AddComponent<MeshCollider>()->mesh = FlatMesh(100);
        } else {
            auto* b = g->AddComponent<BoxCollider>();
            b->size = Vec3(200, 1, 200);
            b->center = Vec3(0, -0.5f, 0);
        }
        return g;
    }
    // A floating body (no gravity) whose collider sits on a child object.
    GameObject* Mover(Vec3 pos, Vec3 vel, BoxCollider** childCollider = nullptr) {
        GameObject* root = engine->CreateObject("Mover");
        root->transform().SetPosition(pos);
        auto* rb = root->AddComponent<Rigidbody>();
        rb->useGravity = false;
        GameObject* child = engine->CreateObject("Shell", root);
        auto* box = child->AddComponent<BoxCollider>();
        if (childCollider) *childCollider = box;
        rb->SetVelocity(vel);
        return root;
    }
};

TEST_F(PhysicsFixture, TriggerReportsEnterStayExitToBothSides) {
    Ground(false);
    GameObject* zone = engine->CreateObject("Zone");
    zone->transform().SetPosition(Vec3(0, 1, 0));
    auto* trig = zone->AddComponent<BoxCollider>();
    trig->isTrigger = true;
    trig->size = Vec3(2, 2, 2);
    auto* zoneLog = zone->AddComponent<TriggerLog>();

    BoxCollider* shell = nullptr;
    GameObject* mover = Mover(Vec3(-5, 1, 0), Vec3(5, 0, 0), &shell);
    auto* bodyLog = mover->AddComponent<TriggerLog>();
    auto* shellLog = shell->gameObject().AddComponent<TriggerLog>();

    // 3 m of overlap (2 m zone + 1 m box) at 5 m/s: 0.6 s, about 30 steps.
    Frames(180);
    EXPECT_EQ(zoneLog->enter, 1);
    EXPECT_EQ(zoneLog->exit, 1);
    EXPECT_NEAR(zoneLog->stay, 29, 2);
    ASSERT_EQ(zoneLog->others.size(), 1u);
    EXPECT_EQ(zoneLog->others[0], shell);  // the hit collider, not just its body

    for (auto* side : {bodyLog, shellLog}) {
        EXPECT_EQ(side->enter, 1);
        EXPECT_EQ(side->exit, 1);
        EXPECT_EQ(side->stay, zoneLog->stay);
        ASSERT_EQ(side->others.size(), 1u);
        EXPECT_EQ(side->others[0], trig);
    }
    // The zone rests on the static ground: static against static reports nothing.
    EXPECT_EQ(zoneLog->others.size(), 1u);
}

TEST_F(PhysicsFixture, TriggerRidingOnABodyReportsToThatBodyOnly) {
    // A convoy car's volume: a trigger on a child of a car body, which must not trigger on the
    // car's own shell, and whose reports also reach the car's root.
    GameObject* car = Mover(Vec3(0, 0, 0), Vec3(0));
    auto* carLog = car->AddComponent<TriggerLog>();
    GameObject* volume = engine->CreateObject("Volume", car);
    volume->transform().SetLocalPosition(Vec3(0, 0, 3));
    auto* vol = volume->AddComponent<BoxCollider>();
    vol->isTrigger = true;
    vol->size = Vec3(4, 2, 4);
    auto* volLog = volume->AddComponent<TriggerLog>();
    Frames(5);
    EXPECT_EQ(carLog->enter, 0);  // its own shell overlaps the volume
    EXPECT_EQ(volLog->enter, 0);

    // A second body drives in from ahead.
    BoxCollider* playerShell = nullptr;
    GameObject* player = Mover(Vec3(0, 0, 12), Vec3(0, 0, -4), &playerShell);
    auto* playerLog = player->AddComponent<TriggerLog>();
    Frames(120);
    EXPECT_EQ(volLog->enter, 1);
    EXPECT_EQ(carLog->enter, 1);
    EXPECT_EQ(playerLog->enter, 1);
    ASSERT_EQ(carLog->others.size(), 1u);
    EXPECT_EQ(carLog->others[0], playerShell);
    EXPECT_EQ(playerLog->others[0], vol);
    EXPECT_GT(volLog->stay, 10);

    // The car moves away at speed: the volume follows its body and the player drops out.
    car->GetComponent<Rigidbody>()->SetVelocity(Vec3(0, 0, -20));
    player->GetComponent<Rigidbody>()->SetVelocity(Vec3(0));
    Frames(60);
    EXPECT_EQ(volLog->exit, 1);
    EXPECT_EQ(playerLog->exit, 1);
    EXPECT_LT(volume->transform().position().z, -10);
}

TEST_F(PhysicsFixture, TriggerExitWhenTheOtherGoesAway) {
    enum Way { Deactivate, Destroy, DisableCollider, RemoveBody };
    for (Way way : {Deactivate, Destroy, DisableCollider, RemoveBody}) {
        SCOPED_TRACE(way);
        GameObject* zone = engine->CreateObject("Zone");
        auto* trig = zone->AddComponent<SphereCollider>();
        trig->isTrigger = true;
        trig->radius = 3;
        auto* log = zone->AddComponent<TriggerLog>();
        BoxCollider* shell = nullptr;
        Handle<GameObject> mover = Mover(Vec3(0, 0, 0), Vec3(0), &shell);
        Frames(5);
        ASSERT_EQ(log->enter, 1);
        ASSERT_EQ(log->exit, 0);
        switch (way) {
        case Deactivate: mover->SetActive(false); break;
        case Destroy: engine->Destroy(mover.get()); break;
        case DisableCollider: shell->SetEnabled(false); break;
        case RemoveBody: engine->Destroy(mover->GetComponent<Rigidbody>()); break;
        }
        Frames(5);
        // Without its body the collider is a static one, and static against static reports nothing.
        EXPECT_EQ(log->exit, 1);
        int stays = log->stay;
        Frames(3);
        EXPECT_EQ(log->stay, stays);
        EXPECT_EQ(log->enter, 1);
        engine->Destroy(zone);
        if (mover) engine->Destroy(mover.get());
        Frames(1);
    }
}

TEST_F(PhysicsFixture, TriggerSwitchedOffInsideItsOwnReportEndsCleanly) {
    GameObject* zone = engine->CreateObject("Checkpoint");
    zone->AddComponent<BoxCollider>()->isTrigger = true;
    auto* hide = zone->AddComponent<HideOnEnter>();
    GameObject* mover = Mover(Vec3(0), Vec3(0));
    auto* moverLog = mover->AddComponent<TriggerLog>();
    Frames(10);
    EXPECT_EQ(hide->enters, 1);
    EXPECT_EQ(moverLog->enter, 1);
    EXPECT_EQ(moverLog->exit, 1);
    zone->SetActive(true);
    Frames(2);
    EXPECT_EQ(moverLog->enter, 2);
}

TEST_F(PhysicsFixture, RaycastReportsTheBodysObjectForChildColliders) {
    Ground(true);
    // A car-like body: collider on a child.
    BoxCollider* shell = nullptr;
    GameObject* car = Mover(Vec3(0, 1, 10), Vec3(0), &shell);
    // A static wall under a plain parent.
    GameObject* parent = engine->CreateObject("Walls");
    GameObject* wall = engine->CreateObject("Wall", parent);
    wall->transform().SetPosition(Vec3(10, 1, 0));
    auto* wallBox = wall->AddComponent<BoxCollider>();
    // A trigger in the way, which rays pass through.
    GameObject* zone = engine->CreateObject("Zone");
    zone->transform().SetPosition(Vec3(0, 1, 5));
    auto* trig = zone->AddComponent<BoxCollider>();
    trig->isTrigger = true;

    struct Case {
        const char* name;
        Vec3 origin, dir;
        GameObject* object;
        Collider* collider;
        bool body;
        float distance;
        Vec3 normal;
    };
    const Case cases[] = {
        {"body through trigger", {0, 1, 0}, {0, 0, 1}, car, shell, true, 9.5f, {0, 0, -1}},
        {"static child", {0, 1, 0}, {2, 0, 0}, wall, wallBox, false, 9.5f, {-1, 0, 0}},
        {"ground", {3, 5, 3}, {0, -1, 0}, engine->FindWithTag("Terrain"), nullptr, false, 5, {0, 1, 0}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        RaycastHit hit;
        ASSERT_TRUE(Physics::Raycast(c.origin, c.dir, hit, 50));
        EXPECT_EQ(hit.gameObject, c.object);
        EXPECT_EQ(hit.transform, &c.object->transform());
        if (c.collider) {
            EXPECT_EQ(hit.collider, c.collider);
        }
        EXPECT_EQ(hit.rigidbody != nullptr, c.body);
        EXPECT_NEAR(hit.distance, c.distance, 0.05f);
        EXPECT_NEAR(glm::length(hit.normal - c.normal), 0, 0.01f);
        EXPECT_NEAR(glm::length(hit.point - (c.origin + glm::normalize(c.dir) * hit.distance)), 0, 0.01f);
    }
    EXPECT_FALSE(Physics::Raycast(Vec3(0, 1, 0), Vec3(0, 0, 1), 9.0f));  // short of the body
    EXPECT_FALSE(Physics::Raycast(Vec3(0, 1, 0), Vec3(0, 0, 0), 100));   // no direction
    EXPECT_FALSE(Physics::Raycast(Vec3(0, 1, 0), Vec3(0, 1, 0)));        // open sky

    auto all = Physics::RaycastAll(Vec3(0, 1, -20), Vec3(0, 0, 1), 100);
    ASSERT_EQ(all.size(), 1u);  // the trigger is not hit
    EXPECT_EQ(all[0].gameObject, car);
    // A wall behind the body: both, nearest first.
    GameObject* back = engine->CreateObject("Back");
    back->transform().SetPosition(Vec3(0, 1, 20));
    back->AddComponent<BoxCollider>();
    all = Physics::RaycastAll(Vec3(0, 1, -20), Vec3(0, 0, 1), 100);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].gameObject, car);
    EXPECT_EQ(all[1].gameObject, back);
    EXPECT_LT(all[0].distance, all[1].distance);
}

// Rays cast through a group answer as plain rays do: inside its box, leaving it, and after
// something was added, teleported or removed since the group asked the broadphase.
TEST_F(PhysicsFixture, RayGroupAnswersAsPlainRays) {
    Ground(true);
    GameObject* body = Mover(Vec3(0, 1, 4), Vec3(0));
    GameObject* wall = engine->CreateObject("Wall");
    wall->transform().SetPosition(Vec3(3, 1, 0));
    wall->AddComponent<BoxCollider>();
    Frames(2);
    auto& world = Physics::World(*engine);
    RayGroup group(world, Vec3(-6, 0, -6), Vec3(6, 3, 6));
    struct Ray {
        Vec3 origin, dir;
        float length;
    };
    const Ray rays[] = {
        {{0, 1, 0}, {0, 0, 1}, 5},    // the body
        {{0, 1, 0}, {1, 0, 0}, 5},    // the wall
        {{0, 2, 0}, {0, -1, 0}, 5},   // the ground
        {{0, 1, 0}, {-1, 0, 0}, 5},   // nothing
        {{0, 1, 0}, {0, 0, -1}, 20},  // out of the box
    };
    auto same = [&](const char* when) {
        SCOPED_TRACE(when);
        for (auto& r : rays) {
            RaycastHit a, b;
            bool hitA = group.RaycastIgnoring(r.origin, r.dir, a, r.length, nullptr);
            bool hitB = world.RaycastIgnoring(r.origin, r.dir, b, r.length, nullptr);
            ASSERT_EQ(hitA, hitB);
            EXPECT_EQ(a.collider, b.collider);
            EXPECT_FLOAT_EQ(a.distance, b.distance);
        }
    };
    same("as gathered");
    GameObject* post = engine->CreateObject("Post");  // where the "nothing" ray looks
    post->transform().SetPosition(Vec3(-3, 1, 0));
    post->AddComponent<BoxCollider>();
    same("a collider added");
    body->GetComponent<Rigidbody>()->TeleportAtRest(Vec3(0, 1, -4), Identity());
    same("the body teleported away");
    engine->Destroy(wall);
    Frames(1);
    same("the wall gone");
    RaycastHit h;
    EXPECT_TRUE(group.RaycastIgnoring(Vec3(0, 1, 0), Vec3(-1, 0, 0), h, 5, nullptr));
    EXPECT_EQ(h.gameObject, post);
}

// Short rays through a group meet a triangle mesh by a walk of the mesh's tree by boxes
// instead of Bullet's walk by the ray: the same hit to the last bit, on a bumpy mesh turned and
// moved off the origin, for rays straight down and slanted, at hand and near the short limit.
TEST_F(PhysicsFixture, ShortRaysMeetAMeshAsPlainRaysDo) {
    MeshCollider* collider = BumpyMesh();
    Frames(1);
    auto& world = Physics::World(*engine);
    RayGroup group(world, Vec3(-10, -3, -10), Vec3(10, 4, 10));
    int hits = 0, misses = 0;
    for (float slant : {0.f, 0.3f, -0.6f})
        for (float length : {1.2f, 1.99f, 2.5f})  // the last one past the short limit
            for (float x = -6; x <= 6; x += 0.75f)
                for (float z = -6; z <= 6; z += 0.75f) {
                    SCOPED_TRACE(testing::Message() << "ray at " << x << ", " << z << " slant " << slant << " length " << length);
                    Vec3 origin(x, 1.8f, z), dir(slant, -1, 0.5f * slant);
                    RaycastHit a, b;
                    bool hitA = group.RaycastIgnoring(origin, dir, a, length, nullptr);
                    bool hitB = world.RaycastIgnoring(origin, dir, b, length, nullptr);
                    ASSERT_EQ(hitA, hitB);
                    (hitA ? hits : misses)++;
                    if (!hitA) continue;
                    EXPECT_EQ(a.collider, collider);
                    EXPECT_EQ(a.distance, b.distance);
                    EXPECT_EQ(a.normal, b.normal);
                }
    // The rays both find the mesh and pass it by.
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 100);
}

// Rays cast together, as a car's wheels cast theirs, answer each as a ray cast alone does (on the
// mesh that is Bullet's own ray test): on a bumpy, turned mesh with a loose crate and a post on
// it, four at a time (one walk of the mesh for all), and with a long ray among them.
TEST_F(PhysicsFixture, RaysCastTogetherAnswerEachAsAlone) {
    BumpyMesh();
    GameObject* crate = engine->CreateObject("Crate");
    crate->transform().SetPosition(Vec3(1, 1.2f, 1));
    crate->AddComponent<Rigidbody>()->isKinematic = true;
    crate->AddComponent<BoxCollider>()->size = Vec3(1.5f, 0.4f, 1.5f);
    GameObject* post = engine->CreateObject("Post");
    post->transform().SetPosition(Vec3(-2, 1, 2));
    post->AddComponent<BoxCollider>()->size = Vec3(0.5f, 3, 0.5f);
    Frames(2);
    btCollisionWorld& bullet = Physics::World(*engine).impl().world;
    int hits = 0, misses = 0;
    for (float longRay : {0.f, 3.f})
        for (float slant : {0.f, 0.25f})
            for (float x = -5; x <= 5; x += 0.6f)
                for (float z = -5; z <= 5; z += 0.9f) {
                    SCOPED_TRACE(testing::Message() << "rays at " << x << ", " << z << " slant " << slant << " long " << longRay);
                    btVector3 from[4], to[4];
                    btCollisionWorld::ClosestRayResultCallback* cbs[4];
                    std::vector<btCollisionWorld::ClosestRayResultCallback> together, alone;
                    together.reserve(4);
                    alone.reserve(4);
                    btVector3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
                    for (int i = 0; i < 4; ++i) {
                        from[i] = btVector3(x + (i & 1 ? 0.8f : -0.8f), 1.9f, z + (i & 2 ? 1.3f : -1.3f));
                        float length = i == 3 && longRay > 0 ? longRay : 1.5f;
                        to[i] = from[i] + btVector3(slant, -1, -slant).normalized() * length;
                        lo.setMin(from[i]), lo.setMin(to[i]), hi.setMax(from[i]), hi.setMax(to[i]);
                        together.emplace_back(from[i], to[i]);
                        alone.emplace_back(from[i], to[i]);
                        together.back().m_flags = alone.back().m_flags = kRayFlags;
                        cbs[i] = &together.back();
                    }
                    NearbyObjects near;
                    near.Gather(bullet, lo, hi);
                    btCollisionWorld::RayResultCallback* base[4] = {cbs[0], cbs[1], cbs[2], cbs[3]};
                    near.RayTests(from, to, base, 4);
                    for (int i = 0; i < 4; ++i) {
                        WorldRayTest(bullet, from[i], to[i], alone[i]);
                        ASSERT_EQ(together[i].hasHit(), alone[i].hasHit()) << "ray " << i;
                        (alone[i].hasHit() ? hits : misses)++;
                        if (!alone[i].hasHit()) continue;
                        EXPECT_EQ(together[i].m_collisionObject, alone[i].m_collisionObject) << "ray " << i;
                        EXPECT_EQ(together[i].m_closestHitFraction, alone[i].m_closestHitFraction) << "ray " << i;
                        EXPECT_EQ(together[i].m_hitNormalWorld, alone[i].m_hitNormalWorld) << "ray " << i;
                    }
                }
    EXPECT_GT(hits, 300);
    EXPECT_GT(misses, 50);
}

// Long rays cast together over a wide mesh, as a car's sensors run through the city's trees, walk
// only the part of the mesh's tree their box reaches, and answer each as a ray cast alone does:
// a forest of crossed quads over 240 m, far from the origin and turned, sensor fans at several
// places among the trunks, level and slanted, many ending on or grazing a quad.
TEST_F(PhysicsFixture, LongRaysCastTogetherOverAWideMeshAnswerEachAsAlone) {
    auto mesh = std::make_shared<MeshData>();
    std::vector<Vec3> trunks;
    unsigned seed = 7;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) / 4294967296.f; };
    for (int t = 0; t < 1500; ++t) {
        const Vec3 at(240 * next() - 120, 0, 240 * next() - 120);
        const float w = 0.2f + 0.4f * next(), h = 2 + 2 * next(), turn = 3 * next();
        trunks.push_back(at);
        for (float a : {turn, turn + 1.5708f}) {
            const Vec3 side(w * std::cos(a), 0, w * std::sin(a));
            const unsigned base = (unsigned)mesh->positions.size();
            for (Vec3 p : {at - side, at + side, at + side + Vec3(0, h, 0), at - side + Vec3(0, h, 0)}) mesh->positions.push_back(p);
            mesh->indices.insert(mesh->indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
    }
    // Long fences among them: their boxes reach over the trunks' parts of the tree.
    for (int f = 0; f < 80; ++f) {
        const Vec3 at(240 * next() - 120, 0, 240 * next() - 120);
        const float len = 20 + 40 * next(), a = 3.1416f * next();
        const Vec3 side(len * std::cos(a), 0, len * std::sin(a));
        const unsigned base = (unsigned)mesh->positions.size();
        for (Vec3 p : {at - side, at + side, at + side + Vec3(0, 1.6f, 0), at - side + Vec3(0, 1.6f, 0)}) mesh->positions.push_back(p);
        mesh->indices.insert(mesh->indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    GameObject* forest = engine->CreateObject("Forest");
    forest->transform().SetPositionAndRotation(Vec3(6500, 10.4f, 3100), Euler(Vec3(0, 20, 0)));
    forest->AddComponent<MeshCollider>()->mesh = mesh;
    Frames(2);
    btCollisionWorld& bullet = Physics::World(*engine).impl().world;
    const btTransform place = ToBt(forest->transform().position(), forest->transform().rotation());
    int hits = 0, misses = 0, groups = 0;
    for (const Vec3& trunk : trunks) {
        if (std::fabs(trunk.x) > 100 || std::fabs(trunk.z) > 100 || groups == 12) continue;  // boxes inside the forest
        const int g = groups++;
        // A sensor box beside a trunk, each ray inside it.
        const btVector3 centre = place * (ToBt(trunk) + btVector3(1.5f, 1.2f, -2));
        const btVector3 reach(7, 0.8f, 7);
        NearbyObjects near;
        near.Gather(bullet, centre - reach, centre + reach);
        for (float slant : {0.f, 0.08f})
            for (int k = 0; k < 160; ++k) {
                const float a = k * 0.61f;
                const btVector3 from = centre + btVector3(1.5f * std::sin(k * 1.7f), 0.3f * std::sin(k * 0.9f), 1.5f * std::cos(k * 2.3f));
                const btVector3 to = from + btVector3(std::sin(a), -slant, std::cos(a)).normalized() * 5;
                ASSERT_TRUE(near.Holds(from, to));
                SCOPED_TRACE(testing::Message() << "group " << g << " ray " << k << " slant " << slant);
                btCollisionWorld::ClosestRayResultCallback together(from, to), alone(from, to);
                together.m_flags = alone.m_flags = kRayFlags;
                near.RayTest(from, to, together);
                WorldRayTest(bullet, from, to, alone);
                ASSERT_EQ(together.hasHit(), alone.hasHit());
                (alone.hasHit() ? hits : misses)++;
                if (!alone.hasHit()) continue;
                EXPECT_EQ(together.m_closestHitFraction, alone.m_closestHitFraction);
                EXPECT_EQ(together.m_hitNormalWorld, alone.m_hitNormalWorld);
            }
        // The walk left out the top of the tree: it starts below the root.
        ASSERT_EQ(near.meshWalks.size(), 1u);
        EXPECT_GT(near.meshWalks[0].start[0], 0);
    }
    EXPECT_GT(hits, 300);
    EXPECT_GT(misses, 300);
}

// Boxes answer rays as Bullet's GJK ray cast answers them (the box's edges rounded by its
// margin, the hit within a millimetre of the surface), without running GJK: a turned post, a
// plate thin enough to get a smaller margin, and a body of two boxes, one on a turned child.
// Rays fan out from points around each box, some grazing its edges, some starting in its margin.
TEST_F(PhysicsFixture, BoxesMeetRaysAsBulletsOwnRayTestDoes) {
    GameObject* post = engine->CreateObject("Post");
    post->transform().SetPositionAndRotation(Vec3(0, 1.5f, 0), Euler(Vec3(0, 30, 0)));
    post->AddComponent<BoxCollider>()->size = Vec3(0.5f, 3, 0.5f);
    GameObject* plate = engine->CreateObject("Plate");
    plate->transform().SetPositionAndRotation(Vec3(8, 0.5f, 0), Euler(Vec3(10, 0, 20)));
    plate->AddComponent<BoxCollider>()->size = Vec3(2, 0.06f, 1.5f);
    GameObject* car = engine->CreateObject("Car");
    car->transform().SetPositionAndRotation(Vec3(0, 1, 8), Euler(Vec3(0, -40, 0)));
    auto* rb = car->AddComponent<Rigidbody>();
    rb->isKinematic = true;
    auto* hull = car->AddComponent<BoxCollider>();
    hull->size = Vec3(1.8f, 0.7f, 4.2f);
    hull->center = Vec3(0, 0.35f, 0);
    GameObject* cabin = engine->CreateObject("Cabin", car);
    cabin->transform().SetLocalPosition(Vec3(0, 0.95f, -0.3f));
    cabin->transform().SetLocalRotation(Euler(Vec3(0, 0, 8)));
    cabin->AddComponent<BoxCollider>()->size = Vec3(1.6f, 0.55f, 2.2f);
    Frames(2);
    btCollisionWorld& bullet = Physics::World(*engine).impl().world;

    struct Target {
        const char* name;
        Vec3 centre;
        float reach;  // rays start on a sphere this wide around the centre
    };
    const Target targets[] = {{"post", {0, 1.5f, 0}, 2.5f}, {"plate", {8, 0.5f, 0}, 1.6f}, {"car", {0, 1.3f, 8}, 3.2f}};
    int hits = 0, misses = 0, edges = 0;
    for (auto& t : targets)
        for (int k = 0; k < 400; ++k) {
            // Points spread over the sphere (a golden-angle spiral), each aimed at the centre
            // and off it by a varying amount so that many rays graze edges and corners.
            const float y = 1 - 2 * (k + 0.5f) / 400, r = std::sqrt(1 - y * y), phi = k * 2.39996f;
            const Vec3 from = t.centre + t.reach * Vec3(r * std::cos(phi), y, r * std::sin(phi));
            const Vec3 aim = t.centre + 0.9f * Vec3(std::sin(k * 1.3f), std::cos(k * 0.7f), std::sin(k * 2.1f));
            const btVector3 a = ToBt(from), b = ToBt(from + glm::normalize(aim - from) * 2.f * t.reach);
            SCOPED_TRACE(testing::Message() << t.name << " ray " << k);
            btCollisionWorld::ClosestRayResultCallback ours(a, b), theirs(a, b);
            ours.m_flags = theirs.m_flags = kRayFlags;
            WorldRayTest(bullet, a, b, ours);
            bullet.rayTest(a, b, theirs);
            ASSERT_EQ(ours.hasHit(), theirs.hasHit());
            (ours.hasHit() ? hits : misses)++;
            if (!ours.hasHit()) continue;
            EXPECT_EQ(ours.m_collisionObject, theirs.m_collisionObject);
            // Both stop within a millimetre of the surface, so the hit points may part by that
            // much along the normal (more along a grazing ray).
            const float apart = (ours.m_closestHitFraction - theirs.m_closestHitFraction) * (b - a).dot(ours.m_hitNormalWorld);
            EXPECT_LT(std::fabs(apart), 1e-3f);
            EXPECT_LT(ours.m_hitNormalWorld.distance(theirs.m_hitNormalWorld), 1e-3f);
            // On a face the normal is the face's; off every face the rounded edge answers.
            const btVector3 local = ours.m_collisionObject->getWorldTransform().getBasis().transpose() * ours.m_hitNormalWorld;
            edges += std::fabs(local.x()) < 0.999f && std::fabs(local.y()) < 0.999f && std::fabs(local.z()) < 0.999f;
        }
    EXPECT_GT(hits, 500);
    EXPECT_GT(misses, 100);
    EXPECT_GT(edges, 5);

    // The body reports which of its boxes was hit.
    RaycastHit hit;
    ASSERT_TRUE(Physics::World(*engine).RaycastIgnoring(Vec3(0, 5, 8), Vec3(0, -1, 0), hit, 10, nullptr));
    EXPECT_EQ(hit.collider, cabin->GetComponent<BoxCollider>());
    EXPECT_EQ(hit.gameObject, car);

    // From inside a box's core Bullet's answer depends on rounding (no hit, or a hit at 0 with
    // any normal); ours is always no hit, and the ray goes on to what lies beyond.
    for (Vec3 from : {Vec3(0.1f, 1, 0.1f), Vec3(-0.18f, 2.9f, 0.05f)}) {
        RaycastHit h;
        EXPECT_FALSE(Physics::World(*engine).RaycastIgnoring(from, Vec3(0, 1, 0), h, 5, nullptr));
    }
}

TEST_F(PhysicsFixture, CollidersFollowEditsAndTheirBody) {
    GameObject* wall = engine->CreateObject("Wall");
    auto* box = wall->AddComponent<BoxCollider>();
    Frames(1);
    EXPECT_FALSE(Physics::Raycast(Vec3(0, 3, -10), Vec3(0, 0, 1), 50));
    box->size = Vec3(1, 8, 1);  // edited after the world built it
    Frames(1);
    EXPECT_TRUE(Physics::Raycast(Vec3(0, 3, -10), Vec3(0, 0, 1), 50));
    // Game code moves a static collider: the world follows.
    wall->transform().SetPosition(Vec3(30, 0, 0));
    Frames(1);
    EXPECT_FALSE(Physics::Raycast(Vec3(0, 3, -10), Vec3(0, 0, 1), 50));
    // A collider disabled takes no part.
    wall->transform().SetPosition(Vec3(0, 0, 0));
    box->SetEnabled(false);
    Frames(1);
    EXPECT_FALSE(Physics::Raycast(Vec3(0, 3, -10), Vec3(0, 0, 1), 50));
    box->SetEnabled(true);
    EXPECT_TRUE(Physics::Raycast(Vec3(0, 3, -10), Vec3(0, 0, 1), 50));  // no step needed
}

TEST_F(PhysicsFixture, MovingAnAncestorMovesTheCollidersAndBodiesBelowIt) {
    GameObject* street = engine->CreateObject("Street");
    GameObject* block = engine->CreateObject("Block", street);
    GameObject* wall = engine->CreateObject("Wall", block);
    wall->AddComponent<BoxCollider>()->size = Vec3(1, 8, 1);
    GameObject* carrier = engine->CreateObject("Carrier");
    carrier->transform().SetPosition(Vec3(0, 0, 20));
    GameObject* ball = engine->CreateObject("Ball", carrier);
    ball->AddComponent<SphereCollider>();
    auto* rb = ball->AddComponent<Rigidbody>();
    rb->useGravity = false;
    rb->SetVelocity(Vec3(1, 0, 0));
    Frames(6);
    EXPECT_TRUE(Physics::Raycast(Vec3(0, 3, -10), Vec3(0, 0, 1), 50));
    street->transform().SetPosition(Vec3(30, 0, 0));  // the wall's grandparent only
    carrier->transform().SetPosition(Vec3(0, 50, 20));  // a teleport of the ball's parent
    const float x = ball->transform().position().x;
    engine->Tick(0.02);
    EXPECT_FALSE(Physics::Raycast(Vec3(0, 3, -10), Vec3(0, 0, 1), 50));
    EXPECT_TRUE(Physics::Raycast(Vec3(30, 3, -10), Vec3(0, 0, 1), 50));
    EXPECT_NEAR(ball->transform().position().y, 50, 1e-4f);
    EXPECT_NEAR(ball->transform().position().x, x + 0.02f, 1e-4f);
    EXPECT_NEAR(rb->velocity().x, 1, 1e-4f);
}

TEST_F(PhysicsFixture, DroppedBoxSettlesOnAMesh) {
    Ground(true);
    // A fast fall onto a thin triangle mesh is where bodies tunnel through.
    for (float height : {1.f, 3.f, 10.f, 30.f}) {
        SCOPED_TRACE(height);
        GameObject* box = engine->CreateObject("Crate");
        box->transform().SetPosition(Vec3(2, height, -4));
        box->transform().SetRotation(Euler(10, 30, 5));
        box->AddComponent<BoxCollider>()->size = Vec3(1, 0.5f, 1);
        auto* rb = box->AddComponent<Rigidbody>();
        rb->mass = 20;
        Frames(10);
        EXPECT_LT(rb->velocity().y, -1.f);  // falling
        Frames(400);
        EXPECT_NEAR(box->transform().position().y, 0.25f, 0.06f);
        EXPECT_LT(glm::length(rb->velocity()), 0.05f);
        EXPECT_LT(glm::length(rb->angularVelocity()), 2.f);
        // Flat on a face: its up axis is vertical again.
        EXPECT_GT(std::fabs(glm::dot(box->transform().up(), Vec3(0, 1, 0))), 0.99f);
        engine->Destroy(box);
        Frames(1);
    }
}

TEST_F(PhysicsFixture, TeleportAtRestClearsMotion) {
    Ground(false);
    GameObject* box = engine->CreateObject("Crate");
    box->transform().SetPosition(Vec3(0, 20, 0));
    box->AddComponent<BoxCollider>();
    auto* rb = box->AddComponent<Rigidbody>();
    rb->SetAngularVelocity(Vec3(90, 0, 0));
    rb->AddForce(Vec3(1000, 0, 0), ForceMode::Impulse);
    Frames(30);
    ASSERT_GT(glm::length(rb->velocity()), 5.f);
    Quat q = Euler(0, 90, 0);
    rb->TeleportAtRest(Vec3(5, 10, 5), q);
    EXPECT_EQ(box->transform().position(), Vec3(5, 10, 5));
    EXPECT_EQ(glm::length(rb->velocity()), 0.f);
    EXPECT_EQ(glm::length(rb->angularVelocity()), 0.f);
    engine->Tick(0.02);  // exactly one step: only gravity acted
    EXPECT_NEAR(rb->velocity().y, -9.81f * 0.02f, 1e-3f);
    EXPECT_NEAR(rb->velocity().x, 0, 1e-4f);
    EXPECT_NEAR(box->transform().position().x, 5, 1e-4f);
    EXPECT_LT(Angle(box->transform().rotation(), q), 0.01f);
}

TEST_F(PhysicsFixture, MovingTheTransformTeleportsTheBodyKeepingItsVelocity) {
    GameObject* box = engine->CreateObject("Crate");
    box->AddComponent<SphereCollider>();
    auto* rb = box->AddComponent<Rigidbody>();
    rb->useGravity = false;
    rb->SetVelocity(Vec3(1, 0, 0));
    Frames(6);
    box->transform().SetPosition(Vec3(0, 50, 0));
    engine->Tick(0.02);
    EXPECT_NEAR(box->transform().position().y, 50, 1e-4f);
    EXPECT_NEAR(box->transform().position().x, 0.02f, 1e-4f);
    EXPECT_NEAR(rb->velocity().x, 1, 1e-4f);
}

TEST_F(PhysicsFixture, ForceModesAndUnits) {
    struct Case {
        ForceMode mode;
        float expectedSpeed;  // after one 0.02 s step, 2 kg body, push of 10
    };
    const Case cases[] = {{ForceMode::Force, 10 / 2.f * 0.02f},
                          {ForceMode::Acceleration, 10 * 0.02f},
                          {ForceMode::Impulse, 10 / 2.f},
                          {ForceMode::VelocityChange, 10}};
    for (auto& c : cases) {
        SCOPED_TRACE((int)c.mode);
        GameObject* g = engine->CreateObject("Puck");
        g->AddComponent<SphereCollider>();
        auto* rb = g->AddComponent<Rigidbody>();
        rb->mass = 2;
        rb->useGravity = false;
        rb->AddForce(Vec3(10, 0, 0), c.mode);
        engine->Tick(0.02);
        EXPECT_NEAR(rb->velocity().x, c.expectedSpeed, 1e-3f);
        engine->Destroy(g);
        engine->Tick(0);
    }
    // Angular velocity in degrees per second, about the world axes.
    GameObject* g = engine->CreateObject("Spinner");
    g->AddComponent<BoxCollider>();
    auto* rb = g->AddComponent<Rigidbody>();
    rb->useGravity = false;
    rb->angularDrag = 0;
    rb->SetAngularVelocity(Vec3(0, 90, 0));
    for (int i = 0; i < 50; ++i) engine->Tick(0.02);
    // A positive turn about up swings forward towards right.
    EXPECT_NEAR(g->transform().forward().x, 1, 0.01f);
    EXPECT_NEAR(rb->angularVelocity().y, 90, 0.5f);
    // A push off the centre of mass spins it.
    rb->SetAngularVelocity(Vec3(0));
    rb->AddForceAtPosition(Vec3(0, 0, 10), g->transform().position() + Vec3(1, 0, 0), ForceMode::Impulse);
    engine->Tick(0.02);
    EXPECT_LT(rb->angularVelocity().y, -1.f);
}

}  // namespace
