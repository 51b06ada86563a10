// The settings panel through its own buttons: what each stores, shows and applies, and what
// the one-second restore makes of the stored choices at the next start.
#include "platform/audio/Audio.h"
#include "platform/core/Statics.h"
#include "platform/input/TouchControls.h"
#include "platform/net/Network.h"
#include "platform/net/NetworkService.h"
#include "platform/render/Components.h"
#include "settings/SettingGameManager.h"
#include "settings/TextManager.h"
#include "tests/support/game/GameFixture.h"
#include "vehicle/CheckGear.h"
#include <cstdlib>
#include <fstream>

using namespace platform;

namespace {

// Presses the settings panel's buttons in real menu and world scenes and compares three things
// after each press: the stored preferences, the quality and sound in force, and the mark or button
// left visible. A test loads a scene, lets the one-second restore pass, then presses by script.
// StartEngine within a test stands for the next start of the game, where the restore must rebuild
// the same state from the store. Quality and volume are reached through static calls, so SetUp
// puts them at known values before each test.
struct Settings : testsupport::GameFixture {
    void SetUp() override {
        GameFixture::SetUp();
        QualitySettings q;
        q.width = 1280;
        q.height = 720;
        Quality::Apply(q);
        Quality::ReportScreenSize(0, 0);
        AudioListener::SetVolume(1);
    }
    // Past the one-second restore, the panel opened as a player opens it.
    void OpenMenu(bool openPanel = true) {
        LoadScene("MenuAwal");
        // The restore falls between frame 50 and frame 70, as the first-start test shows, so 70
        // frames are enough to leave it behind. A press made earlier could be overwritten by it.
        Frames(70);
        if (openPanel) Run("press SettingGameManager.OnCLick_OpenPanelSetting");
    }
    void OpenWorld() {
        EnterWorldOffline();
        Frames(70);
        Run("press SettingGameManager.OnCLick_OpenPanelSetting");
    }
    // Looked up at each call, so a test that loads a scene or restarts the engine gets the
    // component of the scene now loaded. The result is dereferenced unchecked: a scene with this
    // object must be loaded first.
    SettingGameManager& sgm() { return *Find("@SettingGameManager")->GetComponent<SettingGameManager>(); }
    template <size_t N>
    int Shown(const SettingGameManager::Objects<N>& set) {
        // Ends as the index of the one active object, -1 when none is active and -2 when several
        // are. With the second and third active, the value goes from -1 to 1 and then to -2, so a
        // set that failed to switch its old mark off never passes as a valid index.
        int shown = -1;
        for (size_t i = 0; i < N; ++i)
            if (set[i] && set[i]->activeSelf()) shown = shown == -1 ? (int)i : -2;
        return shown;
    }
    // Gives integers as decimal text, so a stored integer 1 and a stored text "1" both read "1".
    // The "(absent)" result keeps a key that was never written apart from one holding an empty
    // text.
    std::string Pref(const std::string& k) {
        auto all = engine->prefs().All();
        auto it = all.find(k);
        if (it == all.end()) return "(absent)";
        return it->second.kind == 'i' ? std::to_string(it->second.i) : it->second.s;
    }
    const QualitySettings& Q() { return Quality::Current(); }
};

}  // namespace

