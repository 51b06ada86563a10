/*
 * Drives the room menu by switching panels in answer to clicks and network callbacks.
 * OnClick_Connect starts the connection with lobby auto-join off, so it is OnConnectedToMaster
 * that asks for the lobby, and OnJoinedLobby then opens the panels a room is created from. A
 * failed connection shows a warning that PopUPWarning takes down five seconds later, going back to
 * the mode panel.
 */
#include "rooms/CreateRoom.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "rooms/RoomUi.h"

using namespace platform;

// Must run before OnClick_Connect, which passes this version to the server.
void CreateRoom::Awake() { _GameVersions = Application::version(); }

// The confirm object shows from two bytes of password on; a missing input field counts as too
// short.
void CreateRoom::PasswordNameInputChange() {
    platform::Show(OkCreate, PasswordNameInput && PasswordNameInput->text.size() >= 2);
}

void CreateRoom::OnClick_OpenPopUpMakeRoom() {
    platform::Show(popUpCreateRoom, true);
    platform::Show(panelTombolBuatRoom, false);
}

void CreateRoom::OnClick_ClosePopUpMakeRoom() {
    platform::Show(popUpCreateRoom, false);
    platform::Show(panelTombolBuatRoom, true);
}

// The password is the key of the property, not its value: "ab" gives {"ab": 1}.
// LobbyCanvas::OnClickJoinRoom asks for the same pair and the same size of 2, so a change to
// either must be made in both places.
RoomOptions CreateRoom::PasswordRoomOptions(const std::string& password) {
    RoomOptions o;
    o.isVisible = true;
    o.isOpen = true;
    o.maxPlayers = 2;
    o.customRoomProperties[password] = ToNetValue(1);
    o.customRoomPropertiesForLobby = {kLobbyKey};
    return o;
}

void CreateRoom::OnClick_CreateRoom() {
    nameRoom = RoomNameInput ? RoomNameInput->text : "";
    namePassword = PasswordNameInput ? PasswordNameInput->text : "";
    // The result only tells whether the request was sent; the outcome arrives later in
    // OnCreatedRoom or OnCreateRoomFailed.
    if (Net::CreateRoom(nameRoom, PasswordRoomOptions(namePassword), TypedLobby::Default()))
        Debug::Log("create room sucessfully send");
    else
        Debug::Log("create room failed to send");
}

void CreateRoom::OnCreatedRoom() {
    Debug::Log("Room Create Succesfully");
    platform::Show(popUpCreateRoom, false);
    platform::Show(panelPlayerList, true);
    platform::Show(panelRoomList, false);
}

void CreateRoom::OnCreateRoomFailed(short, const std::string& message) {
    Debug::Log("create room failed " + message);
    platform::Show(panelTombolBuatRoom, true);
}

void CreateRoom::OnLeftRoom() {
    platform::Show(panelRoomList, true);
    platform::Show(panelTombolBuatRoom, true);
    platform::Show(panelPlayerList, false);
}

void CreateRoom::OnConnectedToMaster() { Net::JoinLobby(); }

void CreateRoom::OnJoinedLobby() {
    platform::Show(panelRoomList, true);
    platform::Show(panelMenuRoom, true);
    platform::Show(panelTombolBuatRoom, true);
    platform::Show(popUpCreateRoom, false);
    Debug::Log("OnJoined Lobby");
}

void CreateRoom::OnConnectFailed(DisconnectCause) {
    platform::Show(panelWarningNoConnection, true);
    Invoke(&CreateRoom::PopUPWarning, 5);
}

void CreateRoom::OnClick_Connect() {
    platform::Show(panelMenuPilihMode, false);
    if (Net::IsConnected()) return;
    Net::SetAutoJoinLobby(false);
    Net::SetAutomaticallySyncScene(true);
    Net::ConnectUsingSettings(_GameVersions);
}

void CreateRoom::PopUPWarning() {
    platform::Show(panelWarningNoConnection, false);
    platform::Show(panelMenuRoom, false);
    platform::Show(panelMenuPilihMode, true);
    platform::Show(panelMenuAwal, false);
}

void CreateRoom::OnCLick_CloseMenuRoom() {
    platform::Show(panelMenuRoom, false);
    platform::Show(panelMenuPilihMode, true);
    Net::LeaveRoom(true);
    Net::Disconnect();
    platform::Show(panelWarningNoConnection, false);
}

