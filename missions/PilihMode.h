#pragma once
#include "platform/core/Engine.h"
#include "platform/render/Components.h"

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

    void Start() override;
    void Update() override;
    PATROLI_FIELDS(panelMenuAwal, panelmode, panelpilihmap, panelPilihMapPatroli, paneljalur, paneljalurkota,
                   panelcredit, targetMainCamera, m_blur)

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
    void StartGame(const std::string& mode, const std::string& map);
    bool SwitchOffline();
    void Blur(bool on);
};
