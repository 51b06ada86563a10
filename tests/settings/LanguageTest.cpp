// The language tables: the file rules, the stored choice, and both packed files against every
// text object of every scene.
#include "platform/core/Paths.h"
#include "platform/core/Statics.h"
#include "platform/input/TouchControls.h"
#include "platform/net/Network.h"
#include "platform/ui/UI.h"
#include "settings/GantiBahasa.h"
#include "settings/GantiBahasaKontrol.h"
#include "settings/TextManager.h"
#include "tests/support/game/GameFixture.h"
#include <map>
#include <set>

using namespace platform;

namespace {

// The manager keeps its instance, table and current language in statics, so tests can read the
// outcome of a load without holding the manager.
struct Language : testsupport::GameFixture {
    TextManager* Manager() {
        // An instance that already exists is reused together with whatever table it has loaded;
        // only a missing one is built.
        if (!TextManager::instan) {
            engine->BeginBuild();
            engine->CreateObject("TextManager")->AddComponent<TextManager>();
            engine->EndBuild();
        }
        return TextManager::instan.get();
    }
    // Counts from the last clearing of the log, so a caller that expects an exact number must
    // clear it first.
    size_t Warnings() const {
        size_t n = 0;
        for (auto& l : engine->log().entries()) n += l.level == LogLevel::Warning;
        return n;
    }
};

// Returns a copy, which stays as it is when a later load replaces the static table, and which
// compares as a whole with the expected map.
std::map<std::string, std::string> Table() { return {TextManager::TextTable.begin(), TextManager::TextTable.end()}; }

}  // namespace

TEST_F(Language, FileRules) {
    // `table` is the complete content expected after the load, not a part of it, so entries left
    // from the case before would fail too.
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        std::map<std::string, std::string> table;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"value keeps further equals signs", "k=a=b\n", true, {{"k", "a=b"}}, {}},
        {"spaces belong to key and value", " Key = Value \n", true, {{" key ", " Value "}}, {}},
        {"keys are lower-cased, values keep their case", "TombolMain=MAIN\n", true, {{"tombolmain", "MAIN"}}, {}},
        {"every line ending counts a line", "a=1\r\nb=2\rc=3\nbad\n", true, {{"a", "1"}, {"b", "2"}, {"c", "3"}},
         {"Format error in language file 'T' on line 4. Each line must be of format: key=value"}},
        {"an empty line is warned with its number and skipped", "a=1\n\nb=2", true, {{"a", "1"}, {"b", "2"}},
         {"Format error in language file 'T' on line 2. Each line must be of format: key=value"}},
        {"a key must have a character", "=x\nok=1\n", true, {{"ok", "1"}},
         {"Format error in language file 'T' on line 1. Each line must be of format: key=value"}},
        {"an empty value is a value", "kosong=\n", true, {{"kosong", ""}}, {}},
        {"duplicates differ only in case; the load stops there", "Judul=A\nx=1\nJUDUL=B\ny=2\n", false,
         {{"judul", "A"}, {"x", "1"}}, {"Duplicate key 'JUDUL' in language file 'T' detected."}},
    };
    auto* tm = Manager();
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Manager() and the earlier cases may have logged warnings that would upset the count.
        engine->log().Clear();
        EXPECT_EQ(tm->LoadLanguage({"T", c.text}), c.ok);
        EXPECT_EQ(Table(), c.table);
        // The count catches extra warnings, which looking for the expected texts alone would miss.
        EXPECT_EQ(Warnings(), c.warnings.size());
        for (auto& w : c.warnings) EXPECT_TRUE(LogHas(w)) << w;
    }
}

TEST_F(Language, StoredChoiceAndFailedLoads) {
    // No stored choice: English.
    auto* tm = Manager();
    // The pointer is dereferenced next, so a null one has to end the test here.
    ASSERT_TRUE(TextManager::language);
    EXPECT_EQ(TextManager::language->name, "English");
    // Kept to show below that the same key gives another text once the language changes.
    std::string english = tm->GetText("TextButtonStart");
    EXPECT_FALSE(english.empty());

    ASSERT_TRUE(tm->SetDefaultLanguage(1));
    EXPECT_EQ(TextManager::language->name, "Indonesia");
    EXPECT_NE(tm->GetText("textbuttonstart"), english);  // keys in any case
    // An unknown key yields an empty text, not the key itself.
    EXPECT_EQ(tm->GetText("no such key"), "");

    // A missing file changes nothing.
    EXPECT_FALSE(tm->SetLanguage("Klingon"));
    EXPECT_TRUE(LogHas("No valid asset file."));
    EXPECT_EQ(TextManager::language->name, "Indonesia");
    // The name alone would not show it if the failed load had emptied the table, so a text is
    // looked up as well.
    EXPECT_NE(tm->GetText("TextButtonStart"), "");

    // A stored 1 picks Indonesian at the next start; any other value English.
    for (auto [stored, want] : {std::pair{1, "Indonesia"}, {0, "English"}, {7, "English"}}) {
        // Stored before the scene is loaded, since the load is what applies the choice. The 7
        // stands for a number that matches no language and falls back to English.
        engine->prefs().SetInt("other_language_value", stored);
        LoadScene("MenuLoading");
        EXPECT_EQ(TextManager::language->name, want) << stored;
    }
}

