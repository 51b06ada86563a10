// The chase in a real world scene: the fleeing car's health drains per physics step of
// contact with the player's car, the three-minute timer, the reward and the next target.
#include "ads/AdManager.h"
#include "ai/CarAIHealth.h"
#include "platform/nav/NavMeshAgent.h"
#include "platform/nav/NavMeshService.h"
#include "platform/physics/Physics.h"
#include "platform/ui/UI.h"
#include "shell/LoadDataManager.h"
#include "shell/VariabelManager.h"
#include "tests/vehicle/CarFixture.h"
#include <set>

using namespace platform;

namespace {

// Base for the chase tests. Frames(n) advances by dt, so with one 0.02 s physics step a frame, a
// count of frames is also a count of damage steps.
struct Chase : CarFixture {
    void SetUp() override {
        CarFixture::SetUp();
        dt = 0.02;  // one physics step a frame
    }
    void EnterChase(const std::string& scene = "Kota 1") {
        Run("pref set Mode text ModeChase");
        EnterWorld(scene);
    }
    // Goes by each car's own active flag and skips empty handles. An empty result is normal while
    // the next target is awaited.
    std::vector<GameObject*> ShownChaseCars() {
        std::vector<GameObject*> out;
        for (auto& h : Find("@LoadDataManager")->GetComponent<LoadDataManager>()->CarAI)
            if (h && h->activeSelf()) out.push_back(h.get());
        return out;
    }
    // Gives nullptr unless exactly one car is shown, so a test's ASSERT_NE on it also rules out
    // two cars being shown at once.
    GameObject* Target() {
        auto shown = ShownChaseCars();
        return shown.size() == 1 ? shown[0] : nullptr;
    }
    // Dereferences the component without a check, so the object passed in has to carry a
    // CarAIHealth.
    CarAIHealth& Health(GameObject* g) { return *g->GetComponent<CarAIHealth>(); }
    // Holds the target still and parks the player's car just behind it: inside its trigger
    // volume, clear of its solid body.
    void ParkBehind(GameObject* target) {
        // The agent is stopped and then disabled so that it cannot drive the target out of contact
        // while the test counts steps.
        target->GetComponent<NavMeshAgent>()->SetIsStopped(true);
        target->GetComponent<NavMeshAgent>()->SetEnabled(false);
        Transform& t = target->transform();
        // The spot is 4.4 units behind the target along its own forward axis and 0.1 up, with the
        // target's rotation. A change to the trigger or body size of either car can break the
        // contact that the damage tests count on.
        car->GetComponent<Rigidbody>()->TeleportAtRest(t.position() - t.forward() * 4.4f + Vec3(0, 0.1f, 0), t.rotation());
    }
    // An object that is not found counts as not active, so this can be asked before a panel
    // exists.
    bool Active(const std::string& path) { return Find(path) && Find(path)->activeInHierarchy(); }
    std::string TimeText() { return Find("Canvas/UICarAI1/TextTime")->GetComponent<Text>()->text; }
};

}  // namespace

TEST_F(Chase, ModeChaseShowsExactlyOneOfFiveCarsWithItsDisplay) {
    EnterChase();
    EXPECT_GE(Find("@LoadDataManager")->GetComponent<LoadDataManager>()->CarAI.size(), 5u);
    ASSERT_NE(Target(), nullptr);
    EXPECT_EQ(CarAIHealth::instan.get(), &Health(Target()));
    for (auto* p : {"Canvas/UICarAI0", "Canvas/UICarAI1", "Canvas/UICarAI2"}) EXPECT_TRUE(Active(p)) << p;
    EXPECT_FALSE(Active("Canvas/PanelBerhasilNgejar"));
    EXPECT_FALSE(Active("Canvas/PanelGagalNgejar"));
}

TEST_F(Chase, TargetWalksItsPointsOnTheBakedMesh) {
    EnterChase("Kota 2");
    GameObject* target = Target();
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(engine->GetService<NavMeshService>()->hasMesh());
    auto* agent = target->GetComponent<NavMeshAgent>();
    EXPECT_TRUE(agent->onNavMesh());
    Vec3 start = target->transform().position();
    // 150 frames of 0.02 s are 3 s, so the target has to average more than 3.3 units a second in a
    // straight line from its start.
    Frames(150);
    EXPECT_GT(glm::length(target->transform().position() - start), 10.f);
}