TEST_F(Settings, FirstStartWritesTheDefaultsAndAppliesMedium) {
    // Both differ from the 0 that Medium sets, so the zeros checked after the restore can only
    // come from it.
    Quality::SetAntiAliasing(4);
    Quality::SetVSyncCount(1);
    LoadScene("MenuAwal");
    Frames(50);  // before the restore the engine's values stand
    EXPECT_EQ(Pref("SettingReso"), "(absent)");
    EXPECT_EQ(Q().antiAliasing, 4);
    EXPECT_EQ(Q().targetFrameRate, 60);
    Frames(20);
    EXPECT_EQ(Pref("SettingAlian"), "NonAktif");
    EXPECT_EQ(Pref("SettingReso"), "1");
    // With no size stored, the restore stores the one in force, here the 1280 x 720 from SetUp.
    EXPECT_EQ(Pref("ResoW"), "1280");
    EXPECT_EQ(Pref("ResoH"), "720");
    EXPECT_EQ(Q().masterTextureLimit, 1);
    EXPECT_FALSE(Q().anisotropicFiltering);
    EXPECT_EQ(Q().antiAliasing, 0);
    EXPECT_EQ(Q().vSyncCount, 0);
    EXPECT_EQ(Shown(sgm().centangreso), 1);
    // Sound and glare stay as the scene has them.
    EXPECT_EQ(Pref("SettingSuara"), "(absent)");
    EXPECT_EQ(Shown(sgm().buttonsuara), 0);
    EXPECT_EQ(Shown(sgm().buttonsilau), 0);
    EXPECT_FLOAT_EQ(AudioListener::volume(), 1);
    // The blur behind the menu is switched off by the restore.
    EXPECT_FALSE(sgm().m_blur->enabled());
}

TEST_F(Settings, PresetsSetResolutionAndQuality) {
    // Low is three quarters of the stored size each way: 1080 * 0.75 = 810 and 2340 * 0.75 = 1755.
    // Medium and High both keep the full size and differ in texture limit, anisotropic filtering
    // and anti-aliasing.
    struct Case {
        const char* button;
        int w, h, limit;
        bool aniso;
        int aa;
        int stored;
    };
    const Case cases[] = {
        {"OnClick_SetLow", 810, 1755, 1, false, 0, 0},
        {"OnClick_SetMedium", 1080, 2340, 1, false, 0, 1},
        {"OnClick_SetHigh", 1080, 2340, 0, true, 2, 2},
    };
    // Stored before the menu loads, so that the restore finds a size and does not store SetUp's
    // 1280 x 720 as it would on a first start.
    engine->prefs().SetInt("ResoW", 1080);
    engine->prefs().SetInt("ResoH", 2340);
    engine->prefs().SetInt("SettingReso", 1);
    OpenMenu();
    // The order matters: Medium after Low must give 1080 x 2340 again, which shows that presets
    // work from the stored size and not from the reduced one in force.
    for (auto& c : cases) {
        SCOPED_TRACE(c.button);
        Run(std::string("press SettingGameManager.") + c.button);
        EXPECT_EQ(Q().width, c.w);
        EXPECT_EQ(Q().height, c.h);
        EXPECT_EQ(Q().masterTextureLimit, c.limit);
        EXPECT_EQ(Q().anisotropicFiltering, c.aniso);
        EXPECT_EQ(Q().antiAliasing, c.aa);
        EXPECT_EQ(Q().vSyncCount, 0);
        EXPECT_FALSE(Q().fullScreen);
        EXPECT_EQ(Pref("SettingReso"), std::to_string(c.stored));
        // The marks run opposite to the stored number: Low is stored as 0 and has mark 2, High is
        // stored as 2 and has mark 0.
        EXPECT_EQ(Shown(sgm().centangreso), 2 - c.stored);
    }
    // The stored Low comes back at the next start.
    Run("press SettingGameManager.OnClick_SetLow");
    StartEngine();
    // Puts another size in force, so 810 x 1755 can only come from the restore.
    Quality::SetResolution(1280, 720, false);
    OpenMenu();
    EXPECT_EQ(Q().width, 810);
    EXPECT_EQ(Q().height, 1755);
    EXPECT_EQ(Shown(sgm().centangreso), 2);
}

