#pragma once
#include "platform/core/Engine.h"
#include "platform/net/NetCallbacks.h"
#include "platform/ui/UI.h"
#include <array>
#include <cstdint>
#include <string>

// Puts the player into a public match room of one of three match modes, creating one when
// none is open, and loads the mode's arena.
class RandomMatchLauncher : public platform::Behaviour, public platform::NetCallbacks {
    PATROLI_BEHAVIOUR(RandomMatchLauncher)
public:
    platform::Handle<platform::GameObject> controlPanel;
    platform::Handle<platform::Text> feedbackText;
    const std::array<uint8_t, 4> maxPlayersPerRoom{0, 2, 4, 2};
    bool isConnecting = false;
    int ModeName = 0;
    std::string mode;

    void Awake() override;
    PATROLI_FIELDS(controlPanel, feedbackText, PATROLI_READONLY(maxPlayersPerRoom, std::vector<int>(maxPlayersPerRoom.begin(), maxPlayersPerRoom.end())), isConnecting, ModeName, mode, _gameVersion)

    void ConnectModeDivisi();
    void ConnectModeClassic();
    void ConnectModeDuel();
    void OnClick_OfflineMode();
    void LogFeedback(const std::string& message);

    void OnConnectedToMaster() override;
    void OnJoinRandomFailed(short code, const std::string& message) override;
    void OnDisconnected(platform::DisconnectCause cause) override;
    // A connection that never got through ends the same way as a lost one.
    void OnConnectFailed(platform::DisconnectCause cause) override { OnDisconnected(cause); }
    void OnJoinedRoom() override;

    // The arena scene of a match mode; empty for an unknown mode.
    static std::string ArenaScene(int modeNumber);

private:
    std::string _gameVersion = "1.0.1";
    void ConnectMode(int number, const char* key);
    void JoinRandom();
};
