#include "ai/AICar.h"
#include "ai/AIEscort.h"
#include "ai/EscortFollow.h"
#include "ai/TitikMulaiEscort.h"
#include "scenes/Scenes.h"
#include "tests/aidriver/DriverFixture.h"

using namespace platform;

namespace {

// The escort on a straight road: the main car at the origin, the marker it keeps its gap to
// ahead, the start point behind it.
struct EscortFixture : DriverFixture {
    AIEscort* lead = nullptr;
    GameObject* marker = nullptr;
    GameObject* start = nullptr;
    GameObject* shown = nullptr;

    void BuildEscort(float markerZ = 60) {
        std::vector<Vec3> pts;
        for (float z = 0; z <= 600; z += 20) pts.push_back({0, 0, z});
        MakeLoop(pts);
        loop->SetTag("path");
        marker = engine->CreateObject("Penanda");
        marker->SetTag("Depan");
        marker->transform().SetPosition({0, 0.5f, markerZ});
        MakeCar();
        ai->SetEnabled(false);  // the same body, driven by the escort instead
        lead = car->AddComponent<AIEscort>();
        lead->wheelFL = ai->wheelFL;
        lead->wheelFR = ai->wheelFR;
        lead->wheelRL = ai->wheelRL;
        lead->wheelRR = ai->wheelRR;
        lead->maxTorque = 400;
        lead->distanceAI = 15;
        lead->distanceTerdekat = 8;
        lead->distFromPath = 6;
        lead->NomorUrut = "Depan";
        start = engine->CreateObject("TitikMulaiEscort");
        start->transform().SetPosition({0, 0, -30});
        auto* trig = start->AddComponent<BoxCollider>();
        trig->isTrigger = true;
        trig->size = {10, 6, 6};
        trig->center = {0, 3, 0};
        shown = engine->CreateObject("JalurEscort");
        start->AddComponent<TitikMulaiEscort>()->TitikEscort = shown;
        Frames(1);
    }
    // The player's car arrives: a body tagged "Player" dropped into the start point.
    GameObject* PlayerAt(Vec3 p) {
        auto* player = engine->CreateObject("Player");
        player->SetTag("Player");
        player->transform().SetPosition(p);
        player->AddComponent<Rigidbody>()->mass = 1000;
        player->AddComponent<BoxCollider>()->size = {1.8f, 1, 4};
        return player;
    }
    float Gap() { return glm::length(car->transform().position() - marker->transform().position()); }
};

}  // namespace

TEST_F(EscortFixture, WaitsForThePlayerAtTheStartPointThenKeepsItsGap) {
    BuildEscort();
    EXPECT_EQ(AIEscort::instan.get(), lead);
    EXPECT_FALSE(shown->activeSelf()) << "the escort's objects wait for the start";
    EXPECT_EQ(lead->pathPosition.get(), marker);
    Seconds(2);
    EXPECT_FALSE(lead->isReady);
    EXPECT_LT(car->transform().position().z, 0.5f) << "the car waits";

    PlayerAt({0, 1, -30});
    Frames(3);
    EXPECT_TRUE(lead->isReady);
    EXPECT_TRUE(shown->activeSelf());
    Handle<GameObject> startH(start);
    ASSERT_TRUE(startH);
    Seconds(1.1);
    EXPECT_FALSE(startH) << "the start point goes a second after the player arrives";

    // Drives up to its gap and brakes hard there.
    Seconds(15);
    EXPECT_GT(car->transform().position().z, 30);
    EXPECT_LE(Gap(), 16.5f);
    EXPECT_GT(Gap(), lead->distanceTerdekat - 1);
    EXPECT_EQ(lead->wheelRL->brakeTorque, 50000);
    EXPECT_EQ(lead->wheelRL->motorTorque, 0);
    EXPECT_LT(glm::length(body().velocity()), 0.5f);

    // The marker moves on: the car follows it again.
    marker->transform().SetPosition(marker->transform().position() + Vec3(0, 0, 60));
    Frames(2);
    EXPECT_EQ(lead->wheelRL->motorTorque, 400);
    EXPECT_EQ(lead->wheelRL->brakeTorque, 0);
    Seconds(12);
    EXPECT_LE(Gap(), 16.5f);
}

TEST_F(EscortFixture, InsideTheClosestGapTheCarIsStoppedDeadEveryFrame) {
    BuildEscort();
    lead->isReady = true;
    marker->transform().SetPosition(car->transform().position() + Vec3(0, 0, 5));
    for (int i = 0; i < 5; ++i) {
        body().SetVelocity({0, 0, 6});
        body().SetAngularVelocity({0, 30, 0});
        Frames(1);
        EXPECT_EQ(glm::length(body().velocity()), 0) << "frame " << i;
        EXPECT_EQ(glm::length(body().angularVelocity()), 0);
    }
    // Exactly at the following gap it brakes: driving needs strictly farther.
    lead->distanceTerdekat = 0;
    marker->transform().SetPosition(car->transform().position() + Vec3(0, 0, lead->distanceAI));
    lead->Move();
    EXPECT_EQ(lead->wheelRR->brakeTorque, 50000);
    EXPECT_EQ(lead->wheelRR->motorTorque, 0);
}

