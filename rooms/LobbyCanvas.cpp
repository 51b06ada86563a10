#include "rooms/LobbyCanvas.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "rooms/RoomLayputGroup.h"
#include "rooms/RoomUi.h"

using namespace platform;

void LobbyCanvas::PasswordNameInputChange() {
    rooms::Show(OkJoin, PasswordNameInput && PasswordNameInput->text.size() >= 2);
}

void LobbyCanvas::OnClick_PopUpJoinRoom() {
    rooms::Show(PanelButtonMakeRoom, false);
    rooms::Show(PanelJoinRoom, true);
    rooms::Show(PanelPopUpBuatRoom, false);
}

void LobbyCanvas::OnClick_ClosePopUpJoinRoom() {
    rooms::Show(PanelButtonMakeRoom, true);
    rooms::Show(PanelJoinRoom, false);
}

void LobbyCanvas::OnClickJoinRoom() {
    nameRoom = RoomNameInput ? RoomNameInput->text : "";
    namePassword = PasswordNameInput ? PasswordNameInput->text : "";
    PropertyTable expected;
    expected[namePassword] = ToNetValue(1);
    if (!Net::JoinRandomRoom(expected, 2)) return;
    rooms::Show(ButtonStart, false);
    rooms::Show(PanelPlayerList, true);
    rooms::Show(PanelJoinRoom, false);
    rooms::Show(PanelMenuAwal, false);
    rooms::Show(warningTunggu, true);
}

void LobbyCanvas::JoinFailed(bool hideWaiting) {
    rooms::Show(PanelButtonMakeRoom, true);
    rooms::Show(PanelPlayerList, false);
    rooms::Show(PanelJoinRoom, false);
    rooms::Show(PanelMenuAwal, true);
    rooms::Show(textwrongpassowrd, true);
    if (hideWaiting) rooms::Show(warningTunggu, false);
    Invoke(&LobbyCanvas::JedaMunculText, 5);
    Debug::Log("Joind Romm Failed");
}

void LobbyCanvas::OnJoinRandomFailed(short, const std::string&) { JoinFailed(true); }

void LobbyCanvas::OnJoinRoomFailed(short, const std::string&) { JoinFailed(false); }

void LobbyCanvas::OnJoinedRoom() { Debug::Log("Joind Romm Succes"); }

void LobbyCanvas::JedaMunculText() { rooms::Show(textwrongpassowrd, false); }

