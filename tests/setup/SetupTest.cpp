// The world scene's set-up by the stored mode, the show/hide buttons, leaving the game, the
// scene-change volume to the reservoir and the lose timer, in real world scenes.
#include "ai/CarAIHealth.h"
#include "missions/LoseMenu.h"
#include "platform/net/NetworkService.h"
#include "platform/physics/Physics.h"
#include "platform/ui/UI.h"
#include "shell/LoadDataManager.h"
#include "tests/support/TestEngine.h"
#include "tests/vehicle/CarFixture.h"
#include <cmath>
#include <set>

using namespace platform;

namespace {

using List = std::vector<Handle<GameObject>>;

// Stores a game mode, enters a real world scene and checks which mission objects the set-up leaves
// visible, then follows the player through hiding the controls, pausing, leaving, changing maps
// and losing. The mode and route have to be stored before the scene loads, because the set-up
// works from them. Visibility is read from the object lists of LoadDataManager or by scene path.
// The timer test at the end needs no world: it builds a small scene of its own, so that it can run
// the count at many frame times.
struct Setup : CarFixture {
    LoadDataManager& ldm() { return *Find("@LoadDataManager")->GetComponent<LoadDataManager>(); }
    // Keeps one entry per list position, with an empty handle counted as hidden, so the result can
    // be compared with a wanted pattern. It reads each object's own switch, whatever its parents
    // are set to.
    static std::vector<bool> Shown(const List& list) {
        std::vector<bool> out;
        for (auto& h : list) out.push_back(h && h->activeSelf());
        return out;
    }
    static int CountShown(const List& list) {
        int n = 0;
        for (auto& h : list) n += h && h->activeSelf();
        return n;
    }
    void EnterMode(const std::string& mode, int route = 0, const std::string& scene = "Kota 1") {
        Run("pref set Mode text " + mode + "\npref set JalurPatroli int " + std::to_string(route));
        EnterWorld(scene);
    }
    // Unlike the list helpers, this asks for real visibility, parents included. A path that leads
    // to no object gives false.
    bool Active(const std::string& path) { return Find(path) && Find(path)->activeInHierarchy(); }
    // Keeps only the respawn calls among those sent, so the size of the result is the number of
    // respawns since the last clearing.
    std::vector<std::string> Respawns() {
        std::vector<std::string> out;
        for (auto& m : Sent())
            if (m == "RPC_ReSpawn") out.push_back(m);
        return out;
    }
};

}  // namespace

TEST_F(Setup, PatrolShowsTheStoredRouteAndItsManagerOnly) {
    for (const char* scene : {"Kota 1", "Kota 2"}) {
        SCOPED_TRACE(scene);
        StartEngine();
        EnterMode("ModePatroli", 2, scene);
        auto& m = ldm();
        // Guards the index 2 used below: with fewer than three routes the write to want would run
        // past its end.
        ASSERT_GE(m.jalur.size(), 3u);
        ASSERT_GE(m.patrolimanager.size(), m.jalur.size());
        EXPECT_EQ(m.indexjalur, 2);
        std::vector<bool> want(m.jalur.size(), false);
        want[2] = true;
        EXPECT_EQ(Shown(m.jalur), want);
        // There may be more managers than routes, so just the first jalur.size() are compared.
        // Route 2 must give false, false, true, then false for the rest.
        EXPECT_EQ(Shown({m.patrolimanager.begin(), m.patrolimanager.begin() + (long)m.jalur.size()}), want);
        EXPECT_EQ(CountShown(m.CarAI), 0);
        EXPECT_EQ(CountShown(m.UICarAI), 0);
        EXPECT_EQ(CountShown(m.escortModeObjects), 0);
    }
}

TEST_F(Setup, FreeRoamingHidesEveryMissionObject) {
    // A route is stored on purpose: free roaming must ignore it and show none.
    EnterMode("ModeFree", 1);
    auto& m = ldm();
    for (auto* list : {&m.jalur, &m.patrolimanager, &m.CarAI, &m.UICarAI, &m.escortModeObjects})
        EXPECT_EQ(CountShown(*list), 0);
}