TEST_F(Language, TextObjectNamesDifferingInCaseGetTheirText) {
    Manager()->LoadLanguage({"T", "judulbesar=Halo\n"});
    engine->BeginBuild();
    auto* g = engine->CreateObject("JudulBesar");
    // A text that is not in the table, so an object left untouched cannot pass for a translated
    // one.
    g->AddComponent<Text>()->text = "builder";
    g->AddComponent<GantiBahasa>();
    engine->EndBuild();
    // The component needs a frame to run before its effect can be read.
    Frames(1);
    EXPECT_EQ(g->GetComponent<Text>()->text, "Halo");
}

// Every translated text object of every scene has its key in both files, and one key never
// stands for two different texts.
TEST_F(Language, BothFilesCoverEveryScene) {
    // Index 0 is English and 1 Indonesian, as in the messages below.
    std::map<std::string, std::string> files[2];
    for (int i = 0; i < 2; ++i) {
        std::string text;
        ASSERT_TRUE(LoadTextResource(i ? "Language/Indonesia" : "Language/English", text));
        auto* tm = Manager();
        ASSERT_TRUE(tm->LoadLanguage({"check", text})) << "file " << i;
        // Copied now, because the next load replaces the static table, and the scenes visited
        // below must be checked against both files.
        files[i] = Table();
    }
    std::map<std::string, std::pair<std::string, std::string>> seen;  // key: builder text, where
    std::vector<std::string> problems;
    // The scene count is not known here; the first index without a name ends the walk.
    for (int index = 0;; ++index) {
        std::string scene = engine->SceneNameByIndex(index);
        if (scene.empty()) break;
        LoadScene(scene);
        // These components use a fixed list of keys rather than their object's name, so a missing
        // key is reported for each object that needs it.
        for (auto* k : engine->FindObjectsOfType<GantiBahasaKontrol>(true))
            for (const char* key : GantiBahasaKontrol::kKeys)
                for (int i = 0; i < 2; ++i)
                    if (!files[i].count(LowerKey(key)))
                        problems.push_back(std::string(i ? "Indonesia" : "English") + " lacks " + key + "  (" + scene + ": " +
                                           k->gameObject().Path() + ")");
        for (auto* gb : engine->FindObjectsOfType<GantiBahasa>(true)) {
            std::string key = LowerKey(gb->gameObject().name());
            std::string where = scene + ": " + gb->gameObject().Path();
            auto* t = gb->GetComponent<Text>();
            // An object without a Text is treated as having an empty one, and so clashes with a
            // filled text under the same key.
            std::string text = t ? t->text : "";
            for (int i = 0; i < 2; ++i)
                if (!files[i].count(key))
                    problems.push_back(std::string(i ? "Indonesia" : "English") + " lacks " + gb->gameObject().name() + "=" + text +
                                       "  (" + where + ")");
            // emplace keeps the first entry, so each later object is compared with the first one
            // seen. "A" twice under one key is fine; "A" and then "B" is reported with both
            // places.
            auto [it, fresh] = seen.emplace(key, std::pair{text, where});
            if (!fresh && it->second.first != text)
                problems.push_back("one key, two texts: " + where + " \"" + text + "\" and " + it->second.second + " \"" +
                                   it->second.first + "\"");
        }
    }
    // If the scenes held no translated objects, there would be no problems to report and the test
    // would pass without checking anything.
    EXPECT_GT(seen.size(), 20u);
    // Reported together at the end, so one run lists every gap instead of stopping at the first.
    for (auto& p : problems) ADD_FAILURE() << p;
}

TEST_F(Language, TheDrivingControlsSpeakTheChosenLanguage) {
    for (auto [stored, brake] : {std::pair{0, "BRAKE"}, {1, "REM"}}) {
        // Set before entering the world, so the driving controls come up under the chosen
        // language.
        engine->prefs().SetInt("other_language_value", stored);
        EnterWorldOffline();
        Frames(1);
        auto* panel = Find("Canvas/TouchControls")->GetComponent<TouchControlsPanel>();
        EXPECT_EQ(panel->labelBrake, brake);
        // Leaves the room and then the connection, so the second round enters the world from the
        // start with the other language.
        Net::LeaveRoom();
        Net::Disconnect();
    }
}
