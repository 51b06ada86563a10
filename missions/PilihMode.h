#pragma once
#include "platform/core/Engine.h"
#include "platform/render/Components.h"
#include <functional>
#include <vector>

// The main menu's mode selection: panels from home to mode, map and route, and the start of
// a single-player game in an offline one-player room.
class PilihMode : public platform::Behaviour {
    PATROLI_BEHAVIOUR(PilihMode)
public:
    platform::Handle<platform::GameObject> panelMenuAwal;
    platform::Handle<platform::GameObject> panelmode;
    platform::Handle<platform::GameObject> panelpilihmap;
    platform::Handle<platform::GameObject> panelPilihMapPatroli;
    platform::Handle<platform::GameObject> paneljalur;
    platform::Handle<platform::GameObject> paneljalurkota;
    platform::Handle<platform::GameObject> panelcredit;
    platform::Handle<platform::GameObject> targetMainCamera;
    platform::Handle<platform::BlurEffect> m_blur;
    // Why the world of a map ("desa", "kota") cannot be loaded; empty when it can. Set by the
    // menu's builder, which knows the maps.
    std::function<std::string(const std::string& map)> mapProblem;

    void Start() override;
    void Update() override;
    PATROLI_FIELDS(panelMenuAwal, panelmode, panelpilihmap, panelPilihMapPatroli, paneljalur, paneljalurkota,
                   panelcredit, targetMainCamera, m_blur, mapProblem)

    void OnClick_Start();
    void OnClick_CloseStart();
    void OnClick_PilihMap();
    void OnClick_ClosePilihMap();
    void OnClick_PilihModePatroli();
    void OnClick_PilihModePatroliDesa();
    void OnClick_PilihModePatroliKota();
    void OnCLick_ClosePanelJalur();
    void OnClick_OpenPanelCredit();
    void OnClick_ClosePanelCredit();

    void OnCLick_PilihModeFree();
    void OnCLick_PilihModeFreeKota();
    void OnCLick_PilihModeChase();
    void OnClick_PilihModeEscort();
    void OnClick_Jalur(int index);

    void ConnectModeFree();
    void ConnectModeFreeKota();
    void ConnectModeChase();
    void ConnectModeEscort();
    void ConnectModePatroli(int index);

private:
    // Creates the offline room; false (and logged) when the request could not be sent.
    bool CreateSinglePlayerRoom();
    // Room, stored choices and the loading screen, or, when the choices cannot be stored, no
    // room and a notice: the player never ends up half started.
    void StartGame(const std::string& map, std::vector<std::pair<std::string, platform::Prefs::Value>> choices);
    // True, with a notice for the player, when `map`'s world cannot be loaded.
    bool MapBroken(const std::string& map);
    bool SwitchOffline();
    bool wasOffline_ = false;  // before the start handler switched offline mode on
    void Blur(bool on);
};
