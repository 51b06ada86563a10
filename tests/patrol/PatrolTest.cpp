// Patrol routes in the real world scenes: checkpoints passed in order by the player's car, the
// finish call, its panel and the 5 stars in the save file.
#include "platform/render/Components.h"
#include "scenes/Scenes.h"
#include "tests/patrol/PatrolFixture.h"
#include "tests/support/FakePeer.h"

using namespace platform;

using Patrol = PatrolFixture;

// Every route under Patroli is checked, including the hidden ones, because the children are walked
// whether active or not. The managers sit beside the routes under the same parent, so objects
// carrying a PatroliManager are skipped.
TEST_F(Patrol, CheckpointsAreTriggersOnTheRoadWideEnoughForACar) {
    StartPatrol("Kota 1", 0);
    auto map = scenes::LoadMap("kota1");
    for (auto* route : engine->FindPath("Patroli")->transform().children()) {
        if (route->gameObject().GetComponent<PatroliManager>()) continue;
        ASSERT_GT(route->childCount(), 0u) << route->gameObject().name();
        for (auto* t : route->children()) {
            auto& cp = t->gameObject();
            SCOPED_TRACE(cp.Path());
            EXPECT_EQ(cp.tag(), "TitikPatroli");
            auto* box = cp.GetComponent<BoxCollider>();
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->isTrigger);
            Vec3 p = cp.transform().position();
            EXPECT_TRUE(map.OnRoad(p.x, p.z));
            EXPECT_NEAR(p.y, map.RoadHeightAt(p.x, p.z), 0.01f);
            // The trigger must span the full width of the road it stands on; with a narrower box a
            // car near the edge could drive past and the route would stall, since only the shown
            // checkpoint moves it on.
            auto rp = map.NearestRoadPoint(p);
            EXPECT_GE(box->size.x, map.roads[rp.road].width);
            EXPECT_GE(box->size.y, 3.f);
            EXPECT_NE(cp.GetComponent<MeshRenderer>(), nullptr);
        }
    }
    // Only the stored route is live, showing its first checkpoint.
    EXPECT_EQ(Shown(), std::vector<int>{0});
    EXPECT_EQ(TitikPatroliManager::instan->target.get(), titik(0));
}

// Before each pass exactly checkpoint i is shown, and after it pm->index is i + 1, so the index
// counts the checkpoints already passed and doubles as the number of the next one.
TEST_F(Patrol, CarPassesEveryCheckpointInOrderThenFinishesOnce) {
    StartPatrol("Kota 2", 2);
    ASSERT_GE(count(), 2);
    EXPECT_FALSE(Panel()->activeSelf());
    for (int i = 0; i < count(); ++i) {
        SCOPED_TRACE("passage " + std::to_string(i + 1));
        EXPECT_EQ(Shown(), std::vector<int>{i});
        Pass(i);
        EXPECT_EQ(pm->index, i + 1);
        // The last checkpoint has no successor, so these checks hold for the passages before it;
        // the finish is checked after the loop.
        if (i + 1 < count()) {
            EXPECT_EQ(Shown(), std::vector<int>{i + 1});
            // The guide line's goal moves on with the shown checkpoint.
            ASSERT_TRUE(TitikPatroliManager::instan);
            // The singleton has to change hands: instan is now the component on the newly shown
            // checkpoint, and its target is that same object.
            EXPECT_EQ(&TitikPatroliManager::instan->gameObject(), titik(i + 1));
            EXPECT_EQ(TitikPatroliManager::instan->target.get(), titik(i + 1));
            EXPECT_EQ(FinishCallsSent(), 0u);
            EXPECT_FALSE(Panel()->activeSelf());
        }
    }
    // With the index equal to count() no checkpoint is left to show, and that same last passage
    // sends the call, opens the panel, hides the touch controls and saves the stars.
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(FinishCallsSent(), 1u);
    EXPECT_TRUE(Panel()->activeSelf());
    EXPECT_FALSE(engine->FindPath("Canvas/TouchControls")->activeSelf());
    EXPECT_EQ(PanelText(), "Patroli Selesai");
    EXPECT_EQ(LogCount("tes bintang"), 1u);
    EXPECT_EQ(VariabelManager::instan->bintang, startBintang + 5);
    EXPECT_EQ(SavedBintang(), startBintang + 5);

    // Parked in the last checkpoint's place for a while: no second finish, no more stars.
    Frames(120);
    // The call count and the stars are both checked, since a repeated finish would raise each of
    // them, while an index beyond count() would point past the list.
    EXPECT_EQ(FinishCallsSent(), 1u);
    EXPECT_EQ(VariabelManager::instan->bintang, startBintang + 5);
    EXPECT_EQ(pm->index, count());
}

