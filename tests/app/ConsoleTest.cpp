// The console's command table on a real game engine: rows from the game, help, and failures
// inside commands that fail the line instead of the process.
#include "ai/PathAI.h"
#include "platform/render/Components.h"
#include "platform/ui/UI.h"
#include "tests/support/game/GameFixture.h"
#include <cmath>
#include <sqlite3.h>

using namespace platform;
using app::Console;

namespace {

// Run plays lines and returns what they print; Try returns the status of a line and hands back its
// output when given a string.
struct ConsoleTable : testsupport::GameFixture {};

TEST_F(ConsoleTable, HelpPrintsEveryRowTheGameRowsIncluded) {
    // Added to this console only, unlike the rows that go through engine->commands(), so help has
    // to list both kinds.
    console->AddCommand({"wave", "wave HAND  a row of this console only", [](CommandLine&) {}});
    std::string out = Run("help");
    for (auto* c : console->Commands()) {
        SCOPED_TRACE(c->name);
        // The space after the name keeps a longer name that merely begins with it from counting.
        EXPECT_NE(out.find(c->name + " "), std::string::npos) << out;
    }
    EXPECT_NE(out.find("paths on|off"), std::string::npos) << out;  // added by the game, not the console
    EXPECT_NE(out.find("wave HAND"), std::string::npos) << out;
    EXPECT_NE(out.find("expect field PATH Class.field VALUE [TOL]"), std::string::npos) << out;
}

TEST_F(ConsoleTable, PathsCommandSwitchesTheOverlayOfThisEngine) {
    auto* group = engine->CreateObject("Jalur");
    auto* path = group->AddComponent<PathAI>();
    for (int i = 0; i < 3; ++i) engine->CreateObject("P" + std::to_string(i), group)->transform().SetPosition({i * 5.f, 0, 0});
    // The lines are counted after a frame has run, because the switch itself only changes a flag
    // that the path component acts on.
    Run("paths on\nframes 1");
    EXPECT_TRUE(engine->debug().showPaths);
    EXPECT_EQ(path->overlayLines(), 3u);
    Run("paths off\nframes 1");
    EXPECT_EQ(path->overlayLines(), 0u);
    std::string out;
    EXPECT_EQ(Try("paths maybe", &out), Console::Status::Failed);
    EXPECT_NE(out.find("expected paths on|off"), std::string::npos) << out;
}

TEST_F(ConsoleTable, FailuresInsideCommandsFailTheLineAndTheScriptGoesOnBeingUsable) {
    engine->commands().Add("boom", "boom  throws", [](CommandLine&) { throw std::runtime_error("the handler broke"); });
    // An int carries no message, so the console can only report an unknown exception. Without a
    // handler for such types the throw would end the process.
    engine->commands().Add("odd", "odd  throws something that is no exception", [](CommandLine&) { throw 42; });
    struct Case {
        const char* line;
        const char* says;
    } cases[] = {
        {"boom", "error: the handler broke"},
        {"odd", "error: unknown exception"},
        {"frames -1", "expected a count"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string out;
        EXPECT_EQ(Try(c.line, &out), Console::Status::Failed);
        EXPECT_NE(out.find(std::string("FAILED: ") + c.line), std::string::npos) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    // The same console takes a valid line after three failures in a row.
    EXPECT_EQ(Try("frames 1"), Console::Status::Ok);
}

TEST_F(ConsoleTable, PreferencesWriteThatFailsFailsTheLine) {
    // Another connection holds the write lock past the store's wait.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(engine->prefs().file().c_str(), &other), SQLITE_OK);
    // EXCLUSIVE takes the lock at once instead of at the first write, so the store is blocked
    // before the command runs.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::string out;
    EXPECT_EQ(Try("pref set Koin int 5", &out), Console::Status::Failed);
    EXPECT_NE(out.find("preferences write failed"), std::string::npos) << out;
    // Must come before the second try, which would otherwise wait and fail in the same way.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(Try("pref set Koin int 5"), Console::Status::Ok);
    EXPECT_EQ(engine->prefs().GetInt("Koin"), 5);
}

TEST_F(ConsoleTable, ExpectFieldRefusesToleranceThatIsNoFiniteNumber) {
    auto* g = engine->CreateObject("Jalur");
    g->AddComponent<PathAI>();
    EXPECT_EQ(Try("expect field Jalur PathAI.enabled true 0.5"), Console::Status::Ok);
    // An infinite tolerance would let any finite value pass, and every comparison with nan is
    // false, so either could make a check meaningless.
    for (const char* tol : {"nan", "inf", "-inf", "-1", "lots"}) {
        SCOPED_TRACE(tol);
        std::string out;
        EXPECT_EQ(Try(std::string("expect field Jalur PathAI.rayColor (0,0,0,0) ") + tol, &out), Console::Status::Failed);
        // Asks for the tolerance by name, so that a failure caused by a differing colour does not
        // count.
        EXPECT_NE(out.find(std::string("bad tolerance ") + tol), std::string::npos) << out;
    }
}

TEST_F(ConsoleTable, InspectShowsEveryKindOfField) {
    auto* g = engine->CreateObject("Kamera");
    g->AddComponent<Camera>()->viewport = {0, 0, 0.5f, 1};
    // A callable has no value to print, so inspect says only that it is set.
    g->AddComponent<Button>()->onClick = [] {};
    g->AddComponent<RectTransform>();
    std::string out = Run("inspect Kamera");
    // Each line is looked for with its line break, so a value that merely begins with the expected
    // digits, such as 0.35 for 0.3, does not match.
    for (const char* line : {"Camera.nearClip = 0.3", "Camera.viewport = (0, 0, 0.5, 1)", "Camera.cullingMask = -1",
                             "Camera.clearColor = (0.53, 0.75, 0.95, 1)", "Button.onClick = set",
                             "RectTransform.pivot = (0.5, 0.5, 0)"})
        EXPECT_NE(out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << out;
    // Written without the spaces that inspect prints: the value is compared as numbers, not as
    // text.
    EXPECT_EQ(Try("expect field Kamera Camera.viewport (0,0,0.5,1)"), Console::Status::Ok);
}

}  // namespace