TEST_F(Setup, EscortShowsItsObjectsAndLeavesTheRestAsTheSceneHasThem) {
    // Looked at as the set-up leaves them, before the escort's own objects start.
    Run("pref set Mode text ModeEscort");
    // Offline mode comes first, so the room is made without a server.
    Net::SetOfflineMode(true);
    ASSERT_TRUE(Net::CreateRoom("Tester", OneSeat()));
    LoadScene("Kota 1");
    auto& m = ldm();
    ASSERT_FALSE(m.escortModeObjects.empty());
    EXPECT_EQ(CountShown(m.escortModeObjects), (int)m.escortModeObjects.size());
    EXPECT_EQ(CountShown(m.CarAI), 0);  // the scene builds them hidden
    EXPECT_EQ(CountShown(m.UICarAI), 0);
}

TEST_F(Setup, ChaseShowsOneCarAndTheDisplayAndHidesTheEscort) {
    EnterMode("ModeChase");
    auto& m = ldm();
    EXPECT_GE(m.CarAI.size(), 5u);
    // Exactly one car out of five or more, while all three display objects are on.
    EXPECT_EQ(CountShown(m.CarAI), 1);
    EXPECT_EQ(Shown(m.UICarAI), std::vector<bool>(3, true));
    EXPECT_EQ(CountShown(m.escortModeObjects), 0);
}

TEST_F(Setup, ChasePicksAmongAllCarsWithoutTouchingTheLastDraw) {
    std::set<int> picked;
    // A marker value: if the choice of car went through this shared number, it would not still be
    // 3 after twelve worlds.
    LoadDataManager::lastRandomNumber = 3;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        // The seed fixes the engine's random draws, so each run repeats the same twelve choices.
        StartEngine(seed);
        EnterMode("ModeChase");
        auto& m = ldm();
        for (size_t i = 0; i < m.CarAI.size(); ++i)
            if (m.CarAI[i]->activeSelf()) picked.insert((int)i);
    }
    EXPECT_EQ(LoadDataManager::lastRandomNumber, 3);
    // Repeats are expected in twelve draws, and the set drops them. Three different cars are
    // enough to show that the choice is not fixed.
    EXPECT_GE(picked.size(), 3u);
}

TEST_F(Setup, HideAndShowTheControls) {
    EnterMode("ModeFree");
    EXPECT_TRUE(Active("Canvas/TouchControls"));
    EXPECT_FALSE(Active("Canvas/PanelTombolShowUI"));
    Run("tap Canvas/TouchControls/ButtonHideUI");
    EXPECT_FALSE(Active("Canvas/TouchControls"));
    EXPECT_TRUE(Active("Canvas/PanelTombolShowUI"));
    Run("tap Canvas/PanelTombolShowUI/ButtonShowUI");
    EXPECT_TRUE(Active("Canvas/TouchControls"));
    EXPECT_FALSE(Active("Canvas/PanelTombolShowUI"));
}

TEST_F(Setup, LeaveButtonReturnsToTheMenuThroughTheLoadingScreen) {
    // Gives the key the value it has on the way into a game, so "MenuAwal" can only have been
    // written by the leave button.
    Run("pref set Loading text Game");
    EnterMode("ModeFree");
    Run("tap Canvas/ButtonKeluar\nexpect active Canvas/PanelKeluar\ntap Canvas/PanelKeluar/ButtonYa\nexpect pref Loading MenuAwal");
    EXPECT_FALSE(Net::InRoom());
    EXPECT_FALSE(Net::IsConnected());
    // The scene change takes effect on the next frame; the 120 frames after it cover the stay in
    // the loading screen.
    Frames(1);
    Run("expect scene MenuLoading");
    Frames(120);
    Run("expect scene MenuAwal");
}

