// The garage of the main menu through its buttons: stepping through the cars, choosing one,
// buying the shop's car with stars, and the car the world scene then spawns.
#include "garage/CarSelect.h"
#include "garage/ShopManager.h"
#include "platform/ads/AdService.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "shell/VariabelManager.h"
#include "tests/support/game/GameFixture.h"
#include <fstream>
#include <iterator>

using namespace platform;

namespace {

struct Garage : testsupport::GameFixture {
    void Open(int frames = 150) {
        LoadScene("MenuAwal");
        Frames(frames);  // the shop reads the wallet after two seconds
    }
    CarSelect& cs() { return *CarSelect::instan; }
    int Shown() {
        int shown = -1;
        for (size_t i = 0; i < cs().mobils.size(); ++i)
            if (cs().mobils[i]->activeSelf()) shown = shown == -1 ? (int)i : -2;
        return shown;
    }
    bool Active(const std::string& path) { return Find(path)->activeInHierarchy(); }
    // Balance and bought flag as the save file holds them.
    std::pair<int, int> SaveFile() {
        std::ifstream f(dir.path() / "jumlahDiamond.sav", std::ios::binary);
        std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), {});
        if (b.size() != 168) return {-1, -1};
        auto i32 = [&](size_t o) { return (int)(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | (unsigned)b[o + 3] << 24); };
        return {i32(155), i32(163)};
    }
    const std::string home = "Canvas/PanelMenuAwal/";
};

}  // namespace

TEST_F(Garage, SteppingWrapsAroundBothWays) {
    engine->prefs().SetInt("PilihMobil", 2);
    Open(2);
    const int n = (int)cs().mobils.size();
    ASSERT_EQ(n, 5);
    EXPECT_EQ(Shown(), 2);
    struct Step {
        int by, shows;
    };
    for (auto s : {Step{1, 3}, Step{1, 4}, Step{1, 0}, Step{-1, 4}, Step{-1, 3}}) {
        Run("press CarSelect.GantiMobil " + std::to_string(s.by));
        EXPECT_EQ(Shown(), s.shows) << s.by;
        EXPECT_EQ(cs().carIndex, s.shows);
    }
    // A step of more than one past an end still lands on an end.
    cs().GantiMobil(7);
    EXPECT_EQ(cs().carIndex, 0);
    cs().GantiMobil(-9);
    EXPECT_EQ(cs().carIndex, n - 1);
    // Hidden models stand on the ground.
    for (int i = 0; i < n - 1; ++i) EXPECT_FLOAT_EQ(cs().mobils[i]->transform().position().y, 0);
}

TEST_F(Garage, UsingACarStoresItAndAsksForOneAdvertPerVisit) {
    Open();
    Run("press CarSelect.GantiMobil 1\npress CarSelect.GunakanMobil");
    EXPECT_EQ(engine->prefs().GetInt("PilihMobil"), 1);
    EXPECT_TRUE(Active(home + "CentangGunakan"));
    EXPECT_EQ(LogCount("Loading Tes"), 1u);
    Frames(60 * 3);
    Run("press CarSelect.GantiMobil 1\npress CarSelect.GunakanMobil");
    EXPECT_EQ(engine->prefs().GetInt("PilihMobil"), 2);
    EXPECT_EQ(LogCount("Loading Tes"), 1u);
    // Delayed calls are not merged: the first use's call hides the mark five seconds after it.
    Frames(60 * 2 + 10);
    EXPECT_FALSE(Active(home + "CentangGunakan"));

    // The next visit may ask again.
    Open();
    Run("press CarSelect.GunakanMobil");
    EXPECT_EQ(LogCount("Loading Tes"), 2u);
}

TEST_F(Garage, TheShopCarCannotBeUsedBeforeItIsBought) {
    Open(30);
    // Before the shop has read the wallet its badges stay as the scene built them.
    Run("press CarSelect.GantiMobil -1");  // car 4
    Frames(1);
    EXPECT_FALSE(Active(home + "ButtonGunakan"));
    EXPECT_TRUE(Active(home + "PanelToko/ImgHargaMobilNo4"));
    EXPECT_FALSE(Active(home + "PanelToko/ButtonGunakanMobil4"));
    std::string out;
    EXPECT_EQ(Try("press CarSelect.GunakanMobil", &out), app::Console::Status::Failed);
    Frames(120);
    EXPECT_TRUE(Active(home + "PanelToko/ImgHargaMobilNo4"));
    Run("press CarSelect.GantiMobil 1");
    Frames(1);
    EXPECT_TRUE(Active(home + "ButtonGunakan"));
    EXPECT_FALSE(Active(home + "PanelToko"));
}

TEST_F(Garage, BuyingTakesExactlyTheStarsItCosts) {
    struct Case {
        int stars;
        bool bought;
        int left;
    };
    for (auto c : {Case{99, false, 99}, Case{100, true, 0}, Case{250, true, 150}}) {
        SCOPED_TRACE(c.stars);
        std::filesystem::remove(dir.path() / "jumlahDiamond.sav");
        StartEngine();
        engine->prefs().SetInt("PilihMobil", 0);
        Open();
        VariabelManager::instan->bintang = c.stars;
        VariabelManager::instan->TerbeliCarNo4 = 0;
        Run("press CarSelect.GantiMobil -1");
        Frames(1);
        Run("press ShopManager.BeliCar4");
        EXPECT_EQ(VariabelManager::instan->bintang, c.left);
        EXPECT_EQ(VariabelManager::instan->TerbeliCarNo4, c.bought ? 1 : 0);
        EXPECT_EQ(Active(home + "WarningBintangKurang"), !c.bought);
        EXPECT_EQ(Active(home + "PanelToko/ImgHargaMobilNo4"), !c.bought);
        EXPECT_EQ(Active(home + "PanelToko/ButtonGunakanMobil4"), c.bought);
        if (c.bought) {
            // Written at once, before any frame.
            EXPECT_EQ(SaveFile(), std::make_pair(c.left, 1));
            EXPECT_EQ(Find("Canvas/PanelBintang/TextBintang")->GetComponent<Text>()->text, std::to_string(c.left));
            Run("press CarSelect.GunakanMobil");
            EXPECT_EQ(engine->prefs().GetInt("PilihMobil"), 4);
        } else {
            Frames(60 * 5 + 5);
            EXPECT_FALSE(Active(home + "WarningBintangKurang"));
        }
    }
    // Bought stays bought at the next start.
    StartEngine();
    Open();
    EXPECT_EQ(Shown(), 4);
    EXPECT_TRUE(Active(home + "PanelToko/ButtonGunakanMobil4"));
}

TEST_F(Garage, TheWorldSpawnsTheChosenCar) {
    Open();
    Run("press CarSelect.GantiMobil 1\npress CarSelect.GantiMobil 1\npress CarSelect.GunakanMobil");
    EnterWorldOffline();
    Frames(2);
    auto* car = Find("#PlayerMain");
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->name(), "MobilPatroliBiru");
}
