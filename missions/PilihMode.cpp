/*
 * Switches menu panels by showing one and hiding the others, and starts single-player games. A
 * start press first goes through SwitchOffline, then a ConnectMode method picks map and choices,
 * and StartGame checks the map, creates the room, stores the choices and loads the loading scene,
 * in that order. For a patrol the map is stored earlier, by the map button, and read back when a
 * route is chosen.
 */
#include "missions/PilihMode.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "shell/GameModes.h"

using namespace platform;

void PilihMode::Start() {
    Show(panelcredit, false);
    Show(paneljalur, false);
    Show(paneljalurkota, false);
    // These lookups replace whatever the two fields were set to; without a camera there is no blur
    // effect and Blur does nothing.
    targetMainCamera = FindWithTag("MainCamera");
    panelMenuAwal = FindWithTag("panelmenuawal");
    m_blur = targetMainCamera ? targetMainCamera->GetComponent<BlurEffect>() : nullptr;
    Blur(false);
}

void PilihMode::Update() {
    if (Keys::GetKeyDown(KeyCode::Escape)) Application::Quit();
}

void PilihMode::Blur(bool on) {
    if (m_blur) m_blur->SetEnabled(on);
}

void PilihMode::OnClick_Start() {
    Show(panelMenuAwal, false);
    Show(panelmode, true);
    Blur(true);
}

void PilihMode::OnClick_CloseStart() {
    Show(panelMenuAwal, true);
    Show(panelmode, false);
    Show(panelpilihmap, false);
    Show(panelPilihMapPatroli, false);
    Blur(false);
}

void PilihMode::OnClick_PilihMap() {
    Show(panelMenuAwal, false);
    Show(panelmode, false);
    Show(panelpilihmap, true);
    Blur(true);
}

void PilihMode::OnClick_ClosePilihMap() {
    Show(panelMenuAwal, false);
    Show(panelmode, true);
    Show(panelpilihmap, false);
    Blur(true);
}

void PilihMode::OnClick_PilihModePatroli() {
    Show(panelMenuAwal, false);
    Show(panelmode, false);
    Show(panelPilihMapPatroli, true);
    Blur(true);
}

void PilihMode::OnClick_PilihModePatroliDesa() {
    // Stored before the route is chosen because ConnectModePatroli takes its map from this
    // preference. If the map is broken, the map panel stays open.
    PlayerPrefs::SetString("PilihMap", kMapDesa);
    if (MapBroken(kMapDesa)) return;
    Show(panelMenuAwal, false);
    Show(panelmode, false);
    Show(panelPilihMapPatroli, false);
    Show(paneljalur, true);
    Show(paneljalurkota, false);
    Blur(true);
}

void PilihMode::OnClick_PilihModePatroliKota() {
    PlayerPrefs::SetString("PilihMap", kMapKota);
    if (MapBroken(kMapKota)) return;
    Show(panelMenuAwal, false);
    Show(panelmode, false);
    Show(panelPilihMapPatroli, false);
    Show(paneljalur, false);
    Show(paneljalurkota, true);
    Blur(true);
}

void PilihMode::OnCLick_ClosePanelJalur() {
    Show(panelmode, true);
    Show(paneljalur, false);
    Show(paneljalurkota, false);
    Blur(true);
}

void PilihMode::OnClick_OpenPanelCredit() {
    Show(panelcredit, true);
    Blur(true);
}

void PilihMode::OnClick_ClosePanelCredit() {
    Show(panelcredit, false);
    Blur(false);
}

// Remembers the earlier mode before changing it, so StartGame can undo the switch. The mode is
// read back afterwards, and a start goes on only if offline mode is really on.
bool PilihMode::SwitchOffline() {
    wasOffline_ = Net::OfflineMode();
    Net::SetOfflineMode(true);
    return Net::OfflineMode();
}

void PilihMode::OnCLick_PilihModeFree() {
    if (SwitchOffline()) ConnectModeFree();
}
void PilihMode::OnCLick_PilihModeFreeKota() {
    if (SwitchOffline()) ConnectModeFreeKota();
}
void PilihMode::OnCLick_PilihModeChase() {
    if (SwitchOffline()) ConnectModeChase();
}
void PilihMode::OnClick_PilihModeEscort() {
    if (SwitchOffline()) ConnectModeEscort();
}
void PilihMode::OnClick_Jalur(int index) {
    if (SwitchOffline()) ConnectModePatroli(index);
}

bool PilihMode::CreateSinglePlayerRoom() {
    RoomOptions options;
    // Hidden, closed and limited to one player, so nobody else can find or enter the room.
    options.isVisible = false;
    options.isOpen = false;
    options.maxPlayers = 1;
    if (!Net::CreateRoom(Net::NickName(), options, TypedLobby{}, {})) {
        Debug::Log("create room failed to send");
        return false;
    }
    Debug::Log("create room sucessfully send");
    return true;
}

bool PilihMode::MapBroken(const std::string& map) {
    // With no mapProblem callback set, every map counts as loadable.
    std::string why = mapProblem ? mapProblem(map) : "";
    if (why.empty()) return false;
    Debug::LogError("PilihMode: peta " + map + " rusak: " + why);
    Engine::Current().notices().Post({"MapBroken", map == kMapKota ? "Kota 2" : "Kota 1"});
    return true;
}

void PilihMode::StartGame(const std::string& map, std::vector<std::pair<std::string, Prefs::Value>> choices) {
    // Checked before the room is created, so a broken map leaves no room behind to undo.
    if (MapBroken(map)) return;
    if (!CreateSinglePlayerRoom()) return;
    // "Loading" goes into the same SetAll call as the mode choices, so one result covers them all
    // and the scene loads only once everything is stored.
    choices.insert(choices.begin(), {"Loading", Prefs::Value::Text("Game")});
    std::string why;
    if (!Engine::Current().prefs().SetAll(choices, &why)) {
        // Back to where the press found the menu: no room, offline mode as it was.
        Debug::LogError("PilihMode: " + why);
        // If offline mode was on before the press, only the room is left; otherwise offline mode
        // is switched off again.
        if (wasOffline_) Net::LeaveRoom(false);
        else Net::SetOfflineMode(false);
        Engine::Current().notices().Post({"StartFailed", why});
        return;
    }
    SceneManager::LoadScene("MenuLoading");
}

void PilihMode::ConnectModeFree() { StartGame(kMapDesa, {{"Mode", Prefs::Value::Text(kModeFree)}, {"PilihMap", Prefs::Value::Text(kMapDesa)}}); }
void PilihMode::ConnectModeFreeKota() { StartGame(kMapKota, {{"Mode", Prefs::Value::Text(kModeFree)}, {"PilihMap", Prefs::Value::Text(kMapKota)}}); }
void PilihMode::ConnectModeChase() { StartGame(kMapDesa, {{"Mode", Prefs::Value::Text(kModeChase)}, {"PilihMap", Prefs::Value::Text(kMapDesa)}}); }
void PilihMode::ConnectModeEscort() { StartGame(kMapDesa, {{"Mode", Prefs::Value::Text(kModeEscort)}, {"PilihMap", Prefs::Value::Text(kMapDesa)}}); }

// Only the mode and the route index are stored here, since "PilihMap" already holds the map. An
// index of 2 is saved as "JalurPatroli" = 2.
void PilihMode::ConnectModePatroli(int index) {
    StartGame(PlayerPrefs::GetString("PilihMap"), {{"Mode", Prefs::Value::Text(kModePatroli)}, {"JalurPatroli", Prefs::Value::Int(index)}});
}