// Escape/Back opens the pause panel and stops the game's time; "Keluar" asks before leaving,
// and "Tidak" plays on where it stood.
TEST_F(Setup, BackPausesAndLeavingAsksFirst) {
    EnterMode("ModeChase");
    // Returns the time of the first chase car found, or -1 when there is none, which the check for
    // a value above 0 would catch.
    auto chaseTime = [&] {
        for (auto& car : engine->FindObjectsOfType<CarAIHealth>()) return car->time;
        return -1.f;
    };
    Frames(30);
    EXPECT_FALSE(Active("Canvas/PanelJeda"));
    Run("key Escape\nframes 1");
    EXPECT_TRUE(Active("Canvas/PanelJeda"));
    float before = chaseTime();
    ASSERT_GT(before, 0);
    double gameTime = engine->time().time;
    Frames(120);
    // Exact equality is right here: a stopped clock adds nothing, so no rounding can creep in.
    EXPECT_EQ(engine->time().time, gameTime) << "the game's time stands still";
    EXPECT_EQ(chaseTime(), before) << "the chase timer waits";
    Run("key Escape\nframes 1");
    EXPECT_FALSE(Active("Canvas/PanelJeda"));
    Frames(30);
    // The chase timer counts down, so a lower value means that it runs again.
    EXPECT_LT(chaseTime(), before);

    // Leaving from the pause panel asks; no keeps the game.
    Run("key Escape\nframes 1\ntap Canvas/PanelJeda/ButtonMenu");
    EXPECT_TRUE(Active("Canvas/PanelKeluar"));
    EXPECT_FALSE(Active("Canvas/PanelJeda"));
    Run("tap Canvas/PanelKeluar/ButtonTidak");
    EXPECT_FALSE(Active("Canvas/PanelKeluar"));
    EXPECT_TRUE(Net::InRoom());
    EXPECT_EQ(engine->time().timeScale, 1);
    // Leaving while the question is up does not carry the pause into the menu.
    Run("tap Canvas/ButtonKeluar\ntap Canvas/PanelKeluar/ButtonYa");
    // One frame for the change of scene and 120 for the loading screen, as in the leave test
    // above.
    Frames(121);
    Run("expect scene MenuAwal");
    EXPECT_EQ(engine->time().timeScale, 1);
}

TEST_F(Setup, ReservoirVolumeTakesTheCarToItsArrivalSpotAtRest) {
    EnterMode("ModeFree");
    GameObject* volume = Find("PindahScene Waduk");
    ASSERT_NE(volume, nullptr);
    // Something that is not the player's car passes through first.
    auto* crate = engine->CreateObject("Crate");
    crate->AddComponent<Rigidbody>()->mass = 50;
    crate->AddComponent<BoxCollider>();
    // Placed inside the volume and left there for ten frames, so the scene would have changed if
    // any body could set it off.
    crate->GetComponent<Rigidbody>()->TeleportAtRest(volume->transform().position() + Vec3(0, 1, 0), Identity());
    Frames(10);
    Run("expect scene \"Kota 1\"");

    auto* rb = car->GetComponent<Rigidbody>();
    rb->TeleportAtRest(volume->transform().position() - Vec3(0, 0, 8), Identity());
    // The centre is 8 units ahead, about 8 / 12 = 0.67 s at this speed. The car must really drive
    // in, and the speed gives the arrival something to stop.
    rb->SetVelocity({0, 0, 12});
    int frames = 0;
    // Stops at the first frame in the new scene, so the arrival spot is checked before the car can
    // move off it. The limit of 120 ends the loop if the change never comes.
    while (SceneManager::ActiveSceneName() != "Waduk" && frames < 120) {
        Frames(1);
        ++frames;
    }
    Run("expect scene Waduk");
    EXPECT_EQ(Find("#PlayerMain"), car);  // the same car, not a second one
    EXPECT_NEAR(glm::length(car->transform().position() - Vec3(85.1f, 2.5f, 12.1f)), 0, 0.05f);
    EXPECT_NEAR(glm::length(rb->velocity()), 0, 0.2f);
}

