// Lamps, turn signals, siren and horn: the remote calls every frame, the blinking rhythm and
// the sounds, on the owner's car and on a replica.
#include "platform/audio/Audio.h"
#include "platform/input/TouchControls.h"
#include "platform/render/Components.h"
#include "platform/net/NetworkService.h"
#include "platform/net/NetworkView.h"
#include "scenes/Scenes.h"
#include "tests/vehicle/CarFixture.h"
#include "vehicle/SoundManager.h"
#include "tests/support/FakePeer.h"

using namespace platform;

namespace {

struct Lamps : CarFixture {
    void SetUp() override {
        CarFixture::SetUp();
        EnterWorld("Kota 1", 4);  // room for a replica
    }
    // Lengths of the runs of frames in which `lamp` was lit / dark, over `frames` frames.
    std::vector<int> Runs(const char* lamp, int frames) {
        std::vector<int> runs;
        bool last = Lit(lamp);
        int len = 0;
        for (int i = 0; i < frames; ++i) {
            Frames(1);
            bool now = Lit(lamp);
            if (now == last) {
                ++len;
            } else {
                runs.push_back(len);
                len = 1;
                last = now;
            }
        }
        return runs;
    }
    AudioSource& sein() { return *SoundManager::instan->audiosourcesein; }
    AudioSource& sirine() { return *SoundManager::instan->audiosourcesirine; }
    AudioSource& klakson() { return *SoundManager::instan->audiosourceklakson; }
};

}  // namespace

TEST_F(Lamps, OffCallsGoOutEveryFrameWithNothingOn) {
    Net::Service().ClearSentRpcs();
    Frames(3);
    std::vector<std::string> one = {"RPC_SeinKiriTidakAktif", "RPC_SeinKananTidakAktif", "RPC_SirineNonAktif"};
    std::vector<std::string> want;
    for (int i = 0; i < 3; ++i) want.insert(want.end(), one.begin(), one.end());
    EXPECT_EQ(Sent(), want);
    for (auto* l : {"LampSeinKiri", "LampSeinKanan", "LampSirineKiri", "LampSirineKanan"}) EXPECT_FALSE(Lit(l)) << l;
}

TEST_F(Lamps, SignalBlinksTwoTenthsOfASecondPlusAFrame) {
    Key("L");
    auto runs = Runs("LampSeinKiri", 80);
    ASSERT_GE(runs.size(), 5u);
    // The first run is cut by the start; the rest are 13 frames: 0.2 s plus one frame at 60 fps.
    for (size_t i = 1; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i], 13) << "run " << i;
    EXPECT_TRUE(sein().isPlaying());
    EXPECT_TRUE(sein().loop);
    EXPECT_EQ(sein().clip, SoundManager::instan->suarasein);
    // The second press stops it and silences the tick in the same frame.
    Key("L");
    Frames(1);
    EXPECT_FALSE(Lit("LampSeinKiri"));
    EXPECT_FALSE(sein().isPlaying());
}

TEST_F(Lamps, RightSignalTakesOverFromTheLeft) {
    Key("L");
    Frames(5);
    long playsBefore = sein().playCount;
    Key("Y");
    Frames(1);
    EXPECT_FALSE(lamps().seinkiriAktif);
    EXPECT_TRUE(lamps().seinkananAktif);
    EXPECT_FALSE(Lit("LampSeinKiri"));
    EXPECT_TRUE(Lit("LampSeinKanan"));
    EXPECT_EQ(sein().playCount, playsBefore + 1);  // restarted, still ticking
    EXPECT_TRUE(sein().isPlaying());
    auto runs = Runs("LampSeinKanan", 60);
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(runs[1], 13);
}

TEST_F(Lamps, SirenAlternatesAndLoopsItsSound) {
    Key("O");
    Frames(1);
    EXPECT_TRUE(sirine().isPlaying());
    EXPECT_TRUE(sirine().loop);
    int both = 0, swaps = 0;
    bool lastLeft = Lit("LampSirineKiri");
    for (int i = 0; i < 80; ++i) {
        Frames(1);
        bool l = Lit("LampSirineKiri"), r = Lit("LampSirineKanan");
        both += l == r;
        swaps += l != lastLeft;
        lastLeft = l;
    }
    EXPECT_EQ(both, 0);  // exactly one of the two is lit at any time
    EXPECT_GE(swaps, 5);
    Key("O");
    Frames(1);
    EXPECT_FALSE(Lit("LampSirineKiri"));
    EXPECT_FALSE(Lit("LampSirineKanan"));
    EXPECT_FALSE(sirine().isPlaying());
}

