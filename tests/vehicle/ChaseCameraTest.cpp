// The car camera in a real world scene: a wall behind the car brings it in front of the wall at
// once, and it goes back out, smoothly, once the way is clear.
#include "tests/vehicle/CarFixture.h"
#include "vehicle/ChaseCamera.h"

using namespace platform;

using ChaseCameraTest = CarFixture;

TEST_F(ChaseCameraTest, KeepsOutOfWallsAndComesBackSmoothly) {
    EnterWorld();
    auto* cam = car->transform().Find("CarCamera");
    ASSERT_NE(cam, nullptr);
    auto* cc = cam->gameObject().GetComponent<ChaseCamera>();
    ASSERT_NE(cc, nullptr);
    Frames(2);
    const float full = cc->distance;
    Vec3 want = car->transform().TransformPoint(cc->offset);
    EXPECT_LT(glm::length(cam->position() - want), 0.05f) << "nothing behind the car: the camera where it wants to be";

    // A wall across the road four metres behind the car.
    engine->BeginBuild();
    auto* wall = engine->CreateObject("Wall");
    wall->transform().SetPosition(car->transform().TransformPoint({0, 1.5f, -4}));
    wall->transform().SetRotation(car->transform().rotation());
    wall->AddComponent<BoxCollider>()->size = {12, 6, 0.5f};
    engine->EndBuild();
    Frames(2);
    Vec3 pivot = car->transform().TransformPoint(cc->pivot);
    float behind = -car->transform().InverseTransformPoint(cam->position()).z;
    EXPECT_LT(behind, 4 - 0.25f - 0.1f) << "in front of the wall";
    EXPECT_LT(cc->distance, full);
    EXPECT_GE(glm::length(cam->position() - pivot), cc->minDistance - 1e-3f);

    // Gone again: back out over several frames, not in one jump.
    engine->Destroy(wall);
    Frames(2);
    EXPECT_LT(cc->distance, full) << "not all the way back at once";
    Frames(120);
    EXPECT_NEAR(cc->distance, full, 1e-3f);
}