TEST_F(Settings, AntiAliasingOnlyLastsWithTheHighPreset) {
    struct Case {
        int reso;
        int aa;
        int button;  // which anti-aliasing button the restore shows; -1: the scene's
    };
    // "Aktif" is stored in all three cases, so the preset alone decides: High ends with 2 samples
    // and button 0 shown, Medium and Low with none and button 1.
    for (auto c : {Case{2, 2, 0}, Case{1, 0, 1}, Case{0, 0, 1}}) {
        SCOPED_TRACE(c.reso);
        StartEngine();
        engine->prefs().SetString("SettingAlian", "Aktif");
        engine->prefs().SetInt("SettingReso", c.reso);
        engine->prefs().SetInt("ResoW", 1280);
        engine->prefs().SetInt("ResoH", 720);
        OpenMenu();
        EXPECT_EQ(Q().antiAliasing, c.aa);
        EXPECT_EQ(Shown(sgm().buttonalian), c.button);  // the scene shows "off" at first
    }
    // On after Low: 2 without changing the preset; a preset button then overrides it.
    Run("press SettingGameManager.OnClick_SetLow\npress SettingGameManager.OnClcik_AktifAlian");
    EXPECT_EQ(Q().antiAliasing, 2);
    // The preset is still Low, so by the cases above the next start would bring anti-aliasing back
    // to 0 although "Aktif" is stored.
    EXPECT_EQ(Pref("SettingReso"), "0");
    EXPECT_EQ(Pref("SettingAlian"), "Aktif");
    Run("press SettingGameManager.OnClick_SetMedium");
    EXPECT_EQ(Q().antiAliasing, 0);
    Run("press SettingGameManager.OnClcik_NonAktifAlian");
    EXPECT_EQ(Pref("SettingAlian"), "NonAktif");
    EXPECT_EQ(Shown(sgm().buttonalian), 1);
}

TEST_F(Settings, SoundAndGlareApplyAtOnceAndAfterARestart) {
    OpenMenu();
    Run("press SettingGameManager.OnCLick_NonAktifSuara\npress SettingGameManager.OnClick_NonAktifSilau");
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0);
    EXPECT_FALSE(sgm().m_bloom->enabled());
    EXPECT_EQ(Shown(sgm().buttonsuara), 1);
    EXPECT_EQ(Shown(sgm().buttonsilau), 1);

    // Undoes the mute by hand, so the 0 after the restart must come from the stored choice.
    AudioListener::SetVolume(1);
    StartEngine();
    OpenMenu();
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0);
    EXPECT_FALSE(sgm().m_bloom->enabled());
    EXPECT_EQ(Shown(sgm().buttonsuara), 1);
    Run("press SettingGameManager.OnClick_AktifSuara\npress SettingGameManager.OnClick_AktifSilau");
    EXPECT_FLOAT_EQ(AudioListener::volume(), 1);
    EXPECT_TRUE(sgm().m_bloom->enabled());
    EXPECT_EQ(Pref("SettingSuara"), "Aktif");
    EXPECT_EQ(Pref("SettingSilau"), "Aktif");
}

TEST_F(Settings, BlurAndShadowButtonsChangeNothingOnScreen) {
    OpenMenu();
    // Taken after the restore has written its defaults, so a key that appears later comes from a
    // button.
    auto before = engine->prefs().All();
    bool blurOn = sgm().m_blur->enabled(), bloomOn = sgm().m_bloom->enabled();
    QualitySettings q = Q();
    Run("press SettingGameManager.OnClick_AktifBayangan\npress SettingGameManager.OnClick_NonAktifBayangan");
    EXPECT_EQ(engine->prefs().All().size(), before.size());
    Run("press SettingGameManager.OnClick_NonAktifBlur");
    EXPECT_EQ(Pref("SettingBlur"), "NonAktif");
    EXPECT_EQ(Shown(sgm().buttonblur), 1);
    Run("press SettingGameManager.OnClick_AktifBlur");
    EXPECT_EQ(Pref("SettingBlur"), "Aktif");
    EXPECT_EQ(Shown(sgm().buttonblur), 0);
    // The blur buttons store their choice and swap their own picture, but the effect itself keeps
    // the state it had with the panel open.
    EXPECT_EQ(sgm().m_blur->enabled(), blurOn);
    EXPECT_EQ(sgm().m_bloom->enabled(), bloomOn);
    EXPECT_TRUE(Q() == q);
}

