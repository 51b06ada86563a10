// The menu, the loading screen and the scene flow between them, played through the scenes'
// own buttons and keys.
#include "ads/AdManager.h"
#include "platform/ads/AdService.h"
#include "platform/core/Statics.h"
#include "platform/ui/UI.h"
#include "shell/DDOL.h"
#include "tests/support/game/GameFixture.h"

using namespace platform;

namespace {

struct ShellFlow : testsupport::GameFixture {
    // Both values are stored before the scene loads, so they are in place from the loading
    // screen's first frame.
    void OpenLoading(const std::string& loading, const std::string& map) {
        engine->prefs().SetString("Loading", loading);
        engine->prefs().SetString("PilihMap", map);
        LoadScene("MenuLoading");
    }
    std::string Bar() { return Find("Canvas/LoadingBar")->GetComponent<Text>()->text; }
};

}  // namespace

TEST_F(ShellFlow, LoadingBarCountsToHundredAndOpensTheCity) {
    OpenLoading("Game", "kota");
    // After frame i the bar must read i percent, from "1%" to "99%", with the scene unchanged. The
    // asserts end the test at the first wrong frame instead of reporting every later one.
    for (int i = 1; i <= 99; ++i) {
        Frames(1);
        ASSERT_EQ(Bar(), std::to_string(i) + "%");
        ASSERT_EQ(engine->activeSceneName(), "MenuLoading");
    }
    Frames(1);  // shows 100% and asks for the city in the same frame
    EXPECT_EQ(engine->activeSceneName(), "Kota 2");
    EXPECT_TRUE(LogHas("Loading100"));
}

// Covers an unknown Loading value as well as a good one with a map that is missing or unknown. The
// bar runs on past 100, and as all cases share one engine, reading "130%" each time also shows
// that every load starts the count again.
TEST_F(ShellFlow, StoredValuesThatMatchNothingKeepTheLoadingScreen) {
    struct Case {
        const char* loading;
        const char* map;
    } cases[] = {{"", ""}, {"Other", "desa"}, {"Game", ""}, {"Game", "laut"}};
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.loading) + "/" + c.map);
        OpenLoading(c.loading, c.map);
        Frames(130);
        EXPECT_EQ(engine->activeSceneName(), "MenuLoading");
        EXPECT_EQ(Bar(), "130%");
    }
}

// A map that would open a city is stored too, yet Loading alone sends the player back to the menu.
TEST_F(ShellFlow, MenuAwalLoadingReturnsToTheMenu) {
    OpenLoading("MenuAwal", "desa");
    Frames(100);
    EXPECT_EQ(engine->activeSceneName(), "MenuAwal");
}

TEST_F(ShellFlow, AdvertIsAskedOnceOnTheFiftiethFrameOfEachVisit) {
    LoadScene("MenuAwal");  // the ad manager comes with the menu and survives
    Frames(2);
    ASSERT_TRUE(AdManager::instance);
    for (int visit = 1; visit <= 2; ++visit) {
        SCOPED_TRACE(visit);
        // These values open no scene, so the loading screen stays up for all 110 frames of the
        // visit.
        OpenLoading("", "");
        // The log carries over from the first visit, so the count is compared with this starting
        // value and not with zero.
        size_t before = LogCount("Loading Tes");
        Frames(49);
        EXPECT_EQ(LogCount("Loading Tes"), before);
        Frames(1);
        EXPECT_EQ(LogCount("Loading Tes"), before + 1);
        // Goes on to frame 110, past the point where the bar reaches 100, to show that the request
        // is not repeated.
        Frames(60);
        EXPECT_EQ(LogCount("Loading Tes"), before + 1);
    }
}

TEST_F(ShellFlow, WithoutAnAdManagerTheLoadingScreenAsksNothing) {
    OpenLoading("", "");
    // Removed before the first frame, so the manager is already gone when the fiftieth frame would
    // ask it.
    engine->Destroy(Find("@AdManager"));
    Frames(60);
    EXPECT_FALSE(AdManager::instance);
    EXPECT_FALSE(LogHas("Loading Tes"));
}

TEST_F(ShellFlow, DdolInTheMenuGoesAndElsewhereSurvives) {
    LoadScene("MenuAwal");
    // A handle tests false once its object is destroyed, which a raw pointer kept across the scene
    // change could not show.
    Handle<GameObject> menuDdol(Find("@DDOL"));
    ASSERT_TRUE(menuDdol);
    engine->LoadScene("MenuLoading");
    Frames(1);
    EXPECT_FALSE(menuDdol);

    // A scene made up for this test, holding one object with DDOL, stands in for any scene other
    // than the menu.
    engine->RegisterScene("Gudang", 9, [](Engine& e) { e.CreateObject("Carried")->AddComponent<DDOL>(); });
    engine->LoadScene("Gudang");  // DDOL marks itself once a scene other than the menu has loaded
    Frames(1);
    Handle<GameObject> carried(Find("Carried"));
    ASSERT_TRUE(carried);
    engine->LoadScene("MenuLoading");
    Frames(1);
    EXPECT_TRUE(carried);
}

TEST_F(ShellFlow, FullScreenButtonLeavesFullScreen) {
    LoadScene("MenuAwal");
    // Switched on first, so that the final false can only come from the button.
    engine->quality().SetFullScreen(true);
    Run("press FullscrenManager.TombolFullScreen");
    EXPECT_FALSE(engine->quality().settings().fullScreen);
}

TEST_F(ShellFlow, EscapeQuitsFromTheLoadingScreen) {
    OpenLoading("", "");
    // One frame runs before the key, so the loading screen is already live when Escape arrives.
    Frames(1);
    Run("key Escape\nframes 1");
    EXPECT_TRUE(engine->quitRequested());
}