TEST_F(EscortFixture, OnlyTheCarCreatedLastIsStarted) {
    BuildEscort();
    auto* second = scenes::BuildTrafficCar(*engine, "Kedua", {1, 1, 1, 1});
    second->transform().SetPosition({10, 0.5f, 0});
    second->GetComponent<AICar>()->SetEnabled(false);
    auto* other = second->AddComponent<AIEscort>();
    Frames(1);
    EXPECT_EQ(AIEscort::instan.get(), other);
    PlayerAt({0, 1, -30});
    Frames(3);
    EXPECT_TRUE(other->isReady);
    EXPECT_FALSE(lead->isReady);
}

TEST_F(EscortFixture, WithoutAPathTheCarNeverDrives) {
    BuildEscort();
    loop->SetTag("Untagged");
    auto* second = scenes::BuildTrafficCar(*engine, "Kedua", {1, 1, 1, 1});
    second->transform().SetPosition({10, 0.5f, 0});
    second->GetComponent<AICar>()->SetEnabled(false);
    auto* other = second->AddComponent<AIEscort>();
    Frames(1);
    other->isReady = true;
    Seconds(2);
    EXPECT_EQ(other->pathGroup, nullptr);
    EXPECT_LT(glm::length(second->transform().position() - Vec3(10, 0.5f, 0)), 0.5f);
}

namespace {

// A convoy car on a straight path, its trigger volume `zoneLength` long around it.
struct FollowerFixture : DriverFixture {
    EscortFollow* MakeFollower(float zoneLength) {
        std::vector<Vec3> pts;
        for (float z = 0; z <= 600; z += 20) pts.push_back({0, 0, z});
        MakeLoop(pts);
        MakeCar();
        ai->SetEnabled(false);
        auto* f = car->AddComponent<EscortFollow>();
        f->pathGroup = &loop->transform();
        f->wheelFL = ai->wheelFL;
        f->wheelFR = ai->wheelFR;
        f->wheelRL = ai->wheelRL;
        f->wheelRR = ai->wheelRR;
        f->maxTorque = 400;
        f->topSpeed = 30;
        f->decellarationSpeed = 1500;
        f->sensorLength = 8;
        f->frontSensorStartPoint = 2.5f;
        f->distFromPath = 6;
        auto* zone = engine->CreateObject("Area", car);
        auto* trig = zone->AddComponent<BoxCollider>();
        trig->isTrigger = true;
        trig->size = {30, 8, zoneLength};
        return f;
    }
};

}  // namespace

// A follower drives only while the player is near, and stops for the player right ahead.
TEST_F(FollowerFixture, EscortFollowDrivesWhileThePlayerIsNearAndBrakesForItAhead) {
    auto* f = MakeFollower(40);
    Seconds(1);
    EXPECT_EQ(f->flag, 0);
    EXPECT_LT(car->transform().position().z, 0.5f);

    auto* player = engine->CreateObject("Player");
    player->SetTag("Player");
    player->transform().SetPosition({8, 0.6f, -5});
    auto* prb = player->AddComponent<Rigidbody>();
    prb->mass = 1000;
    player->AddComponent<BoxCollider>()->size = {1.8f, 1, 4};
    Frames(3);
    EXPECT_EQ(f->flag, 1);
    EXPECT_EQ(f->wheelRL->motorTorque, 400);
    Seconds(3);
    EXPECT_GT(car->transform().position().z, 3);

    // The player leaves: the last torques stay as they were.
    prb->TeleportAtRest({200, 0.6f, 0}, Identity());
    Frames(3);
    EXPECT_EQ(f->flag, 0);
    EXPECT_EQ(f->wheelRL->motorTorque, 400);

    // Parked right in front, inside the sensor: brakes and waits.
    Vec3 ahead = car->transform().position() + car->transform().forward() * 6.f;
    prb->TeleportAtRest({ahead.x, 0.6f, ahead.z}, car->transform().rotation());
    Frames(3);
    EXPECT_EQ(f->flag, 0);
    EXPECT_EQ(f->wheelRL->brakeTorque, 1500);
}

// The player's own car, parked in the convoy car's path: a ray reports the car's root (tagged
// "PlayerMain"), the "Player" tag sits on its body collider, and the convoy must brake for it.
TEST_F(FollowerFixture, EscortFollowBrakesForThePlayersCarParkedAhead) {
    auto* f = MakeFollower(60);

    scenes::RegisterTemplates(*engine);
    GameObject* player = engine->Instantiate("MobilPolisi", {0, 1, 25}, Identity());
    ASSERT_TRUE(player);
    ASSERT_EQ(player->tag(), "PlayerMain");
    Seconds(2);  // the parked car settles on its wheels
    const Vec3 parked = player->transform().position();
    bool braked = false;
    for (int i = 0; i < 12 * 60; ++i) {
        engine->Tick(kDt);
        braked = braked || f->wheelRL->brakeTorque == 1500;
    }
    EXPECT_TRUE(braked);
    EXPECT_GT(car->transform().position().z, 5) << "it drove up while the player was near";
    EXPECT_LT(glm::length(player->transform().position() - parked), 0.3f) << "and did not push the parked car";
    EXPECT_LT(glm::length(body().velocity()), 0.5f);
}