TEST_F(Settings, PanelInTheMenuBlursAndHidesTheMenu) {
    // 1 is the value the Indonesian button stores, and its mark is index 0.
    engine->prefs().SetInt("other_language_value", 1);
    OpenMenu(false);
    Run("press SettingGameManager.OnCLick_OpenPanelSetting");
    EXPECT_TRUE(Find("Canvas/PanelSetting")->activeSelf());
    EXPECT_FALSE(Find("Canvas/PanelMenuAwal")->activeSelf());
    // The restore had switched the blur off; in the menu it is on just while the panel is open.
    EXPECT_TRUE(sgm().m_blur->enabled());
    EXPECT_EQ(Shown(sgm().centangbahasa), 0);
    Run("press SettingGameManager.OnClick_ClosePanelSetting");
    EXPECT_FALSE(Find("Canvas/PanelSetting")->activeSelf());
    EXPECT_TRUE(Find("Canvas/PanelMenuAwal")->activeSelf());
    EXPECT_FALSE(sgm().m_blur->enabled());
}

TEST_F(Settings, PanelInAGameOnlyOpensAndControlsSwap) {
    OpenWorld();
    ASSERT_EQ(engine->activeSceneName(), "Kota 1");
    auto& s = sgm();
    // A world scene has no menu panel to hide, so opening the settings leaves the rest of the
    // screen and the blur alone.
    EXPECT_FALSE(s.panelMenuAwal);
    bool blurOn = s.m_blur->enabled();
    EXPECT_TRUE(Find("Canvas/PanelSetting")->activeSelf());
    EXPECT_EQ(s.m_blur->enabled(), blurOn);
    EXPECT_EQ(Shown(s.centangbahasa), 1);  // as the scene built it

    // Glare reaches the camera on screen, the car's.
    auto* carCam = Find("#PlayerMain")->transform().Find("CarCamera");
    ASSERT_NE(carCam, nullptr);
    Run("press SettingGameManager.OnClick_NonAktifSilau");
    EXPECT_FALSE(carCam->gameObject().GetComponent<BloomEffect>()->enabled());
    Run("press SettingGameManager.OnClick_AktifSilau");
    EXPECT_TRUE(carCam->gameObject().GetComponent<BloomEffect>()->enabled());

    auto* panel = Find("Canvas/TouchControls")->GetComponent<TouchControlsPanel>();
    ASSERT_TRUE(CheckGear::instan);
    // Any gear other than 0 will do: choosing the automatic gearbox must bring the index back to
    // 0.
    CheckGear::instan->index = 3;
    Run("press SettingGameManager.OnClick_GantiKeypad\npress SettingGameManager.OnClick_Auto");
    EXPECT_FALSE(panel->steeringWheel);
    EXPECT_TRUE(panel->automatic);
    EXPECT_EQ(CheckGear::instan->index, 0);
    EXPECT_EQ(Shown(s.m_steer), 1);
    EXPECT_EQ(Shown(s.tomboltransmisi), 1);
    EXPECT_EQ(Pref("SettingSteer"), "keypad");
    EXPECT_EQ(Pref("SettingTransmisi"), "auto");
    Run("press SettingGameManager.OnClick_GantiSteer\npress SettingGameManager.OnClick_Manual");
    EXPECT_TRUE(panel->steeringWheel);
    EXPECT_FALSE(panel->automatic);
    // Leaves keypad and automatic in the store, the pair that the next world is checked for.
    Run("press SettingGameManager.OnClick_GantiKeypad\npress SettingGameManager.OnClick_Auto");

    // The next game starts with the stored choices.
    Net::LeaveRoom();
    Net::Disconnect();
    OpenWorld();
    // Fetched again because the earlier pointer belongs to the world scene that has been replaced.
    panel = Find("Canvas/TouchControls")->GetComponent<TouchControlsPanel>();
    EXPECT_FALSE(panel->steeringWheel);
    EXPECT_TRUE(panel->automatic);
    EXPECT_EQ(Shown(sgm().centangsteer), 1);
    EXPECT_EQ(Shown(sgm().centangtransmisi), 1);
}

