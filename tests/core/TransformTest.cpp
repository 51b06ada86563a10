/*
 * Checks the world-space figures a Transform reports after moves, turns, scalings, reparentings
 * and the loss of a parent. The expected values come from walking the parent chain over the local
 * position, rotation and scale, and are compared with the Transform's own answers, within a
 * tolerance or, in one test, exactly. Where a test edits a chain it reads from it first, so that
 * caches are filled and a stale one would show. Versions follow a rule too: an edit to a transform
 * or an ancestor raises version(), and a read leaves it alone.
 */
#include "platform/core/Engine.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"
#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>
#include <functional>
#include <random>

using namespace platform;

namespace {

struct TransformFixture : ::testing::Test {
    // Declared before the engine because members are built in this order and destroyed in reverse:
    // the engine is made from the folder and goes before it does.
    testsupport::TempDir dir;
    std::unique_ptr<Engine> engine = testsupport::MakeTestEngine(dir);
};

// The world matrix worked out from the local values alone, ignoring every cache.
Mat4 WorldFromScratch(const Transform& t) {
    // glm multiplies column vectors from the left, so the scale acts first, then the rotation,
    // then the translation. With scale 2, no rotation and position x = 10, a local x of 1 becomes
    // 12.
    Mat4 local = glm::translate(Mat4(1), t.localPosition()) * glm::mat4_cast(t.localRotation()) *
                 glm::scale(Mat4(1), t.localScale());
    return t.parent() ? WorldFromScratch(*t.parent()) * local : local;
}
// Composed from the quaternions rather than taken out of the world matrix, since non-uniform
// scales under rotations leave shear in the matrix and no pure rotation can be read back from it.
Quat RotationFromScratch(const Transform& t) {
    return t.parent() ? RotationFromScratch(*t.parent()) * t.localRotation() : t.localRotation();
}

void ExpectWorldRight(const Transform& t) {
    const Mat4 want = WorldFromScratch(t);
    const Mat4 got = t.localToWorldMatrix(), inv = t.worldToLocalMatrix();
    // glm indexes a matrix by column first, which is also why want[3] below is the translation.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], 1e-4f) << "column " << c << " row " << r;
    const Vec3 p = t.position(), wantP = Vec3(want[3]);
    EXPECT_NEAR(glm::distance(p, wantP), 0, 1e-4f);
    // The quaternions q and -q are the same rotation, so their effect on vectors is compared
    // instead of their components. Two axes at right angles are enough to pin a rotation down.
    for (Vec3 axis : {Vec3(1, 0, 0), Vec3(0, 1, 0)})
        EXPECT_NEAR(glm::distance(t.rotation() * axis, RotationFromScratch(t) * axis), 0, 1e-4f);
    // A round trip: out to world space by TransformPoint, back by the inverse matrix. The
    // tolerance is wider here because the rounding of both ways adds up.
    const Vec3 back = Vec3(inv * Vec4(t.TransformPoint(Vec3(1, 2, 3)), 1));
    EXPECT_NEAR(glm::distance(back, Vec3(1, 2, 3)), 0, 1e-3f);
}

TEST_F(TransformFixture, DeepDescendantsFollowEveryAncestorEdit) {
    GameObject* root = engine->CreateObject("Root");
    GameObject* a = engine->CreateObject("A", root);
    GameObject* b = engine->CreateObject("B", a);
    GameObject* leaf = engine->CreateObject("Leaf", b);
    GameObject* other = engine->CreateObject("Other");
    a->transform().SetLocalPosition({0, 1, 2});
    b->transform().SetLocalRotation(Euler(0, 45, 0));
    leaf->transform().SetLocalPosition({0.5f, 0, 1});
    Transform& t = leaf->transform();
    struct Edit {
        const char* what;
        std::function<void()> apply;
    } edits[] = {
        {"root moves and turns", [&] { root->transform().SetPositionAndRotation({10, 0, -4}, Euler(0, 90, 0)); }},
        {"root moves again", [&] { root->transform().SetPosition({-3, 2, 7}); }},
        {"middle scales", [&] { a->transform().SetLocalScale({2, 1, 0.5f}); }},
        {"parent turns", [&] { b->transform().SetLocalRotation(Euler(30, 0, 10)); }},
        {"root turns in world space", [&] { root->transform().SetRotation(Euler(0, -60, 15)); }},
        {"middle set in world space", [&] { a->transform().SetPosition({1, 1, 1}); }},
        {"middle reparented keeping its pose", [&] { a->transform().SetParent(&other->transform()); }},
        {"new root moves", [&] { other->transform().SetPosition({0, 5, 0}); }},
        {"middle reparented in place", [&] { a->transform().SetParent(&root->transform(), false); }},
        {"leaf moves itself", [&] { t.Translate({0, 0, 3}); }},
    };
    // Taken before the first read, so the first edit is measured against a version handed out
    // earlier.
    unsigned long last = t.version();
    ExpectWorldRight(t);  // fills every cache on the way down
    for (auto& e : edits) {
        SCOPED_TRACE(e.what);
        e.apply();
        // Most of the edits never touch the leaf itself, yet its version must rise for each one,
        // including the reparenting that keeps the world pose.
        EXPECT_GT(t.version(), last);
        last = t.version();
        ExpectWorldRight(t);
        // The leaf's direct parent is checked as well, so an error in a cache halfway up is
        // reported where it sits.
        ExpectWorldRight(b->transform());
        EXPECT_EQ(t.version(), last) << "reading must not move it";
    }
}

TEST_F(TransformFixture, ReparentingNeverGivesBackAnEarlierVersion) {
    // The old parent has moved many times, the new one never: a plain sum up the chain would
    // drop back below versions already handed out (and to the very one of a stale cache).
    GameObject* busy = engine->CreateObject("Busy");
    GameObject* fresh = engine->CreateObject("Fresh");
    fresh->transform().SetPosition({0, 0, -7});
    GameObject* mover = engine->CreateObject("Mover", busy);
    GameObject* rider = engine->CreateObject("Rider", mover);
    rider->transform().SetLocalPosition({1, 0, 0});
    // Twenty edits, ending at x = 29, against the single one made to the other parent.
    for (int i = 0; i < 20; ++i) busy->transform().SetPosition({10.f + i, 0, 0});
    // Fills the caches under the busy parent, so that a version repeated later would make them
    // pass for current.
    ExpectWorldRight(rider->transform());
    for (bool stays : {false, true}) {
        SCOPED_TRACE(stays ? "keeping the world pose" : "in place");
        const unsigned long moverBefore = mover->transform().version(), riderBefore = rider->transform().version();
        mover->transform().SetParent(&fresh->transform(), stays);
        EXPECT_GT(mover->transform().version(), moverBefore);
        EXPECT_GT(rider->transform().version(), riderBefore);
        ExpectWorldRight(rider->transform());
        // And back under the busy one, then to no parent at all.
        const unsigned long riderUnderFresh = rider->transform().version();
        mover->transform().SetParent(&busy->transform(), stays);
        EXPECT_GT(rider->transform().version(), riderUnderFresh);
        ExpectWorldRight(rider->transform());
        const unsigned long riderUnderBusy = rider->transform().version();
        mover->transform().SetParent(nullptr, stays);
        EXPECT_GT(rider->transform().version(), riderUnderBusy);
        ExpectWorldRight(rider->transform());
        // Both passes must start with the mover under the busy parent, and the step before left it
        // without one.
        mover->transform().SetParent(&busy->transform(), stays);
    }
}

// The world cache keeps three rows and no inverse; every figure read from it must still be the
// very number the full 4x4 matrices give (physics, drivers and pictures replay from them), also
// for chains whose non-uniform scales under rotations shear.
TEST_F(TransformFixture, WorldFiguresAreTheNumbersOfTheFullMatrices) {
    // Builds the local matrix by scaling the rotation's columns and writing the translation
    // straight in, not by three matrix products. The results are compared exactly, so the order of
    // the float operations matters here. It is a std::function because a lambda cannot call itself
    // by name.
    std::function<Mat4(const Transform&)> full = [&](const Transform& t) {
        Mat4 local = glm::mat4_cast(t.localRotation());
        for (int i = 0; i < 3; ++i) local[i] *= t.localScale()[i];
        local[3] = Vec4(t.localPosition(), 1);
        return t.parent() ? full(*t.parent()) * local : local;
    };
    // A fixed seed repeats the same random sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-500, 500), angle(-180, 180), scale(0.2f, 3);
    GameObject* parent = nullptr;
    for (int i = 0; i < 60; ++i) {
        // Chains four deep, then a fresh root.
        GameObject* g = engine->CreateObject("G", i % 4 ? parent : nullptr);
        Transform& t = g->transform();
        t.SetLocalPosition({pos(rng), pos(rng), pos(rng)});
        t.SetLocalRotation(Euler(angle(rng), angle(rng), angle(rng)));
        // Every third object keeps its initial scale, which mixes scaled and unscaled links within
        // a chain: of objects 4 to 7, only 6 is left unscaled.
        if (i % 3) t.SetLocalScale({scale(rng), scale(rng), scale(rng)});
        parent = g;
        SCOPED_TRACE(i);
        const Mat4 want = full(t), wantInverse = glm::inverse(want);
        const Mat4 got = t.localToWorldMatrix(), gotInverse = t.worldToLocalMatrix();
        const Affine affineInverse = AffineInverse(Affine(want));
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) {
                // A fatal check, so the test ends at the first differing number instead of
                // reporting every object after it.
                ASSERT_EQ(got[c][r], want[c][r]) << "column " << c << " row " << r;
                ASSERT_EQ(gotInverse[c][r], wantInverse[c][r]) << "inverse column " << c << " row " << r;
                // The bottom row of an affine matrix is 0 0 0 1 and holds nothing to compare.
                if (r < 3) {
                    ASSERT_EQ(affineInverse[c][r], wantInverse[c][r]) << "affine inverse column " << c << " row " << r;
                }
            }
        const Vec3 p(pos(rng), pos(rng), pos(rng));
        const Vec3 there = Vec3(want * Vec4(p, 1)), back = Vec3(wantInverse * Vec4(p, 1));
        const Vec3 gotThere = t.TransformPoint(p), gotBack = t.InverseTransformPoint(p), gotPos = t.position();
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(gotThere[k], there[k]);
            EXPECT_EQ(gotBack[k], back[k]);
            EXPECT_EQ(gotPos[k], want[3][k]);
        }
    }
}

TEST_F(TransformFixture, DestroyingAMiddleObjectLeavesTheRestOfTheChainRight) {
    GameObject* root = engine->CreateObject("Root");
    GameObject* middle = engine->CreateObject("Middle", root);
    GameObject* below = engine->CreateObject("Below", middle);
    GameObject* sibling = engine->CreateObject("Sibling", root);
    sibling->transform().SetLocalPosition({0, 0, 2});
    ExpectWorldRight(below->transform());
    // The handle can be asked whether the object is still there; the raw pointer must not be used
    // after the destruction.
    Handle<GameObject> gone(below);
    engine->Destroy(middle);
    // One tick of zero length lets the destruction run its course without time passing.
    engine->Tick(0);
    EXPECT_FALSE(gone);
    ASSERT_EQ(root->transform().childCount(), 1u);
    root->transform().SetPositionAndRotation({4, 0, 0}, Euler(0, 180, 0));
    ExpectWorldRight(sibling->transform());
    // Half a turn about y takes the sibling's local z of 2 to -2, and the root's move adds only to
    // x.
    EXPECT_NEAR(sibling->transform().position().z, -2, 1e-4f);
}

}  // namespace
