/*
 * Joins a room by its password instead of picking one from a list. The click sends the request and
 * switches to the player list at once, before the answer is known; a failure callback then goes
 * through JoinFailed, which puts the menu back and shows the wrong password text for five seconds.
 */
#include "rooms/LobbyCanvas.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "rooms/RoomLayputGroup.h"
#include "rooms/RoomUi.h"

using namespace platform;

void LobbyCanvas::PasswordNameInputChange() {
    platform::Show(OkJoin, PasswordNameInput && PasswordNameInput->text.size() >= 2);
}

void LobbyCanvas::OnClick_PopUpJoinRoom() {
    platform::Show(PanelButtonMakeRoom, false);
    platform::Show(PanelJoinRoom, true);
    platform::Show(PanelPopUpBuatRoom, false);
}

void LobbyCanvas::OnClick_ClosePopUpJoinRoom() {
    platform::Show(PanelButtonMakeRoom, true);
    platform::Show(PanelJoinRoom, false);
}

void LobbyCanvas::OnClickJoinRoom() {
    nameRoom = RoomNameInput ? RoomNameInput->text : "";
    namePassword = PasswordNameInput ? PasswordNameInput->text : "";
    PropertyTable expected;
    // Must equal the pair CreateRoom::PasswordRoomOptions stores: typing "ab" asks for a
    // two-player room that has {"ab": 1}.
    expected[namePassword] = ToNetValue(1);
    // A request that could not be sent leaves the pop-up open, with no panel changed.
    if (!Net::JoinRandomRoom(expected, 2)) return;
    platform::Show(ButtonStart, false);
    platform::Show(PanelPlayerList, true);
    platform::Show(PanelJoinRoom, false);
    platform::Show(PanelMenuAwal, false);
    platform::Show(warningTunggu, true);
}

void LobbyCanvas::JoinFailed(bool hideWaiting) {
    platform::Show(PanelButtonMakeRoom, true);
    platform::Show(PanelPlayerList, false);
    platform::Show(PanelJoinRoom, false);
    platform::Show(PanelMenuAwal, true);
    platform::Show(textwrongpassowrd, true);
    if (hideWaiting) platform::Show(warningTunggu, false);
    // The delay starts with the failure, and JedaMunculText hides nothing but the text.
    Invoke(&LobbyCanvas::JedaMunculText, 5);
    Debug::Log("Joind Romm Failed");
}

void LobbyCanvas::OnJoinRandomFailed(short, const std::string&) { JoinFailed(true); }

void LobbyCanvas::OnJoinRoomFailed(short, const std::string&) { JoinFailed(false); }

void LobbyCanvas::OnJoinedRoom() { Debug::Log("Joind Romm Succes"); }

void LobbyCanvas::JedaMunculText() { platform::Show(textwrongpassowrd, false); }