TEST_F(Settings, GearboxInTheMenuStoresWithoutAGearIndicator) {
    OpenMenu();
    // The menu has no gear indicator, so the button that resets the gear in a world must here
    // store its choice without one.
    ASSERT_FALSE(CheckGear::instan);
    Run("press SettingGameManager.OnClick_Auto");
    EXPECT_EQ(Pref("SettingTransmisi"), "auto");
    EXPECT_EQ(Shown(sgm().centangtransmisi), 1);
}

TEST_F(Settings, LanguageButtonsReloadTheSceneInTheOtherLanguage) {
    OpenMenu();
    // Finds the text object at each call, since the language buttons reload the scene and a kept
    // pointer would be stale.
    auto text = [&] { return Find("Canvas/PanelMenuAwal/ButtonStart/TextButtonStart")->GetComponent<Text>()->text; };
    EXPECT_EQ(text(), "PLAY");
    Run("press SettingGameManager.OnClick_GantiIndonesia");
    // The press only asks for the reload; the new text is there once the following frames have
    // run.
    EXPECT_EQ(engine->pendingScene(), "MenuAwal");
    Frames(2);
    EXPECT_EQ(text(), "MAIN");
    EXPECT_EQ(Pref("other_language_value"), "1");
    // The reloaded menu runs a restore of its own, waited out before the panel is opened again.
    Frames(70);
    Run("press SettingGameManager.OnCLick_OpenPanelSetting");
    EXPECT_EQ(Shown(sgm().centangbahasa), 0);
    Run("press SettingGameManager.OnClick_GantiInggris");
    Frames(2);
    EXPECT_EQ(text(), "PLAY");
    EXPECT_EQ(Pref("other_language_value"), "0");
}

TEST_F(Settings, ALanguageThatFailsToLoadStoresNothing) {
    // A packed folder whose Indonesian file repeats a key.
    std::filesystem::create_directories(dir.path() / "assets/Language");
    // The variable set below stands for a whole assets folder, so English and the maps are copied
    // in beside the broken file.
    std::filesystem::copy_file(PATROLI_SOURCE_DIR "/assets/Language/English.txt", dir.path() / "assets/Language/English.txt");
    std::filesystem::copy(PATROLI_SOURCE_DIR "/assets/maps", dir.path() / "assets/maps");
    // The two keys differ in case only, which is enough to count as a repeat.
    std::ofstream(dir.path() / "assets/Language/Indonesia.txt") << "TextButtonStart=MAIN\ntextbuttonstart=LAGI\n";
    setenv("PATROLI_ASSETS_DIR", (dir.path() / "assets").c_str(), 1);
    struct Unset {
        ~Unset() { unsetenv("PATROLI_ASSETS_DIR"); }
    } unset;  // whatever happens below, later tests read the real files
    OpenMenu();
    Run("press SettingGameManager.OnClick_GantiIndonesia");
    EXPECT_TRUE(LogHas("Duplicate key 'textbuttonstart' in language file 'Indonesia' detected."));
    // The failed load stops the button before it stores the language or asks for a reload; only
    // the mark has moved.
    EXPECT_EQ(Pref("other_language_value"), "(absent)");
    EXPECT_EQ(engine->pendingScene(), "");
    EXPECT_EQ(Shown(sgm().centangbahasa), 0);  // the mark is shown first
}

TEST_F(Settings, BackToTheMenuGoesThroughTheLoadingScreen) {
    OpenWorld();
    Run("press SettingGameManager.OnCLick_BackToMenuAwal");
    // "Loading" holds the destination for the loading screen, so it must be stored by the time
    // that scene takes over.
    EXPECT_EQ(Pref("Loading"), "MenuAwal");
    EXPECT_EQ(engine->pendingScene(), "MenuLoading");
}
