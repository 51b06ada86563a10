/*
 * Turns clicks in the settings panel into stored preferences, visible button states and engine
 * settings. Most handlers follow one path: write a PlayerPrefs key, let Show activate one object
 * of a set, then apply the value to sound, bloom, anti-aliasing or resolution. JedaINitialize
 * reads the same keys back a second after Start, so the words a handler stores must match the
 * words compared there. Changing the language also reloads the scene, and opening the panel over
 * the main menu hides that menu and blurs the camera.
 */
#include "settings/SettingGameManager.h"
#include "platform/audio/Audio.h"
#include "platform/core/Statics.h"
#include "settings/TextManager.h"
#include "vehicle/CheckGear.h"
#include <functional>

using namespace platform;

void SettingGameManager::Awake() {
    // Taken before this component sets any resolution; on a first run this size is stored as ResoW
    // and ResoH, the base of every preset.
    defaultwidth = Quality::screenWidth();
    defaultheight = Quality::screenHeight();
    Quality::SetTargetFrameRate(60);
}

void SettingGameManager::Start() { Invoke(&SettingGameManager::JedaINitialize, 1); }

void SettingGameManager::SetBloom(bool on) {
    // The handle is empty until JedaINitialize has found a main camera with a bloom effect.
    if (m_bloom) m_bloom->SetEnabled(on);
    // The camera on screen in a game is the car's, which carries its own glare.
    for (auto* b : engine().FindObjectsOfType<BloomEffect>(true))
        if (b->gameObject().GetComponent<Camera>()) b->SetEnabled(on);
}

void SettingGameManager::OnClick_AktifSuara() {
    PlayerPrefs::SetString("SettingSuara", "Aktif");
    Show(buttonsuara, 0);
    AudioListener::SetVolume(1);
}
void SettingGameManager::OnCLick_NonAktifSuara() {
    PlayerPrefs::SetString("SettingSuara", "NonAktif");
    Show(buttonsuara, 1);
    AudioListener::SetVolume(0);
}
void SettingGameManager::OnClick_AktifSilau() {
    PlayerPrefs::SetString("SettingSilau", "Aktif");
    Show(buttonsilau, 0);
    SetBloom(true);
}
void SettingGameManager::OnClick_NonAktifSilau() {
    PlayerPrefs::SetString("SettingSilau", "NonAktif");
    Show(buttonsilau, 1);
    SetBloom(false);
}
void SettingGameManager::OnClick_AktifBlur() {
    PlayerPrefs::SetString("SettingBlur", "Aktif");
    Show(buttonblur, 0);
}
void SettingGameManager::OnClick_NonAktifBlur() {
    PlayerPrefs::SetString("SettingBlur", "NonAktif");
    Show(buttonblur, 1);
}
void SettingGameManager::OnClcik_AktifAlian() {
    PlayerPrefs::SetString("SettingAlian", "Aktif");
    Show(buttonalian, 0);
    Quality::SetAntiAliasing(2);
}
void SettingGameManager::OnClcik_NonAktifAlian() {
    PlayerPrefs::SetString("SettingAlian", "NonAktif");
    Show(buttonalian, 1);
    Quality::SetAntiAliasing(0);
}

// The table is loaded before the choice is stored, so a language that fails to load is neither
// remembered nor followed by a scene load. Loading the active scene again is what refreshes the
// texts: GantiBahasa and GantiBahasaKontrol read the table only in Start.
void SettingGameManager::Language(int value, size_t mark) {
    Show(centangbahasa, mark);
    if (!TextManager::instan || !TextManager::instan->SetDefaultLanguage(value)) return;
    PlayerPrefs::SetInt("other_language_value", value);
    SceneManager::LoadScene(SceneManager::ActiveSceneName());
}
// Value and mark run opposite ways: Indonesian is language 1 but entry 0 of centangbahasa, English
// is language 0 but entry 1.
void SettingGameManager::OnClick_GantiIndonesia() { Language(1, 0); }
void SettingGameManager::OnClick_GantiInggris() { Language(0, 1); }