// The stars can reach the second engine only through what the first one stored. startBintang is a
// plain int in the fixture and outlives the restart, whereas pm and the checkpoints belong to the
// old scene and must not be touched after StartEngine.
TEST_F(Patrol, StarsOfAFinishSurviveARestart) {
    StartPatrol("Kota 1", 1);
    for (int i = 0; i < count(); ++i) Pass(i);
    ASSERT_EQ(VariabelManager::instan->bintang, startBintang + 5);
    StartEngine();
    LoadScene("MenuAwal");
    Frames(3);
    ASSERT_TRUE(VariabelManager::instan);
    EXPECT_EQ(VariabelManager::instan->bintang, startBintang + 5);
}

TEST_F(Patrol, DrivenCarIsCountedAtTheCheckpoint) {
    StartPatrol("Kota 1", 0);
    auto* cp = titik(0);
    // The start lies 14 m before the checkpoint against its forward direction, and the car takes
    // the checkpoint's rotation, so driving straight ahead leads through the trigger.
    Vec3 back = cp->transform().position() - cp->transform().forward() * 14.f + Vec3(0, 0.6f, 0);
    car->GetComponent<Rigidbody>()->TeleportAtRest(back, cp->transform().rotation());
    Frames(10);
    // Proves that the car starts outside the trigger; otherwise the teleport and not the drive
    // would be counted.
    ASSERT_EQ(pm->index, 0);
    Key("Q");
    Axis("Vertical", 1);
    // Single frames let the loop end as soon as the passage counts; the limit of 900 keeps a car
    // that never arrives from hanging the test.
    for (int f = 0; f < 900 && pm->index == 0; ++f) Frames(1);
    Axis("Vertical", 0);
    EXPECT_EQ(pm->index, 1);
    Frames(1);
    EXPECT_EQ(Shown(), std::vector<int>{1});
}

// Only the first case counts: expected goes from 0 to 1 there, and the other three bodies are put
// into checkpoint 1 and must leave the index at 1. The route therefore needs at least two
// checkpoints.
TEST_F(Patrol, OnlyCollidersTaggedPlayerCount) {
    StartPatrol("Kota 1", 0);
    const struct {
        const char* tag;
        int counts;
    } cases[] = {{"Player", 1}, {"PlayerMain", 0}, {"Untagged", 0}, {"TitikPatroli", 0}};
    int expected = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.tag);
        auto* body = Body(c.tag);
        // The body spends a frame at its parking place first, so the move into the checkpoint is a
        // real entry.
        Frames(1);
        MoveTo(body, titik(expected));
        Frames(3);
        expected += c.counts;
        EXPECT_EQ(pm->index, expected);
        // Removed before the next case, so that a body from an earlier case cannot overlap the
        // checkpoint under test.
        Destroy(body);
        Frames(1);
    }
}

TEST_F(Patrol, SeveralPlayerCollidersInOneStepAreOnePassage) {
    StartPatrol("Kota 1", 0);
    auto* other = Body("Player");
    Frames(1);
    // Both enter the shown checkpoint in the same physics step, for every checkpoint.
    for (int i = 0; i < count(); ++i) {
        SCOPED_TRACE(i);
        // Both moves come before any frame runs, which puts the two entries into one step. If each
        // collider counted, the index would rise by two here and a checkpoint would be skipped.
        MoveTo(car, titik(i));
        MoveTo(other, titik(i));
        Frames(2);
        EXPECT_EQ(pm->index, i + 1);
    }
    EXPECT_EQ(FinishCallsSent(), 1u);
    EXPECT_EQ(VariabelManager::instan->bintang, startBintang + 5);
}

