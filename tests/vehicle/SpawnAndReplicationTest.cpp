// The world scene's car spawn, its survival across loads, the arrival in "Waduk" and the
// replicas' pose following.
#include "platform/net/NetworkService.h"
#include "platform/net/NetworkView.h"
#include "scenes/Scenes.h"
#include "shell/GameSceneManager.h"
#include "tests/vehicle/CarFixture.h"
#include "tests/support/FakePeer.h"

using namespace platform;

using Spawn = CarFixture;

// The room is made by hand, because EnterWorld runs 90 more frames in which the car drops and
// settles, and the exact position check below would then fail.
TEST_F(Spawn, SinglePlayerCarStandsAtTheMasterSpotFacingForward) {
    Net::SetOfflineMode(true);
    ASSERT_TRUE(Net::CreateRoom("Tester", OneSeat()));
    LoadScene("Kota 2");
    auto* c = Find("#PlayerMain");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(LogHas("We are Instantiating LocalPlayer from Kota 2"));
    EXPECT_EQ(c->transform().position(), Vec3(6693.08f, 11, 3155.93f));
    EXPECT_EQ(c->transform().rotation(), Identity());
    EXPECT_EQ(VehicleNetwork::LocalPlayerInstance.get(), c);
    EXPECT_EQ(Net::SendRate(), 30);
    EXPECT_EQ(Net::SerializationRate(), 20);
}

TEST_F(Spawn, StoredCarPicksItsTemplate) {
    auto names = scenes::CarTemplateNames();
    ASSERT_GE(names.size(), 4u);
    // A stored number picks the template with that index; 99, beyond the expected choices, falls
    // back to the first.
    struct Case {
        int stored;
        std::string want;
    } cases[] = {{0, names[0]}, {2, names[2]}, {3, names[3]}, {99, names[0]}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The engine is started anew for each case, since an owned car outlives scene loads and
        // blocks a second spawn. The preference has to be set after this and before EnterWorld,
        // which brings in the car.
        StartEngine();
        engine->prefs().SetInt("PilihMobil", c.stored);
        EnterWorld();
        EXPECT_EQ(car->name(), c.want);
    }
}

TEST_F(Spawn, GuestsSpawnAtTheGuestSpot) {
    Net::SetOfflineMode(true);
    auto o = OneSeat();
    // Three seats: the local player, A and B.
    o.maxPlayers = 3;
    ASSERT_TRUE(Net::CreateRoom("Tester", o));
    auto a = testsupport::FakePeer(Net::Service()).AddPlayer("A");
    testsupport::FakePeer(Net::Service()).AddPlayer("B");
    // Handing the master role to A makes the local client a guest, so its car appears at x 6695.67
    // instead of the master's 6693.08.
    ASSERT_TRUE(Net::SetMasterClient(a));
    ASSERT_FALSE(Net::IsMasterClient());
    LoadScene("Kota 1");
    auto* c = Find("#PlayerMain");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->transform().position(), Vec3(6695.67f, 11, 3156.15f));
}

TEST_F(Spawn, NoConnectionGoesStraightBackToTheMenu) {
    // No room is created first, so the scene spawns no car and gives way to the menu a frame
    // later.
    LoadScene("Kota 1");
    EXPECT_EQ(Find("#PlayerMain"), nullptr);
    Frames(1);
    EXPECT_EQ(engine->activeSceneName(), "MenuAwal");
}

TEST_F(Spawn, OwnedCarSurvivesLoadsAndNoSecondIsSpawned) {
    EnterWorld("Kota 1");
    // The handle tests false once its object is destroyed, which the raw `car` pointer can't show.
    Handle<GameObject> first(car);
    engine->LoadScene("Kota 2");
    Frames(2);
    EXPECT_TRUE(first);
    EXPECT_TRUE(LogHas("Ignoring scene load for Kota 2"));
    EXPECT_EQ(engine->FindGameObjectsWithTag("PlayerMain").size(), 1u);
}

TEST_F(Spawn, EnteringWadukPlacesTheCarAtRest) {
    EnterWorld("Kota 1");
    // Two seconds of throttle in second gear give the car real speed, so the zero velocities below
    // prove that the arrival stopped it.
    Run("key W\naxis Vertical 1\nseconds 2");
    ASSERT_GT(speed(), 2);
    Run("axis Vertical 0");
    engine->LoadScene("Waduk");
    Frames(1);  // loaded between frames: placed at once
    auto* rb = car->GetComponent<Rigidbody>();
    EXPECT_LT(glm::length(car->transform().position() - Vec3(85.1f, 2.5f, 12.1f)), 0.001f);
    EXPECT_EQ(car->transform().rotation(), Identity());
    EXPECT_EQ(rb->velocity(), Vec3(0));
    EXPECT_EQ(rb->angularVelocity(), Vec3(0));
    Frames(60);
    EXPECT_LT(glm::length(car->transform().position() - Vec3(85.1f, 2.5f, 12.1f)), 0.5f);  // settles on its wheels there
    // W had set index 2 and limit 10. The index restarts at 1, while the controller still holds 10
    // rather than the 5 that Q would write.
    EXPECT_EQ(gear(), 1);  // the new dashboard starts on gear 1 in "Waduk"
    // The car keeps its last gear values.
    EXPECT_EQ(controller().maxSpeedForward, 10);
}

