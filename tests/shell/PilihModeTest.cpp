// Mode selection: every panel handler and every single-player start, through the menu's
// buttons.
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "platform/render/Components.h"
#include "tests/support/game/GameFixture.h"

using namespace platform;

namespace {

// State() reads these paths in order, so the position of a path here is the position of its digit
// in every expected string: "0000010" means only the sixth, PanelJalurKota, is shown. Moving or
// adding an entry means rewriting the state strings of this file.
const char* kPanels[] = {"Canvas/PanelMenuAwal", "Canvas/PanelMode",    "Canvas/PanelPilihMap", "Canvas/PanelPilihMapPatroli",
                         "Canvas/PanelJalur",    "Canvas/PanelJalurKota", "Canvas/PanelCredit"};

// The base SetUp must run first, since LoadScene works on the engine it builds. The one frame lets
// the menu settle before a test reads it.
struct PilihModeFlow : testsupport::GameFixture {
    void SetUp() override {
        GameFixture::SetUp();
        LoadScene("MenuAwal");
        Frames(1);
    }
    // "1" shown, "0" hidden, per panel of kPanels, then the blur.
    std::string State() {
        std::string s;
        for (auto* p : kPanels) s += Find(p)->activeSelf() ? '1' : '0';
        auto* blur = Find("#MainCamera")->GetComponent<BlurEffect>();
        return s + (blur->enabled() ? " blur" : " clear");
    }
};

}  // namespace

TEST_F(PilihModeFlow, StartHidesCreditAndRoutePanelsAndClearsBlur) {
    EXPECT_EQ(State(), "1000000 clear");
}

// All steps run on one engine without a reset, so each expected state also depends on the presses
// before it. OnClick_PilihModePatroli is pressed again after each closed route panel because
// closing leads back to the mode panel.
TEST_F(PilihModeFlow, PanelHandlersFollowTheirTable) {
    struct Step {
        const char* press;
        const char* state;  // home mode free patrolmap village city credit, blur
    } steps[] = {
        {"OnClick_Start", "0100000 blur"},
        {"OnClick_PilihMap", "0010000 blur"},
        {"OnClick_ClosePilihMap", "0100000 blur"},
        {"OnClick_PilihModePatroli", "0001000 blur"},
        {"OnClick_PilihModePatroliDesa", "0000100 blur"},
        {"OnCLick_ClosePanelJalur", "0100000 blur"},  // back to the mode panel, not the patrol map
        {"OnClick_PilihModePatroli", "0001000 blur"},
        {"OnClick_PilihModePatroliKota", "0000010 blur"},
        {"OnCLick_ClosePanelJalur", "0100000 blur"},
        {"OnClick_PilihModePatroli", "0001000 blur"},
        {"OnClick_CloseStart", "1000000 clear"},
        {"OnClick_OpenPanelCredit", "1000001 blur"},
        {"OnClick_ClosePanelCredit", "1000000 clear"},
    };
    // The trace names the pressed handler, as a failed comparison alone would show only two digit
    // strings.
    for (auto& s : steps) {
        SCOPED_TRACE(s.press);
        Run(std::string("press PilihMode.") + s.press);
        EXPECT_EQ(State(), s.state);
    }
}

// The map is stored as soon as the route panel for it opens, before any route is chosen. Loading
// is checked at the end to show that no game has been started by then.
TEST_F(PilihModeFlow, PatrolMapIsStoredWhenPicked) {
    Run("press PilihMode.OnClick_Start\npress PilihMode.OnClick_PilihModePatroli\npress PilihMode.OnClick_PilihModePatroliKota");
    EXPECT_EQ(engine->prefs().GetString("PilihMap"), "kota");
    Run("press PilihMode.OnCLick_ClosePanelJalur");
    EXPECT_EQ(engine->prefs().GetString("PilihMap"), "kota");  // leaving the routes keeps it
    EXPECT_EQ(engine->prefs().GetString("Loading"), "");
}