TEST_F(Setup, LoseTimerCountsFiveSecondsThenRespawnsTheCarOnce) {
    EnterMode("ModeFree");
    auto* lose = Find("@LoseMenu")->GetComponent<LoseMenu>();
    auto* text = Find("LoseMenuCanvas/TextTimer")->GetComponent<Text>();
    EXPECT_FALSE(Active("LoseMenuCanvas"));
    auto* rb = car->GetComponent<Rigidbody>();
    rb->TeleportAtRest({6700, 11, 3170}, Euler(0, 90, 0));
    // The car is moving when the count starts, so being at rest afterwards is the work of the
    // respawn.
    rb->SetVelocity({5, 0, 0});

    // A quarter of a second is exact in binary, so the wanted texts can be listed frame by frame.
    dt = 0.25;
    lose->localPLayer = car;
    lose->StartTimer();
    EXPECT_TRUE(Active("LoseMenuCanvas"));
    Net::Service().ClearSentRpcs();
    std::vector<std::string> shown;
    for (int i = 0; i < 19; ++i) {
        Frames(1);
        shown.push_back(text->text);
    }
    std::vector<std::string> want;
    // The text is the time left, rounded down. The first four frames leave 4.75, 4.5, 4.25 and 4.0
    // s, all shown as 4, and so on down to 1. The last three leave 0.75, 0.5 and 0.25 s, shown as
    // 0, which makes 19 in all.
    for (const char* n : {"4", "3", "2", "1"}) want.insert(want.end(), 4, n);
    want.insert(want.end(), 3, "0");
    EXPECT_EQ(shown, want);
    EXPECT_TRUE(Respawns().empty());
    EXPECT_TRUE(Active("LoseMenuCanvas"));
    Frames(1);  // 5 s have passed
    EXPECT_EQ(Respawns(), std::vector<std::string>{"RPC_ReSpawn"});
    EXPECT_FALSE(Active("LoseMenuCanvas"));
    EXPECT_FALSE(lose->enabledTimer);
    EXPECT_NEAR(glm::length(car->transform().position() - Vec3(6693.08f, 11, 3155.93f)), 0, 0.5f);
    EXPECT_NEAR(glm::length(rb->velocity()), 0, 0.5f);
    // Another 20 * 0.25 = 5 s, a full count, so a timer that started itself again would send a
    // second call.
    Frames(20);
    EXPECT_EQ(Respawns().size(), 1u);

    // A frame longer than the time left ends the count at once, with one call.
    Net::Service().ClearSentRpcs();
    lose->StartTimer();
    dt = 0.2;
    Frames(2);
    // Two frames of 0.2 s leave 4.6 s, and this one overshoots the end by 1.4 s.
    dt = 6;
    Frames(1);
    EXPECT_EQ(Respawns(), std::vector<std::string>{"RPC_ReSpawn"});
    Frames(3);
    EXPECT_EQ(Respawns().size(), 1u);
}

// The call goes on the first frame at which 5 s have passed, whatever the frame time: frame
// times that do not sum exactly in binary (0.02 s, 1/30 s, 0.1 s) included.
TEST(LoseTimer, CallsOnTheFirstFrameFiveSecondsHavePassed) {
    struct Case {
        double dt;
        int frames;  // the smallest n with n * dt >= 5
    };
    // 0.3 s does not divide 5 s: 16 frames make 4.8 s and 17 make 5.1 s, so the call is due on the
    // 17th.
    for (Case c : {Case{0.02, 250}, Case{1.0 / 30, 150}, Case{0.1, 50}, Case{1.0 / 60, 300}, Case{0.3, 17}, Case{0.25, 20}}) {
        SCOPED_TRACE(c.dt);
        testsupport::TempDir dir;
        auto engine = testsupport::MakeTestEngine(dir);
        Text* text = nullptr;
        LoseMenu* lose = nullptr;
        engine->RegisterScene("Lose", 0, [&](Engine& e) {
            auto* canvas = e.CreateObject("LoseMenuCanvas");
            text = e.CreateObject("TextTimer", canvas)->AddComponent<Text>();
            // No car is given to the timer here, so it must finish and hide its canvas without
            // one.
            lose = e.CreateObject("LoseMenu")->AddComponent<LoseMenu>();
            lose->LoseMenuCanvas = canvas;
            lose->timertext = text;
        });
        engine->LoadSceneNow("Lose");
        engine->Tick(c.dt);
        lose->StartTimer();
        std::vector<std::string> shown;
        int frames = 0;
        // Five frames of slack let a late call show up as a wrong count, and a timer that never
        // ends cannot hang the test.
        while (lose->enabledTimer && frames < c.frames + 5) {
            engine->Tick(c.dt);
            shown.push_back(text->text);
            ++frames;
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(shown.front(), "4");
        // The last second shows 0; a whole second left shows that second.
        EXPECT_EQ(shown[frames - 2], "0");
        const double whole = 1 / c.dt;
        // Only frame times with a whole number of frames per second ever stop at exactly 1 s left;
        // 0.3 s gives 3.33 and is skipped. For 0.02 s the index is 250 - 1 - 50 = 199, the text
        // after 200 frames or 4 s. It must be "1", where a small rounding error downwards would
        // show "0".
        if (std::fabs(whole - std::round(whole)) < 1e-9) {
            EXPECT_EQ(shown[frames - 1 - (int)std::round(whole)], "1");
        }
        EXPECT_FALSE(lose->LoseMenuCanvas->activeSelf());
    }
}
