/*
 * Declares a join that is settled in two steps: OnClickJoinRoom sends the request and switches the
 * panels, and a later network callback confirms it or undoes the switch. The panels and input
 * fields are handles listed in PATROLI_FIELDS, and both input fields are tested before they are
 * read.
 */
#pragma once
#include "platform/core/Engine.h"
#include "platform/net/NetCallbacks.h"
#include "platform/ui/UI.h"
#include <string>
#include "rooms/RoomLayputGroup.h"


// The lobby's join pop-up: joins a password room and reacts to a failed join.
class LobbyCanvas : public platform::Behaviour, public platform::NetCallbacks {
    PATROLI_BEHAVIOUR(LobbyCanvas)
public:
    platform::Handle<RoomLayputGroup> _roomLayoutGroup;
    platform::Handle<platform::GameObject> ButtonStart;
    platform::Handle<platform::GameObject> PanelMenuAwal;
    platform::Handle<platform::GameObject> PanelJoinRoom;
    platform::Handle<platform::GameObject> PanelButtonMakeRoom;
    platform::Handle<platform::GameObject> PanelPlayerList;
    platform::Handle<platform::GameObject> PanelPopUpBuatRoom;
    // Follows the password length: shown from two bytes on, hidden below that, and updated by
    // PasswordNameInputChange.
    platform::Handle<platform::GameObject> OkJoin;
    platform::Handle<platform::GameObject> textwrongpassowrd;
    platform::Handle<platform::InputField> RoomNameInput;
    platform::Handle<platform::InputField> PasswordNameInput;
    // Both strings are copied from the input fields at the join click, so later typing does not
    // alter them; a missing field gives an empty string.
    std::string nameRoom;
    std::string namePassword;
    platform::Handle<platform::GameObject> warningTunggu;

    RoomLayputGroup* RommLayoutGroup() const { return _roomLayoutGroup.get(); }

    PATROLI_FIELDS(_roomLayoutGroup, ButtonStart, PanelMenuAwal, PanelJoinRoom, PanelButtonMakeRoom, PanelPlayerList, PanelPopUpBuatRoom, OkJoin, textwrongpassowrd, RoomNameInput, PasswordNameInput, nameRoom, namePassword, warningTunggu)

    void PasswordNameInputChange();
    void OnClick_PopUpJoinRoom();
    void OnClick_ClosePopUpJoinRoom();
    void OnClickJoinRoom();
    void JedaMunculText();

    void OnJoinRandomFailed(short code, const std::string& message) override;
    void OnJoinRoomFailed(short code, const std::string& message) override;
    void OnJoinedRoom() override;

private:
    // Common end of both failure callbacks; `hideWaiting` decides whether the waiting notice goes
    // down too.
    void JoinFailed(bool hideWaiting);
};