TEST_F(Chase, TwoHundredFiftyStepsOfContactDrainTheHealthAndTheNextStepWins) {
    EnterChase();
    GameObject* target = Target();
    ASSERT_NE(target, nullptr);
    CarAIHealth& h = Health(target);
    // Taken before the contact begins, because the reward is checked as a difference from whatever
    // the save held.
    int before = VariabelManager::instan->bintang;
    ParkBehind(target);
    Frames(1);
    // Each step of contact takes 2 from 500, so one frame leaves 498 and 200 frames leave 100,
    // which fills the bar to 100 / 500 = 0.2.
    EXPECT_FLOAT_EQ(h.hp, 498);
    Frames(199);
    EXPECT_FLOAT_EQ(h.hp, 100);
    EXPECT_FLOAT_EQ(Find("Canvas/UICarAI0/BarHpBack/BarHp")->GetComponent<Image>()->fillAmount, 0.2f);
    // The speed follows the health as it stood before the step's own damage: step 201 still sees
    // 100 and keeps 11, step 202 sees 98 and gives 15.
    Frames(1);
    EXPECT_FLOAT_EQ(target->GetComponent<NavMeshAgent>()->speed, 11);  // 100 is not below 100
    Frames(1);
    EXPECT_FLOAT_EQ(target->GetComponent<NavMeshAgent>()->speed, 15);
    // This makes 250 steps, and 250 * 2 = 500 empties the health. Reaching 0 does not win by
    // itself; the win comes with the next step of contact.
    Frames(48);
    EXPECT_FLOAT_EQ(h.hp, 0);
    EXPECT_FALSE(Active("Canvas/PanelBerhasilNgejar"));
    EXPECT_EQ(VariabelManager::instan->bintang, before);

    Frames(1);  // step 251
    EXPECT_TRUE(Active("Canvas/PanelBerhasilNgejar"));
    EXPECT_EQ(Find("Canvas/PanelBerhasilNgejar/TextSucces")->GetComponent<Text>()->text, "SUCCES");
    EXPECT_FALSE(Active("Canvas/TouchControls"));
    EXPECT_TRUE(target->GetComponent<NavMeshAgent>()->isStopped());
    EXPECT_FALSE(h.isOnce);
    EXPECT_FALSE(h.starttimer);
    // The reward is 5 and is paid in the same step that shows the panel.
    EXPECT_EQ(VariabelManager::instan->bintang, before + 5);

    // No more damage, no second reward, and the timer text stays where it stopped.
    std::string stopped = TimeText();
    Frames(100);
    EXPECT_EQ(VariabelManager::instan->bintang, before + 5);
    EXPECT_EQ(TimeText(), stopped);

    // Saved at once: a restart of the app finds the reward in the save file.
    StartEngine();
    // The restart replaces the engine, so target and h must not be used from here on; only what is
    // looked up afresh is valid.
    LoadScene("MenuAwal");
    Frames(2);
    EXPECT_EQ(VariabelManager::instan->bintang, before + 5);
}

TEST_F(Chase, ContactOfAnythingButThePlayersColliderDoesNoDamage) {
    EnterChase();
    GameObject* target = Target();
    ASSERT_NE(target, nullptr);
    // The damage goes by the tag of the touching collider. The car is parked as in the winning
    // test, where 20 steps would take 40, so the changed tag is the only difference.
    car->transform().Find("Body")->gameObject().SetTag("Untagged");
    ParkBehind(target);
    Frames(20);
    EXPECT_FLOAT_EQ(Health(target).hp, 500);
}

