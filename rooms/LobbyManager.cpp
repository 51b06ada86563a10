/*
 * Takes the player in and out of the lobby, with the camera blur on while the lobby panel is open.
 * Connect leads to OnConnectedToMaster, which joins the lobby, and OnJoinedLobby swaps the panels.
 * Closing runs the other way: the click asks to leave, and OnLeftLobby then disconnects and brings
 * the menu back.
 */
#include "rooms/LobbyManager.h"
#include "friends/FriendLayoutGroup.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "rooms/RoomUi.h"
#include <algorithm>

using namespace platform;

void LobbyManager::Start() {
    targetMainCamera = FindWithTag("MainCamera");
    m_blur = targetMainCamera ? targetMainCamera->GetComponent<BlurEffect>() : nullptr;
    Blur(false);
}

// Does nothing when Start found no main camera or no BlurEffect on it.
void LobbyManager::Blur(bool on) {
    if (m_blur) m_blur->SetEnabled(on);
}

void LobbyManager::Connect() {
    AuthenticationValues auth;
    // The user id has to be set before ConnectUsingSettings, since it goes out with the
    // connection.
    auth.userId = Net::NickName();
    Net::SetAuthValues(auth);
    Net::SetAutoJoinLobby(false);
    Net::SetAutomaticallySyncScene(true);
    Net::ConnectUsingSettings(_GameVersions);
}

void LobbyManager::OnConnectedToMaster() {
    Debug::Log("You are Connected To MasterServer");
    if (!Net::InLobby()) Net::JoinLobby();
}

void LobbyManager::OnJoinedLobby() {
    Debug::Log("You Are In Lobby Now");
    platform::Show(panelLobby, true);
    platform::Show(panelMenuAwal, false);
    Blur(true);
}

void LobbyManager::OnLeftLobby() {
    Debug::Log("You Are Left Lobby Now");
    Net::Disconnect();
    platform::Show(panelLobby, false);
    platform::Show(panelMenuAwal, true);
    Blur(false);
}

void LobbyManager::OnDisconnected(DisconnectCause) { Debug::Log("Failed To Online Please Check Your Conection"); }

void LobbyManager::OnClick_CloseMenuLobby() {
    Net::LeaveLobby();
    if (FriendLayoutGroup::instance) FriendLayoutGroup::instance->FriendRemoved();
}

void LobbyManager::TamabahTeman() {
    std::string name = input ? input->text : "";
    // A name is stored once, yet the whole list is looked up each time, so entering a known name
    // repeats the search.
    if (std::find(teman.begin(), teman.end(), name) == teman.end()) teman.push_back(name);
    Net::FindFriends(teman);
}