TEST_F(Patrol, FinishTextFollowsTheStoredMode) {
    const struct {
        const char* mode;
        const char* text;
    } cases[] = {{"ModePatroli", "Patroli Selesai"}, {"ModeEscort", "Escort Selesai"}, {"", "Patroli Selesai"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.mode);
        StartEngine();
        StartPatrol("Kota 1", 0);
        // A failed ASSERT inside StartPatrol returns only from StartPatrol, so without this check
        // the loop could go on with a null or stale pm.
        if (HasFatalFailure()) return;
        // The mode is changed only now because StartPatrol itself stores ModePatroli. The text
        // must therefore follow the value stored after the route was set up, and an empty mode
        // gives the patrol text.
        engine->prefs().SetString("Mode", c.mode);
        for (int i = 0; i < count(); ++i) Pass(i);
        EXPECT_EQ(PanelText(), c.text);
        // StartPatrol reads startBintang anew for each case, so the sum stays at start plus 5 even
        // if earlier cases left stars in the save.
        EXPECT_EQ(VariabelManager::instan->bintang, startBintang + 5);
        EXPECT_EQ(SavedBintang(), startBintang + 5);
    }
}

TEST_F(Patrol, RouteWithoutFinishPanelCountsButNeverFinishes) {
    StartPatrol("Kota 1", 0);
    // Without the panel the passages still count and the last checkpoint still hides, but the
    // finish call, the log line and the stars all stay away.
    pm->panelpatroliselesai = nullptr;
    for (int i = 0; i < count(); ++i) Pass(i);
    Frames(30);
    EXPECT_EQ(pm->index, count());
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(FinishCallsSent(), 0u);
    EXPECT_FALSE(LogHas("tes bintang"));
    EXPECT_EQ(VariabelManager::instan->bintang, startBintang);
}

TEST_F(Patrol, TwoPlayersEachFinishAndEachReceiptPays) {
    StartPatrol("Kota 1", 0, 2);
    testsupport::FakePeer peer(Net::Service());
    auto other = peer.AddPlayer("Kawan");
    ASSERT_TRUE(other);
    // The other player's car counts here too, as any "Player" collider does.
    auto* replica = peer.Spawn(scenes::CarTemplateNames().at(0), {0, -400, 0}, Identity(), other->actorNumber());
    ASSERT_NE(replica, nullptr);
    int view = replica->GetComponent<NetworkView>()->viewID;
    // The replica belongs to the other actor, so it is moved by streamed positions in that actor's
    // name and not by a local teleport.
    auto streamTo = [&](Vec3 p) { peer.Stream(view, {ToNetValue(p), ToNetValue(Identity())}, other->actorNumber()); };
    Frames(1);
    Vec3 cp0 = titik(0)->transform().position() + Vec3(0, 1, 0);
    streamTo(cp0);
    // A streamed position may take several frames to show in the replica's place, so the test
    // waits for the count with a limit of 120 frames.
    for (int f = 0; f < 120 && pm->index == 0; ++f) Frames(1);
    EXPECT_EQ(pm->index, 1);
    streamTo(cp0 - Vec3(0, 400, 0));  // straight down, out of the way
    Frames(60);
    EXPECT_EQ(pm->index, 1);
    // Starts at 1 because the replica has already taken checkpoint 0; the local car passes the
    // rest.
    for (int i = 1; i < count(); ++i) Pass(i);
    ASSERT_EQ(FinishCallsSent(), 1u);
    EXPECT_EQ(VariabelManager::instan->bintang, startBintang + 5);

    // The other client's finish arrives too: the panel again and 5 more stars.
    peer.Rpc(pm->networkView->viewID, "RPC_patroliselsesai", {}, other->actorNumber());
    Frames(1);
    EXPECT_EQ(LogCount("tes bintang"), 2u);
    // Each receipt pays by itself: 5 stars for the local finish and 5 for the other player's,
    // hence start plus 10.
    EXPECT_EQ(VariabelManager::instan->bintang, startBintang + 10);
    EXPECT_EQ(SavedBintang(), startBintang + 10);
    // Receiving a finish must not send one in turn, or the clients would keep answering each
    // other.
    EXPECT_EQ(FinishCallsSent(), 1u);
}