// Each case walks from the menu to a start button, then checks the stored choices, the room and
// finally the scene that the loading screen opens.
TEST_F(PilihModeFlow, EachStartStoresItsChoicesAndOpensItsMap) {
    struct Case {
        const char* presses;
        const char* mode;
        const char* map;
        int route;  // -1: not written
        const char* scene;
    } cases[] = {
        {"OnClick_Start\nOnClick_PilihMap\nOnCLick_PilihModeFree", "ModeFree", "desa", -1, "Kota 1"},
        {"OnClick_Start\nOnClick_PilihMap\nOnCLick_PilihModeFreeKota", "ModeFree", "kota", -1, "Kota 2"},
        {"OnClick_Start\nOnCLick_PilihModeChase", "ModeChase", "desa", -1, "Kota 1"},
        {"OnClick_Start\nOnClick_PilihModeEscort", "ModeEscort", "desa", -1, "Kota 1"},
        {"OnClick_Start\nOnClick_PilihModePatroli\nOnClick_PilihModePatroliKota\nOnClick_Jalur 2", "ModePatroli", "kota", 2, "Kota 2"},
        {"OnClick_Start\nOnClick_PilihModePatroli\nOnClick_PilihModePatroliDesa\nOnClick_Jalur 0", "ModePatroli", "desa", 0, "Kota 1"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.presses);
        // The new engine keeps the same data folder, so the two cases that write a route stand
        // after the four that expect no JalurPatroli key.
        StartEngine();
        LoadScene("MenuAwal");
        Frames(1);
        // Set before the presses because the room made by the start button is expected to carry
        // this name.
        Net::SetNickName("Budi");
        // Splits the presses at line breaks and gives each the same prefix, so "OnClick_Jalur 2"
        // runs as "press PilihMode.OnClick_Jalur 2".
        std::istringstream in(c.presses);
        std::string h;
        while (std::getline(in, h)) Run("press PilihMode." + h);
        // The text has to match what the game logs, spelling included.
        EXPECT_TRUE(LogHas("create room sucessfully send"));
        EXPECT_EQ(engine->prefs().GetString("Loading"), "Game");
        EXPECT_EQ(engine->prefs().GetString("Mode"), c.mode);
        EXPECT_EQ(engine->prefs().GetString("PilihMap"), c.map);
        // Compares two booleans: with route -1 the key must be absent, with route 0 it must exist,
        // so a stored 0 is told apart from nothing stored.
        EXPECT_EQ(engine->prefs().HasKey("JalurPatroli"), c.route >= 0);
        if (c.route >= 0) {
            EXPECT_EQ(engine->prefs().GetInt("JalurPatroli"), c.route);
        }
        EXPECT_TRUE(Net::OfflineMode());
        // Stops the test here on failure, since the lines below dereference the current room.
        ASSERT_TRUE(Net::InRoom());
        EXPECT_EQ(Net::CurrentRoom()->name(), "Budi");  // named after the player
        EXPECT_EQ(Net::CurrentRoom()->maxPlayers(), 1);
        EXPECT_FALSE(Net::CurrentRoom()->isOpen());
        EXPECT_FALSE(Net::CurrentRoom()->isVisible());
        // The start only asks for the loading screen; the change is visible after the next frame.
        Frames(1);
        EXPECT_EQ(engine->activeSceneName(), "MenuLoading");
        // The loading bar gains one percent a frame, so a hundred frames bring it to the point
        // where it opens the map.
        Frames(100);
        EXPECT_EQ(engine->activeSceneName(), c.scene);
    }
}

TEST_F(PilihModeFlow, EscapeQuitsFromAnyPanel) {
    // The empty entry gives Run no line to execute, so that round presses Escape on the untouched
    // menu.
    for (const char* open : {"", "press PilihMode.OnClick_Start", "press PilihMode.OnClick_OpenPanelCredit"}) {
        SCOPED_TRACE(open);
        // A fresh engine each round keeps a quit request from the round before from satisfying the
        // check.
        StartEngine();
        LoadScene("MenuAwal");
        Frames(1);
        Run(open);
        // The key needs a following frame in which the scene can react to it.
        Run("key Escape\nframes 1");
        EXPECT_TRUE(engine->quitRequested());
    }
}