TEST_F(Lamps, HornPlaysOnceWithoutARemoteCall) {
    Net::Service().ClearSentRpcs();
    Key("M");
    Frames(1);
    EXPECT_TRUE(klakson().isPlaying());
    EXPECT_FALSE(klakson().loop);
    EXPECT_EQ(klakson().playCount, 1);
    for (auto& m : Sent()) EXPECT_EQ(m.find("Klakson"), std::string::npos);
    EXPECT_EQ(Sent().size(), 3u);
}

TEST_F(Lamps, ReplicaIgnoresKeysButShowsItsOwnersCalls) {
    auto remoteMember = testsupport::FakePeer(Net::Service()).AddPlayer("Other");
    ASSERT_TRUE(remoteMember);
    auto* replica = testsupport::FakePeer(Net::Service()).Spawn(scenes::CarTemplateNames()[0], {6695.67f, 11, 3156.15f}, Identity(),
                                                      remoteMember->actorNumber());
    ASSERT_NE(replica, nullptr);
    Frames(2);
    auto* rl = replica->GetComponent<LampCarManager>();
    Net::Service().ClearSentRpcs();
    Run("key L\nkey O\nkey Q\nframes 1");
    EXPECT_FALSE(rl->seinkiriAktif);
    EXPECT_FALSE(rl->sirineaktif);
    EXPECT_TRUE(lamps().seinkiriAktif);  // our own car took the keys
    int replicaView = replica->GetComponent<NetworkView>()->viewID;
    for (auto& r : Net::Service().sentRpcs()) EXPECT_NE(r.viewID, replicaView);
    EXPECT_FALSE(replica->GetComponent<VehicleStandardInput>()->IsControlable);
    // The owner's call lights the replica's lamp here.
    testsupport::FakePeer(Net::Service()).Rpc(replicaView, "RPC_SeinKananAktif", {}, remoteMember->actorNumber());
    EXPECT_TRUE(replica->transform().Find("LampSeinKanan")->gameObject().activeSelf());
    // Only the owner's device shows the car camera, minimap camera and arrow.
    for (auto* n : {"CarCamera", "CameraMinimap", "PanahLocal"}) {
        EXPECT_FALSE(replica->transform().Find(n)->gameObject().activeSelf()) << n;
        EXPECT_TRUE(car->transform().Find(n)->gameObject().activeSelf()) << n;
    }
}

// Each turn signal lights at the front and the back of the car: the chase camera
// sees only the back; the signal key shows the blink too.
TEST_F(Lamps, SignalsLightFrontAndRearAndTheirKeyShowsIt) {
    for (const char* lamp : {"LampSeinKiri", "LampSeinKanan"}) {
        SCOPED_TRACE(lamp);
        Transform* t = car->transform().Find(lamp);
        ASSERT_NE(t, nullptr);
        float front = -100, rear = 100;
        auto extent = [&](Transform* part) {
            auto* mr = part->gameObject().GetComponent<MeshRenderer>();
            if (!mr || !mr->mesh) return;
            for (Vec3 p : mr->mesh->positions) {
                float z = car->transform().InverseTransformPoint(part->TransformPoint(p)).z;
                front = std::max(front, z);
                rear = std::min(rear, z);
            }
        };
        extent(t);
        for (auto* c : t->children()) extent(c);
        EXPECT_GT(front, 2) << "a lamp on the front face";
        EXPECT_LT(rear, -2) << "a lamp on the back face";
    }
    auto* panel = Find("Canvas/TouchControls")->GetComponent<TouchControlsPanel>();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->keyColors.count(KeyCode::L));
    Key("L");
    Frames(2);
    EXPECT_TRUE(panel->keyColors.count(KeyCode::L)) << "the left signal key is lit while the signal is on";
    EXPECT_FALSE(panel->keyColors.count(KeyCode::Y));
    Key("L");
    Frames(2);
    EXPECT_FALSE(panel->keyColors.count(KeyCode::L));
}
