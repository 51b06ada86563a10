#include "rooms/CreateRoom.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "rooms/RoomUi.h"

using namespace platform;

void CreateRoom::Awake() { _GameVersions = Application::version(); }

void CreateRoom::PasswordNameInputChange() {
    rooms::Show(OkCreate, PasswordNameInput && PasswordNameInput->text.size() >= 2);
}

void CreateRoom::OnClick_OpenPopUpMakeRoom() {
    rooms::Show(popUpCreateRoom, true);
    rooms::Show(panelTombolBuatRoom, false);
}

void CreateRoom::OnClick_ClosePopUpMakeRoom() {
    rooms::Show(popUpCreateRoom, false);
    rooms::Show(panelTombolBuatRoom, true);
}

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
    if (Net::CreateRoom(nameRoom, PasswordRoomOptions(namePassword), TypedLobby::Default()))
        Debug::Log("create room sucessfully send");
    else
        Debug::Log("create room failed to send");
}

void CreateRoom::OnCreatedRoom() {
    Debug::Log("Room Create Succesfully");
    rooms::Show(popUpCreateRoom, false);
    rooms::Show(panelPlayerList, true);
    rooms::Show(panelRoomList, false);
}

void CreateRoom::OnCreateRoomFailed(short, const std::string& message) {
    Debug::Log("create room failed " + message);
    rooms::Show(panelTombolBuatRoom, true);
}

void CreateRoom::OnLeftRoom() {
    rooms::Show(panelRoomList, true);
    rooms::Show(panelTombolBuatRoom, true);
    rooms::Show(panelPlayerList, false);
}

void CreateRoom::OnConnectedToMaster() { Net::JoinLobby(); }

void CreateRoom::OnJoinedLobby() {
    rooms::Show(panelRoomList, true);
    rooms::Show(panelMenuRoom, true);
    rooms::Show(panelTombolBuatRoom, true);
    rooms::Show(popUpCreateRoom, false);
    Debug::Log("OnJoined Lobby");
}

void CreateRoom::OnConnectFailed(DisconnectCause) {
    rooms::Show(panelWarningNoConnection, true);
    Invoke(&CreateRoom::PopUPWarning, 5);
}

void CreateRoom::OnClick_Connect() {
    rooms::Show(panelMenuPilihMode, false);
    if (Net::IsConnected()) return;
    Net::SetAutoJoinLobby(false);
    Net::SetAutomaticallySyncScene(true);
    Net::ConnectUsingSettings(_GameVersions);
}

void CreateRoom::PopUPWarning() {
    rooms::Show(panelWarningNoConnection, false);
    rooms::Show(panelMenuRoom, false);
    rooms::Show(panelMenuPilihMode, true);
    rooms::Show(panelMenuAwal, false);
}

void CreateRoom::OnCLick_CloseMenuRoom() {
    rooms::Show(panelMenuRoom, false);
    rooms::Show(panelMenuPilihMode, true);
    Net::LeaveRoom(true);
    Net::Disconnect();
    rooms::Show(panelWarningNoConnection, false);
}

