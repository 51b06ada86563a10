/*
 * Runs matchmaking as a chain of network callbacks. ConnectMode records the mode's number and
 * property key, then joins at once or connects first and lets OnConnectedToMaster join. A failed
 * join creates a room with the same property, and either way OnJoinedRoom loads the arena.
 * ModeName and mode must therefore stay unchanged until the chain ends.
 */
#include "missions/RandomMatchLauncher.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"

using namespace platform;

void RandomMatchLauncher::Awake() {
    Net::SetAutoJoinLobby(false);
    Net::SetAutomaticallySyncScene(true);
    // Offline mode is global to Net and a single-player start turns it on, so it is cleared before
    // matchmaking.
    Net::SetOfflineMode(false);
}

std::string RandomMatchLauncher::ArenaScene(int modeNumber) {
    switch (modeNumber) {
        case 1: return "SceneTampungDivisi";
        case 2: return "ArenaClassic";
        case 3: return "SceneTampungDuel";
        default: return {};
    }
}

void RandomMatchLauncher::LogFeedback(const std::string& message) {
    if (feedbackText) feedbackText->text += "\n" + message;
}

void RandomMatchLauncher::ConnectModeDivisi() { ConnectMode(1, "mapdivisi"); }
void RandomMatchLauncher::ConnectModeClassic() { ConnectMode(2, "mapclassic"); }
void RandomMatchLauncher::ConnectModeDuel() { ConnectMode(3, "mapduel"); }

void RandomMatchLauncher::OnClick_OfflineMode() { Net::SetOfflineMode(true); }

void RandomMatchLauncher::ConnectMode(int number, const char* key) {
    ModeName = number;
    mode = key;
    if (feedbackText) feedbackText->text.clear();
    isConnecting = true;
    if (controlPanel) controlPanel->SetActive(false);
    if (!Net::IsConnected()) {
        LogFeedback("Connecting...");
        Net::ConnectUsingSettings(_gameVersion);
    } else {
        LogFeedback("Joining Room...");
        JoinRandom();
    }
}

void RandomMatchLauncher::JoinRandom() {
    PropertyTable expected;
    // Only rooms carrying this mode's key and number match: a duel asks for "mapduel" = 3 with at
    // most 2 players. The number also indexes maxPlayersPerRoom, whose slot 0 is a filler.
    expected[mode] = ToNetValue(ModeName);
    Net::JoinRandomRoom(expected, maxPlayersPerRoom[(size_t)ModeName]);
}

void RandomMatchLauncher::OnConnectedToMaster() {
    Debug::Log("Region:" + Net::CloudRegion());
    // Ignores connections that no mode button asked for, when there may be no mode to join with.
    if (!isConnecting) return;
    LogFeedback("Try to Join Random Room");
    Debug::Log("RandomMatchLauncher: connected, joining a random room of " + mode);
    JoinRandom();
}

void RandomMatchLauncher::OnJoinRandomFailed(short, const std::string&) {
    LogFeedback("Create a new Room");
    Debug::Log("RandomMatchLauncher: no open room of " + mode + ", creating one");
    RoomOptions o;
    o.customRoomProperties[mode] = ToNetValue(ModeName);
    // The mode key must be visible to the lobby, or other players' filtered random joins could not
    // find this room.
    o.customRoomPropertiesForLobby = {mode, "default", "modeDivisi", "modeclassic", "modeDuel"};
    o.maxPlayers = maxPlayersPerRoom[(size_t)ModeName];
    o.isOpen = true;
    o.isVisible = true;
    Net::CreateRoom("", o, TypedLobby::Default());
}

void RandomMatchLauncher::OnJoinedRoom() {
    int count = Net::CurrentRoom() ? Net::CurrentRoom()->playerCount() : 0;
    LogFeedback("<Color=Green>Joined Room Succes </Color> with " + std::to_string(count) + " Player(s)");
    Debug::Log("RandomMatchLauncher: joined a room of " + mode);
    std::string arena = ArenaScene(ModeName);
    if (arena.empty()) return;
    // Cleared before leaving, so a later connection to the master does not start another join.
    isConnecting = false;
    Net::LoadLevel(arena);
}

void RandomMatchLauncher::OnDisconnected(DisconnectCause) {
    LogFeedback("<Color=Red>No Connection...</Color>");
    Debug::LogError("RandomMatchLauncher: disconnected");
    isConnecting = false;
    // Brings back the panel ConnectMode hid, so the player can try again.
    if (controlPanel) controlPanel->SetActive(true);
}