void SettingGameManager::OnClick_GantiSteer() {
    PlayerPrefs::SetString("SettingSteer", "steer");
    Show(centangsteer, 0);
    Show(m_steer, 0);
}
void SettingGameManager::OnClick_GantiKeypad() {
    PlayerPrefs::SetString("SettingSteer", "keypad");
    Show(centangsteer, 1);
    Show(m_steer, 1);
}

// Resolution, then texture size limit, anisotropic filtering, anti-aliasing and vertical sync.
void SettingGameManager::ApplyPreset(int preset) {
    // Starts from the stored base size, not the current one, so choosing Low repeatedly does not
    // keep shrinking the picture.
    int w = PlayerPrefs::GetInt("ResoW"), h = PlayerPrefs::GetInt("ResoH");
    if (preset == 0) {
        // Multiplies before dividing to keep the integer result: 1920 x 1080 becomes 1440 x 810,
        // while 3 / 4 by itself would be 0.
        w = w * 3 / 4;
        h = h * 3 / 4;
    }
    Quality::SetResolution(w, h, Screen::fullScreen());
    // Only preset 2 gets texture limit 0, anisotropic filtering and anti-aliasing level 2; presets
    // 1 and 0 differ from each other in resolution alone.
    Quality::SetMasterTextureLimit(preset == 2 ? 0 : 1);
    Quality::SetAnisotropicFiltering(preset == 2);
    Quality::SetAntiAliasing(preset == 2 ? 2 : 0);
    Quality::SetVSyncCount(0);
}
void SettingGameManager::OnClick_SetHigh() {
    // Marks run from High to Low while stored presets run from 0 to 2, so the entry is 2 minus the
    // preset: High is preset 2 and entry 0.
    Show(centangreso, 0);
    ApplyPreset(2);
    PlayerPrefs::SetInt("SettingReso", 2);
}
void SettingGameManager::OnClick_SetMedium() {
    Show(centangreso, 1);
    ApplyPreset(1);
    PlayerPrefs::SetInt("SettingReso", 1);
}
void SettingGameManager::OnClick_SetLow() {
    Show(centangreso, 2);
    ApplyPreset(0);
    PlayerPrefs::SetInt("SettingReso", 0);
}

// One index serves both sets, so the button and its check mark must keep the same order: 0 manual,
// 1 automatic.
void SettingGameManager::Gearbox(size_t i, const char* stored) {
    Show(tomboltransmisi, i);
    Show(centangtransmisi, i);
    // The main menu before the first game has no gear indicator to reset.
    if (CheckGear::instan) CheckGear::instan->index = 0;
    PlayerPrefs::SetString("SettingTransmisi", stored);
}
void SettingGameManager::OnClick_Manual() { Gearbox(0, "manual"); }
void SettingGameManager::OnClick_Auto() { Gearbox(1, "auto"); }

void SettingGameManager::OnClick_AktifBayangan() {}
void SettingGameManager::OnClick_NonAktifBayangan() {}

void SettingGameManager::OnCLick_BackToMenuAwal() {
    // Written before the load, so the value is already in place when MenuLoading starts.
    PlayerPrefs::SetString("Loading", "MenuAwal");
    SceneManager::LoadScene("MenuLoading");
}

void SettingGameManager::OnCLick_OpenPanelSetting() {
    if (panelsetting) panelsetting->SetActive(true);
    // Without a main menu panel, as in a scene that has none, only the settings panel itself is
    // toggled and the blur stays untouched.
    if (!panelMenuAwal) return;
    if (m_blur) m_blur->SetEnabled(true);
    panelMenuAwal->SetActive(false);
    // The language mark is brought up to date here, as JedaINitialize does not restore it: a
    // stored 1 marks entry 0, other values entry 1.
    Show(centangbahasa, PlayerPrefs::GetInt("other_language_value") == 1 ? 0 : 1);
}

