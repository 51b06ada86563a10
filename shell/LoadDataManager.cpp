/*
 * Awake reads the stored mode and switches object groups on or off to match, leaving groups a mode
 * does not mention as the scene set them. In a chase, OnClick_SelesaiNgejar draws the next car
 * into lastRandomNumber and hides the current one, then delayed calls to JedaAktif and
 * JedaAktifOutline bring it out and end its highlight. The pause buttons pair panel changes with
 * the time scale, which OnDestroy restores.
 */
#include "shell/LoadDataManager.h"
#include "ai/CarAIHealth.h"
#include "platform/core/Statics.h"
#include "shell/GameModes.h"

using namespace platform;

namespace {

using List = std::vector<Handle<GameObject>>;

void ShowAll(const List& list, bool on) {
    for (auto& g : list) Show(g, on);
}
// Touches the first three entries at most; a shorter list is accepted and later entries keep their
// state.
void ShowChaseDisplay(const List& ui, bool on) {
    for (size_t i = 0; i < 3 && i < ui.size(); ++i) Show(ui[i], on);
}

}  // namespace

void LoadDataManager::Awake() {
    if (m_outline) m_outline = m_outline->gameObject().GetComponent<Outline>();
    indexjalur = PlayerPrefs::GetInt("JalurPatroli");

    if (PlayerPrefs::GetString("Mode") == kModePatroli) {
        ShowChaseDisplay(UICarAI, false);
        ShowAll(escortModeObjects, false);
        ShowAll(CarAI, false);
        // Route and manager share an index, so indexjalur 1 shows the second of each and hides the
        // other routes; a value outside the list leaves no route shown.
        for (size_t i = 0; i < jalur.size(); ++i) {
            bool on = (int)i == indexjalur;
            Show(jalur[i], on);
            if (i < patrolimanager.size()) Show(patrolimanager[i], on);
        }
    }
    if (PlayerPrefs::GetString("Mode") == kModeFree) {
        ShowChaseDisplay(UICarAI, false);
        ShowAll(escortModeObjects, false);
        ShowAll(CarAI, false);
        ShowAll(jalur, false);
        ShowAll(patrolimanager, false);
    }
    if (PlayerPrefs::GetString("Mode") == kModeChase) {
        ShowChaseDisplay(UICarAI, true);
        // The upper bound is exclusive: with four cars the draw gives 0 to 3, always a usable
        // index.
        if (!CarAI.empty()) Show(CarAI[Random::Range(0, (int)CarAI.size())], true);
        ShowAll(escortModeObjects, false);
    }
    if (PlayerPrefs::GetString("Mode") == kModeEscort) ShowAll(escortModeObjects, true);
}

void LoadDataManager::OnLeftRoom() { SceneManager::LoadScene("MenuLoading"); }

void LoadDataManager::Update() {
    if (!Keys::GetKeyDown(KeyCode::Escape)) return;
    // The question is closed by the same call that closes the pause panel, so Escape from either
    // one resumes play.
    if (panelKeluar && panelKeluar->activeSelf()) OnClick_BatalKeluar();
    else if (panelJeda && panelJeda->activeSelf()) OnClick_Lanjutkan();
    else OnClick_Jeda();
}

// Whichever way the scene goes, the next one does not start paused.
void LoadDataManager::OnDestroy() { Time::SetTimeScale(1); }

void LoadDataManager::OnClick_Jeda() {
    Show(panelKeluar, false);
    Show(panelJeda, true);
    Time::SetTimeScale(0);
}

void LoadDataManager::OnClick_Lanjutkan() {
    Show(panelJeda, false);
    Show(panelKeluar, false);
    Time::SetTimeScale(1);
}

void LoadDataManager::OnClick_Keluar() {
    Show(panelJeda, false);
    Show(panelKeluar, true);
    Time::SetTimeScale(0);
}

void LoadDataManager::OnClick_BatalKeluar() { OnClick_Lanjutkan(); }

void LoadDataManager::OnClick_BackToMenuAwal() {
    // The menu runs at full speed whatever was paused here.
    Time::SetTimeScale(1);
    // Stored before leaving the room, because OnLeftRoom opens the loading scene and
    // LoadingManager picks its destination from this value.
    PlayerPrefs::SetString("Loading", "MenuAwal");
    Net::LeaveRoom();
    Net::Disconnect();
}

void LoadDataManager::OnClick_HideUI() {
    Show(panelUI, false);
    Show(panelTombolShowUI, true);
}

void LoadDataManager::OnClick_ShowUI() {
    Show(panelUI, true);
    Show(panelTombolShowUI, false);
}

int LoadDataManager::generateRandomNumber(int min, int max) {
    // A range holding no number but the last cannot give another: it gives the last again
    // rather than drawing for ever.
    if (max - min <= 1 && min == lastRandomNumber) return lastRandomNumber;
    int r;
    // With 2 stored and the range 0 to 5, draws of 2, 2 and 4 end the loop at 4.
    do r = Random::Range(min, max);
    while (r == lastRandomNumber);
    lastRandomNumber = r;
    return r;
}

void LoadDataManager::OnClick_SelesaiNgejar() {
    // The result is used through lastRandomNumber, which JedaAktif reads after the delay; the
    // fixed range is checked there against the size of CarAI.
    generateRandomNumber(0, 5);
    ShowAll(CarAI, false);
    // Until the next target is out there is no health, time or target to show.
    ShowChaseDisplay(UICarAI, false);
    Invoke(&LoadDataManager::JedaAktif, Random::Range(7.f, 10.f));
    Show(panelUI, true);
    Show(panelSuccesNgejar, false);
}

void LoadDataManager::JedaAktif() {
    if (lastRandomNumber >= 0 && lastRandomNumber < (int)CarAI.size()) {
        Show(CarAI[lastRandomNumber], true);
    } else {
        Debug::LogWarning("No chase car " + std::to_string(lastRandomNumber) + " in this scene");
    }
    ShowChaseDisplay(UICarAI, true);
    if (CarAIHealth::instan) CarAIHealth::instan->M_InitializeCarAI();
    if (m_outline) m_outline->SetEnabled(true);
    Invoke(&LoadDataManager::JedaAktifOutline, 5);
}

void LoadDataManager::JedaAktifOutline() {
    if (m_outline) m_outline->SetEnabled(false);
}