TEST_F(Spawn, LeavingThroughTheManagerKeepsGameAndFindsNoConnection) {
    EnterWorld("Kota 1");
    // With these two values stored before leaving, the loading menu has gone on to "Kota 1" after
    // the 100 frames below. There is no room by then, so that scene drops to the main menu one
    // frame later.
    engine->prefs().SetString("Loading", "Game");
    engine->prefs().SetString("PilihMap", "desa");
    Handle<GameObject> first(car);
    GameSceneManager::instan->LeaveRoom();
    Frames(1);
    EXPECT_EQ(engine->activeSceneName(), "MenuLoading");
    EXPECT_FALSE(Net::InRoom());
    EXPECT_FALSE(first);  // the room's objects go with it
    Frames(100);
    EXPECT_EQ(engine->activeSceneName(), "Kota 1");
    Frames(1);
    EXPECT_EQ(engine->activeSceneName(), "MenuAwal");
}

TEST_F(Spawn, ReplicaFollowsItsOwnersStreamedPose) {
    EnterWorld("Kota 1", 2);
    auto other = testsupport::FakePeer(Net::Service()).AddPlayer("Other");
    Vec3 start(6695.67f, 11, 3156.15f);
    auto* replica = testsupport::FakePeer(Net::Service()).Spawn(scenes::CarTemplateNames()[0], start, Identity(), other->actorNumber());
    ASSERT_NE(replica, nullptr);
    Frames(1);
    int view = replica->GetComponent<NetworkView>()->viewID;
    Vec3 target = start + Vec3(10, 0, 0);
    Quat turned = Euler(0, 90, 0);
    // The values go in the order position, rotation. They become targets that physics steps
    // approach, so `before` is still read short of the target.
    testsupport::FakePeer(Net::Service()).Stream(view, {NetValue(target), NetValue(turned)});
    auto* vn = replica->GetComponent<VehicleNetwork>();
    EXPECT_EQ(vn->m_targetPosition, target);
    Vec3 before = replica->transform().position();
    engine->Tick(0.02);  // one physics step: half way at factor 25 x 0.02
    Vec3 after = replica->transform().position();
    EXPECT_NEAR(after.x - before.x, (target.x - before.x) * 0.5f, 0.3f);
    // It turns at most 30 degrees a second, however far the owner turned.
    for (int i = 0; i < 50; ++i) engine->Tick(0.02);
    // 51 steps of 0.02 s make 1.02 s; at 30 degrees a second that is about 30.6 of the 90 asked
    // for, inside the 20 to 32 window.
    float turnedBy = Angle(Identity(), replica->transform().rotation());
    EXPECT_GT(turnedBy, 20);
    EXPECT_LT(turnedBy, 32);
    EXPECT_FALSE(replica->GetComponent<VehicleStandardInput>()->IsControlable);
    EXPECT_TRUE(input().IsControlable);
}

TEST_F(Spawn, ReplicaFollowsItsStreamNotGravity) {
    EnterWorld("Kota 1", 2);
    auto other = testsupport::FakePeer(Net::Service()).AddPlayer("Other");
    // Far off the map, high up: nothing under it.
    Vec3 pose(-5000, 300, -5000);
    auto* replica = testsupport::FakePeer(Net::Service()).Spawn(scenes::CarTemplateNames()[0], pose, Identity(), other->actorNumber());
    ASSERT_NE(replica, nullptr);
    Frames(1);
    int view = replica->GetComponent<NetworkView>()->viewID;
    // 1600 steps of 0.02 s cover 32 s, with a pose sent every third step, 0.06 s apart. A free
    // fall that long would cover thousands of metres, far past the 0.01 limit below.
    for (int i = 0; i < 32 * 50; ++i) {
        if (i % 3 == 0) testsupport::FakePeer(Net::Service()).Stream(view, {NetValue(pose), NetValue(Identity())});
        engine->Tick(0.02);
    }
    auto* rb = replica->GetComponent<Rigidbody>();
    EXPECT_TRUE(rb->isKinematic);
    EXPECT_LT(glm::length(replica->transform().position() - pose), 0.01f);
    EXPECT_LT(glm::length(rb->velocity()), 0.01f);
    // The owned car stays a body of its own.
    EXPECT_FALSE(car->GetComponent<Rigidbody>()->isKinematic);
}