void SettingGameManager::OnClick_ClosePanelSetting() {
    if (panelsetting) panelsetting->SetActive(false);
    if (!panelMenuAwal) return;
    if (m_blur) m_blur->SetEnabled(false);
    panelMenuAwal->SetActive(true);
}

void SettingGameManager::JedaINitialize() {
    // The handle is kept, so closing the settings can reactivate the menu panel that opening them
    // hid.
    panelMenuAwal = FindWithTag("panelmenuawal");
    targetMainCamera = FindWithTag("MainCamera");
    if (targetMainCamera) {
        m_blur = targetMainCamera->GetComponent<BlurEffect>();
        // Blur starts off and is switched on only while the settings panel covers the main menu.
        if (m_blur) m_blur->SetEnabled(false);
        // Has to be found before the stored glare choice is restored below, since SetBloom works
        // through this handle.
        m_bloom = targetMainCamera->GetComponent<BloomEffect>();
    }

    // With neither word stored, the buttons and marks stay as the scene has them.
    std::string transmisi = PlayerPrefs::GetString("SettingTransmisi");
    if (transmisi == "manual") {
        Show(tomboltransmisi, 0);
        Show(centangtransmisi, 0);
    } else if (transmisi == "auto") {
        Show(tomboltransmisi, 1);
        Show(centangtransmisi, 1);
    }

    // "Aktif" shows entry 0, "NonAktif" entry 1; any other value leaves the scene's buttons.
    auto onOff = [](const char* key, Objects<2>& set, const std::function<void(bool)>& apply) {
        std::string v = PlayerPrefs::GetString(key);
        if (v != "Aktif" && v != "NonAktif") return;
        Show(set, v == "Aktif" ? 0 : 1);
        apply(v == "Aktif");
    };
    onOff("SettingSuara", buttonsuara, [](bool on) { AudioListener::SetVolume(on ? 1.f : 0.f); });
    onOff("SettingSilau", buttonsilau, [this](bool on) { SetBloom(on); });
    onOff("SettingBlur", buttonblur, [](bool) {});

    // Stores the default first, so a run without this key takes the "NonAktif" branch below.
    if (!PlayerPrefs::HasKey("SettingAlian")) PlayerPrefs::SetString("SettingAlian", "NonAktif");
    std::string alian = PlayerPrefs::GetString("SettingAlian");
    // "Aktif" is restored here only together with preset 2; with another preset neither branch
    // runs and the buttons keep their state.
    if (alian == "Aktif" && PlayerPrefs::GetInt("SettingReso") == 2) {
        Show(buttonalian, 0);
        Quality::SetAntiAliasing(2);
    } else if (alian == "NonAktif") {
        Show(buttonalian, 1);
        Quality::SetAntiAliasing(0);
    }

    std::string steer = PlayerPrefs::GetString("SettingSteer");
    if (steer == "steer") {
        Show(centangsteer, 0);
        Show(m_steer, 0);
    } else if (steer == "keypad") {
        Show(centangsteer, 1);
        Show(m_steer, 1);
    }

    // First run: stores the captured screen size and preset 1. This must come before the read
    // below, which then finds 1 and calls ApplyPreset with a base size already stored.
    if (!PlayerPrefs::HasKey("SettingReso")) {
        Show(centangreso, 1);
        Quality::SetMasterTextureLimit(1);
        Quality::SetAnisotropicFiltering(false);
        Quality::SetAntiAliasing(0);
        Quality::SetVSyncCount(0);
        width = defaultwidth;
        height = defaultheight;
        PlayerPrefs::SetInt("ResoW", width);
        PlayerPrefs::SetInt("ResoH", height);
        PlayerPrefs::SetInt("SettingReso", 1);
    }

    int reso = PlayerPrefs::GetInt("SettingReso");
    // The range check protects the index: a stored 3 would give -1, which wraps to a huge size_t,
    // and Show would then hide all three marks.
    if (reso >= 0 && reso <= 2) {
        Show(centangreso, (size_t)(2 - reso));
        ApplyPreset(reso);
    }
}

