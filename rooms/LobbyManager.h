#pragma once
#include "platform/core/Engine.h"
#include "platform/net/NetCallbacks.h"
#include "platform/render/Components.h"
#include "platform/ui/UI.h"
#include <string>
#include <vector>

// Connects to the networking service, enters and leaves the default lobby and switches
// between the home panel and the lobby panel; adds friends by name.
class LobbyManager : public platform::Behaviour, public platform::NetCallbacks {
    PATROLI_BEHAVIOUR(LobbyManager)
public:
    platform::Handle<platform::GameObject> panelMenuAwal;
    platform::Handle<platform::GameObject> panelLobby;
    platform::Handle<platform::GameObject> targetMainCamera;
    platform::Handle<platform::BlurEffect> m_blur;
    platform::Handle<platform::InputField> input;
    std::vector<std::string> teman;

    void Start() override;
    PATROLI_FIELDS(panelMenuAwal, panelLobby, targetMainCamera, m_blur, input, teman, _GameVersions)

    void Connect();
    void OnClick_CloseMenuLobby();
    void TamabahTeman();

    void OnConnectedToMaster() override;
    void OnJoinedLobby() override;
    void OnLeftLobby() override;
    void OnDisconnected(platform::DisconnectCause cause) override;
    void OnConnectFailed(platform::DisconnectCause cause) override { OnDisconnected(cause); }

private:
    std::string _GameVersions = "1.0.1";
    void Blur(bool on);
};
