// The real executable, headless, playing console scripts in a temporary data folder.
#include "tests/support/RunPatroli.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

namespace {

using testsupport::RunPatroli;
using testsupport::RunResult;

// Each test has its own folder, but the runs inside one test share its data folder, so what one
// run stores the next can read.
struct HeadlessRun : ::testing::Test {
    testsupport::TempDir dir;
    std::string Script(const std::string& body) {
        std::string path = (dir.path() / "script.txt").string();
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before the program starts. A second script in the same test replaces the first.
        std::ofstream(path) << body;
        return path;
    }
    RunResult Play(const std::string& body) {
        return RunPatroli("--headless --seed 3 --data-dir " + (dir.path() / "data").string() + " --script " + Script(body));
    }
};

}  // namespace

TEST_F(HeadlessRun, DemoScriptPlaysFromMenuToVillage) {
    // Without a script option the program plays its built-in demo.
    auto r = RunPatroli("--headless --data-dir " + (dir.path() / "data").string());
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("scene MenuLoading"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("scene Kota 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("We are Instantiating LocalPlayer from Kota 1"), std::string::npos);
}

TEST_F(HeadlessRun, PatrolStartOnTheCityStoresItsChoicesAndDrives) {
    // The frame counts pin down the loading time: after 1 + 50 + 49 = 100 frames the loading scene
    // is still up, and the next frame brings the city. The last number of a field check is its
    // tolerance, so a speed of 5 with 1 accepts 4 to 6. The drive force is zero until Q is
    // pressed, and placing the car elsewhere must also take away its speed.
    auto r = Play(R"(# patrol, city map, route 2
press PilihMode.OnClick_Start
press PilihMode.OnClick_PilihModePatroli
press PilihMode.OnClick_PilihModePatroliKota
expect pref PilihMap kota
press PilihMode.OnClick_Jalur 2
expect pref Loading Game
expect pref Mode ModePatroli
expect pref JalurPatroli 2
expect log "create room sucessfully send"
frames 1
expect scene MenuLoading
frames 50
expect log "Loading Tes"
frames 49
expect scene MenuLoading
frames 1
expect scene Kota 2
seconds 1.5
expect field #PlayerMain VehicleController.maxDriveForce 0
key Q
axis Vertical 1
seconds 4
expect field #PlayerMain VehicleController.speed 5 1
expect field @CheckGear CheckGear.index 1
place #PlayerMain 6693.08 11 3155.93 90
frames 2
expect field #PlayerMain VehicleController.speed 0 0.5
)");
    EXPECT_EQ(r.code, 0) << r.out;
}

TEST_F(HeadlessRun, FailedExpectationExitsOneAndSaysWhy) {
    // In the blur row the first check has to hold and the second to fail: the expected text says
    // the value was found false, which becomes so only after the frame.
    struct Case {
        const char* script;
        const char* says;
    } cases[] = {
        {"expect scene Kota 2\n", "expected scene Kota 2, found MenuAwal"},
        {"press PilihMode.OnClick_Nothing\n", "expected one active button bound to PilihMode.OnClick_Nothing, found 0"},
        {"inspect Canvas/NoSuchPanel\n", "no object at Canvas/NoSuchPanel"},
        {"expect text Canvas/PanelMenuAwal/Title \"POLISI\"\n", "expected text \"POLISI\", found \"PATROLI\""},
        {"expect field #MainCamera BlurEffect.enabled true\nframes 1\nexpect field #MainCamera BlurEffect.enabled true\n",
         "expected BlurEffect.enabled = true, found false"},
        {"blorp\n", "unknown command blorp"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto r = Play(c.script);
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

TEST_F(HeadlessRun, ScriptThatCannotBeReadIsAnError) {
    const std::string data = " --headless --data-dir " + (dir.path() / "data").string();
    struct Case {
        std::string script;
        const char* says;
    } cases[] = {
        {dir.str(), "is a folder"},
        {(dir.path() / "missing.txt").string(), "cannot open script"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto r = RunPatroli("--script " + c.script + data);
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

TEST_F(HeadlessRun, ServerOptionNeedsHostAndPort) {
    // In turn: no port, port zero, a port above 65535 and no host. A bad option exits with 2,
    // while a failing script exits with 1.
    for (const char* bad : {"127.0.0.1", "host:0", "host:99999", ":5055"}) {
        SCOPED_TRACE(bad);
        auto r = RunPatroli(std::string("--headless --server ") + bad + " --data-dir " + (dir.path() / "data").string());
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find("expected HOST:PORT"), std::string::npos) << r.out;
    }
}

TEST_F(HeadlessRun, QuitKeyEndsTheRunWithZero) {
    // The last line could not hold, so exit code 0 shows that the rest of the script was dropped
    // once the key was pressed.
    auto r = Play("frames 2\nkey Escape\nframes 5\nexpect scene Nowhere\n");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("quit"), std::string::npos);
}

TEST_F(HeadlessRun, PreferencesWrittenByOneRunAreReadByTheNext) {
    // Two separate processes, so the values can only travel through the store on disk.
    ASSERT_EQ(Play("pref set PilihMobil int 2\npref set Mode text ModeChase\n").code, 0);
    auto r = Play("expect pref PilihMobil 2\nexpect pref Mode ModeChase\n");
    EXPECT_EQ(r.code, 0) << r.out;
}

// A store that is not a database, or a folder where the store should be, no longer stops the
// game: it starts, keeps the damage aside and tells the player.
TEST_F(HeadlessRun, DamagedSettingsStoreStartsTheGameWithANotice) {
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder" : "random bytes");
        // Clears what the first round left, including the repaired store, so the second kind of
        // damage starts from an empty folder.
        std::filesystem::remove_all(dir.path() / "data");
        std::filesystem::create_directories(dir.path() / "data");
        // The inner folder makes this one non-empty, so it cannot be removed as an empty folder
        // could.
        if (folder) std::filesystem::create_directories(dir.path() / "data/prefs.sqlite3/x");
        else std::ofstream(dir.path() / "data/prefs.sqlite3") << std::string(5000, '\x13');
        // The write goes to the new store in the same run that reported the damage. The next run
        // must find that value and show no notice.
        auto r = Play("expect active Canvas/Notice/PanelNotice\npref set Mode text ModeChase\n");
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("Preferences store was damaged"), std::string::npos) << r.out;
        r = Play("expect inactive Canvas/Notice/PanelNotice\nexpect pref Mode ModeChase\n");
        EXPECT_EQ(r.code, 0) << r.out;
    }
}

TEST_F(HeadlessRun, InspectListsPublicFields) {
    auto r = Play("inspect @LoadingManager\n");
    // A fault in one script line fails the whole run, so the successful lookups below need a run
    // of their own.
    EXPECT_EQ(r.code, 1);  // the menu has no loading screen
    r = Play("frames 1\ninspect Canvas/PanelMenuAwal\ninspect @PilihMode\n");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("tag = panelmenuawal"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PilihMode.panelmode = PanelMode"), std::string::npos) << r.out;
    // A reference to a component prints the object's name with the component's type in brackets; a
    // reference to an object prints the name alone.
    EXPECT_NE(r.out.find("PilihMode.m_blur = Main Camera (BlurEffect)"), std::string::npos) << r.out;
}
