// What the player is told when the game cannot do something quietly: a settings store reset
// at start, a start whose choices cannot be stored, a map that would not load.
#include "platform/core/Paths.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "platform/ui/UI.h"
#include "tests/support/game/GameFixture.h"
#include <sqlite3.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace platform;
namespace fs = std::filesystem;

namespace {

struct PlayerNotice : testsupport::GameFixture {
    void OpenMenu() {
        LoadScene("MenuAwal");
        Frames(1);
        Net::SetNickName("Budi");
    }
    bool NoticeShown() { return Find("Canvas/Notice/PanelNotice")->activeInHierarchy(); }
    std::string NoticeText() { return Find("Canvas/Notice/PanelNotice/Text")->GetComponent<Text>()->text; }
    void CloseNotice() { Run("press NoticePanel.OnClick_TutupNotice"); }
};

}  // namespace

TEST_F(PlayerNotice, DamagedSettingsStoreIsToldOnceInTheMenu) {
    console.reset();
    engine.reset();
    {
        std::ofstream out(dir.path() / "prefs.sqlite3", std::ios::binary);
        out << std::string(3000, '\x5c');
    }
    StartEngine();
    OpenMenu();
    ASSERT_TRUE(NoticeShown());
    EXPECT_NE(NoticeText().find("The settings were damaged and have been reset"), std::string::npos) << NoticeText();
    EXPECT_NE(NoticeText().find("prefs.sqlite3.damaged-"), std::string::npos) << NoticeText();
    CloseNotice();
    EXPECT_FALSE(NoticeShown());
    // Said once: neither the next visit to the menu nor the next start says it again.
    OpenMenu();
    EXPECT_FALSE(NoticeShown());
    StartEngine();
    OpenMenu();
    EXPECT_FALSE(NoticeShown());
}

// Another writer holds the store while the player taps a start: the choices cannot be stored,
// so the player stays in the menu, in no room, and is told; once the store is free the same
// tap starts the game.
TEST_F(PlayerNotice, StartWhoseChoicesCannotBeStoredLeavesTheMenuAsItWas) {
    OpenMenu();
    Run("press PilihMode.OnClick_Start\npress PilihMode.OnClick_PilihMap");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "prefs.sqlite3").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    Run("press PilihMode.OnCLick_PilihModeFree");
    Frames(2);
    EXPECT_EQ(engine->activeSceneName(), "MenuAwal");
    EXPECT_FALSE(Net::InRoom());
    EXPECT_FALSE(Net::OfflineMode());
    EXPECT_FALSE(engine->prefs().HasKey("Loading"));
    EXPECT_FALSE(engine->prefs().HasKey("Mode"));
    EXPECT_TRUE(Find("Canvas/PanelPilihMap")->activeSelf());
    ASSERT_TRUE(NoticeShown());
    EXPECT_EQ(NoticeText(), "The game could not start: your choices could not be stored. Try again.");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    CloseNotice();
    Run("press PilihMode.OnCLick_PilihModeFree");
    EXPECT_EQ(engine->prefs().GetString("Mode"), "ModeFree");
    EXPECT_TRUE(Net::InRoom());
    Frames(1);
    EXPECT_EQ(engine->activeSceneName(), "MenuLoading");
}

namespace {

struct BrokenMap {
    const char* name;
    void (*breakIt)(const fs::path& file);
};

// The packed resources copied, with the city map broken.
struct BrokenCity : PlayerNotice, ::testing::WithParamInterface<BrokenMap> {
    testsupport::TempDir assets;
    void SetUp() override {
        fs::copy(AssetsDir(), assets.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        GetParam().breakIt(assets.path() / "maps/kota2.json");
        setenv("PATROLI_ASSETS_DIR", assets.str().c_str(), 1);
        PlayerNotice::SetUp();
    }
    void TearDown() override {
        PlayerNotice::TearDown();
        unsetenv("PATROLI_ASSETS_DIR");
    }
};

}  // namespace

TEST_P(BrokenCity, StaysInTheMenuAndNamesTheMap) {
    OpenMenu();
    EXPECT_FALSE(NoticeShown());

    // Free roaming in the city: no room, nothing stored, the player told which map.
    Run("press PilihMode.OnClick_Start\npress PilihMode.OnClick_PilihMap\npress PilihMode.OnCLick_PilihModeFreeKota");
    Frames(2);
    EXPECT_EQ(engine->activeSceneName(), "MenuAwal");
    EXPECT_FALSE(Net::InRoom());
    EXPECT_FALSE(engine->prefs().HasKey("Mode"));
    ASSERT_TRUE(NoticeShown());
    EXPECT_EQ(NoticeText(), "This map is damaged and cannot be loaded: Kota 2");
    CloseNotice();

    // The city patrol map: the route panel, which would be empty, stays shut.
    Run("press PilihMode.OnClick_ClosePilihMap\npress PilihMode.OnClick_PilihModePatroli\npress PilihMode.OnClick_PilihModePatroliKota");
    Frames(1);
    EXPECT_TRUE(Find("Canvas/PanelPilihMapPatroli")->activeSelf());
    EXPECT_FALSE(Find("Canvas/PanelJalurKota")->activeSelf());
    ASSERT_TRUE(NoticeShown());
    CloseNotice();

    // Stored choices from an earlier run lead the loading screen to the broken map: the world
    // is refused, and the menu comes back with the notice instead of a world without ground.
    Run("pref set Loading text Game\npref set PilihMap text kota");
    LoadScene("MenuLoading");
    Frames(102);
    EXPECT_EQ(engine->activeSceneName(), "MenuAwal");
    ASSERT_TRUE(NoticeShown());
    EXPECT_EQ(NoticeText(), "This map is damaged and cannot be loaded: Kota 2");
    CloseNotice();

    // The village is whole and still starts.
    Run("press PilihMode.OnClick_Start\npress PilihMode.OnClick_PilihMap\npress PilihMode.OnCLick_PilihModeFree");
    EXPECT_TRUE(Net::InRoom());
    Frames(101);
    EXPECT_EQ(engine->activeSceneName(), "Kota 1");
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenCity,
                         ::testing::Values(BrokenMap{"Missing", [](const fs::path& f) { fs::remove(f); }},
                                           BrokenMap{"CutShort",
                                                     [](const fs::path& f) {
                                                         auto n = fs::file_size(f);
                                                         fs::resize_file(f, n / 3);
                                                     }}),
                         [](const auto& info) { return std::string(info.param.name); });