TEST_F(Chase, TimeUpShowsTheFailurePanelOnceAndEndsTheDamage) {
    EnterChase();
    GameObject* target = Target();
    ASSERT_NE(target, nullptr);
    CarAIHealth& h = Health(target);
    // One-second frames bring the three minutes within reach of a few calls.
    dt = 1.0;
    Frames(1);
    EXPECT_EQ(TimeText(), "02:57");  // 1.8 s went by while the car settled
    // The timer stood at 180 - 1.8 - 1 = 177.2 s, so 177 more frames leave 0.2 s and no failure
    // yet. The next frame takes it below zero.
    Frames(177);
    EXPECT_FALSE(Active("Canvas/PanelGagalNgejar"));
    Frames(1);
    EXPECT_TRUE(Active("Canvas/PanelGagalNgejar"));
    EXPECT_FALSE(Active("Canvas/PanelBerhasilNgejar"));
    EXPECT_FALSE(Active("Canvas/TouchControls"));
    EXPECT_FALSE(h.starttimer);
    EXPECT_FALSE(h.isOnce);
    EXPECT_EQ(TimeText(), "00:00");
    // The target keeps running after a lost chase.
    EXPECT_FALSE(target->GetComponent<NavMeshAgent>()->isStopped());

    // Back to one physics step a frame, so that these 10 frames of contact would take 20 health if
    // the lost chase still allowed damage.
    dt = 0.02;
    ParkBehind(target);
    Frames(10);
    EXPECT_FLOAT_EQ(h.hp, 500);
    EXPECT_TRUE(Active("Canvas/PanelGagalNgejar"));
}

// Runs the same check once for each first-frame length in the list below, on top of the Chase
// set-up.
struct FirstTimerText : Chase, ::testing::WithParamInterface<double> {};

TEST_P(FirstTimerText, Shows0259) {
    Run("pref set Mode text ModeChase");
    // The room is made by hand here because EnterWorld lets the car settle first, which would use
    // up timer seconds before the first frame could be looked at.
    Net::SetOfflineMode(true);
    ASSERT_TRUE(Net::CreateRoom("Tester", OneSeat()));
    dt = GetParam();
    LoadScene("Kota 1");
    Frames(1);
    EXPECT_EQ(TimeText(), "02:59");
}

// Even the shortest frame has to show: 180 - 0.001 = 179.999 s, which reads 02:59, and a whole
// second leaves 179 s, which reads the same.
INSTANTIATE_TEST_SUITE_P(FrameTimes, FirstTimerText, ::testing::Values(0.001, 1.0 / 60, 0.5, 1.0));

TEST(TimeText, MinutesAndSecondsToTheMillisecond) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{180, "03:00"}, {179.9996, "03:00"}, {179.9994, "02:59"}, {59.5, "00:59"}, {0.0004, "00:00"},
                 {-0.0004, "00:00"}, {-0.5, "00:00"}, {-1.2, "00:-01"}, {3599, "59:59"}, {3600, "00:00"}};
    for (auto& c : cases) EXPECT_EQ(CarAIHealth::TimeText(c.seconds), c.text) << c.seconds;
}

TEST_F(Chase, NextTargetComesBackAfterSevenToTenSecondsWithAFreshChase) {
    EnterChase();
    GameObject* first = Target();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(AdManager::instance);
    EXPECT_EQ(LogCount("Loading Tes"), 1u);
    ParkBehind(first);
    // The win comes at step 251, so 260 frames leave a few to spare.
    Frames(260);
    ASSERT_TRUE(Active("Canvas/PanelBerhasilNgejar"));
    int before = LoadDataManager::lastRandomNumber;

    Run("press LoadDataManager.OnClick_SelesaiNgejar");
    // The next car is drawn at the press and only shown after the wait, so the number read here
    // already tells which car must appear.
    int drawn = LoadDataManager::lastRandomNumber;
    EXPECT_NE(drawn, before);
    EXPECT_TRUE(ShownChaseCars().empty());
    EXPECT_TRUE(Active("Canvas/TouchControls"));
    EXPECT_FALSE(Active("Canvas/PanelBerhasilNgejar"));

    auto& ldm = *Find("@LoadDataManager")->GetComponent<LoadDataManager>();
    auto* outline = Find("Canvas/UICarAI2/TextKejarTarget")->GetComponent<Outline>();
    int frames = 0;
    // The limit of 600 frames is 12 s, beyond the longest wait of 10 s, so a target that never
    // comes fails the checks below instead of hanging the test.
    while (ShownChaseCars().empty() && frames < 600) {
        Frames(1);
        ++frames;
    }
    double waited = frames * dt;
    EXPECT_GE(waited, 7.0);
    // One dt is allowed on top because the wait can only end on a whole frame.
    EXPECT_LE(waited, 10.0 + dt);
    ASSERT_EQ(ShownChaseCars().size(), 1u);
    GameObject* next = ShownChaseCars()[0];
    EXPECT_EQ(next, ldm.CarAI[drawn].get());
    CarAIHealth& h = Health(next);
    EXPECT_EQ(CarAIHealth::instan.get(), &h);
    EXPECT_FLOAT_EQ(h.hp, 500);
    EXPECT_TRUE(h.isOnce);
    EXPECT_TRUE(h.starttimer);
    EXPECT_TRUE(outline->enabled());
    Frames(1);
    EXPECT_EQ(TimeText(), "02:59");
    // One advert per target component: a car chased before brings none.
    EXPECT_EQ(LogCount("Loading Tes"), next == first ? 1u : 2u);

    // The outline goes off five seconds later.
    Frames(245);
    EXPECT_TRUE(outline->enabled());
    // The outline is still on after 1 + 245 frames, 4.92 s, and off after 252 frames, 5.04 s.
    Frames(6);
    EXPECT_FALSE(outline->enabled());
}

TEST_F(Chase, NextTargetNeverRepeatsTheLastDrawAndTheFirstIsNeverZero) {
    // The last number carries over between games; a fresh run starts from 0.
    LoadDataManager::lastRandomNumber = 0;
    for (int run = 0; run < 20; ++run) {
        // The last number is static and outlives the engine, so it is set back to 0 for each seed.
        // A draw never repeats the last number, which is why the first one cannot be 0.
        StartEngine(100 + run);
        LoadDataManager::lastRandomNumber = 0;
        EXPECT_NE(LoadDataManager::generateRandomNumber(0, 5), 0) << "seed " << 100 + run;
    }
    int last = LoadDataManager::lastRandomNumber;
    std::set<int> seen;
    for (int i = 0; i < 200; ++i) {
        int r = LoadDataManager::generateRandomNumber(0, 5);
        EXPECT_NE(r, last);
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 5);
        EXPECT_EQ(LoadDataManager::lastRandomNumber, r);
        seen.insert(r);
        last = r;
    }
    // The upper end is excluded, so five different values mean that each of 0 to 4 was drawn.
    EXPECT_EQ(seen.size(), 5u);
    // A range with nothing but the last number in it gives that number instead of spinning.
    LoadDataManager::lastRandomNumber = 3;
    EXPECT_EQ(LoadDataManager::generateRandomNumber(3, 4), 3);
}

// A fresh chase gives the player a second's start: the target stands, then drives off.
TEST_F(Chase, TheTargetWaitsItsFirstSecondThenMoves) {
    Run("pref set Mode text ModeChase");
    Net::SetOfflineMode(true);
    ASSERT_TRUE(Net::CreateRoom("Tester", OneSeat()));
    LoadScene("Kota 2");
    // Stops at the first frame in which the timer runs, or after 300 frames (6 s).
    for (int i = 0; i < 300 && !(Target() && Health(Target()).starttimer); ++i) Frames(1);  // the frame it starts
    GameObject* target = Target();
    ASSERT_NE(target, nullptr);
    CarAIHealth& h = Health(target);
    auto since = [&] { return 180.0 - h.time; };  // the timer runs from the chase's start
    // Makes sure the start was caught early; a later start position could already include some of
    // the drive.
    ASSERT_LT(since(), 0.1);
    const Vec3 start = target->transform().position();
    while (since() < 0.9) Frames(1);
    EXPECT_LT(glm::length(target->transform().position() - start), 0.01f) << "still at " << since() << " s";
    while (since() < 1.2) Frames(1);
    EXPECT_GT(glm::length(target->transform().position() - start), 0.05f) << "moving at " << since() << " s";
}
