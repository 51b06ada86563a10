#pragma once
#include "platform/core/Engine.h"
#include "platform/net/NetCallbacks.h"
#include "platform/ui/UI.h"
#include <string>

// The room menu: connects from the mode panel, enters the default lobby and creates a
// two-player password room.
class CreateRoom : public platform::Behaviour, public platform::NetCallbacks {
    PATROLI_BEHAVIOUR(CreateRoom)
public:
    platform::Handle<platform::InputField> RoomNameInput;
    platform::Handle<platform::InputField> PasswordNameInput;
    platform::Handle<platform::GameObject> OkCreate;
    std::string nameRoom;
    std::string namePassword;
    platform::Handle<platform::GameObject> popUpCreateRoom;
    platform::Handle<platform::GameObject> panelMenuRoom;
    platform::Handle<platform::GameObject> panelMenuPilihMode;
    platform::Handle<platform::GameObject> panelTombolBuatRoom;
    platform::Handle<platform::GameObject> panelWarningNoConnection;
    platform::Handle<platform::GameObject> panelMenuAwal;
    platform::Handle<platform::GameObject> panelPlayerList;
    platform::Handle<platform::GameObject> panelRoomList;

    // The lobby lists only this key of a password room; the password itself stays a room
    // property that the server matches joins against and never shows to the lobby.
    static constexpr const char* kLobbyKey = "patrolibareng";

    void Awake() override;
    PATROLI_FIELDS(RoomNameInput, PasswordNameInput, OkCreate, nameRoom, namePassword, popUpCreateRoom, panelMenuRoom, panelMenuPilihMode, panelTombolBuatRoom, panelWarningNoConnection, panelMenuAwal, panelPlayerList, panelRoomList, _GameVersions)

    void PasswordNameInputChange();
    void OnClick_OpenPopUpMakeRoom();
    void OnClick_ClosePopUpMakeRoom();
    void OnClick_CreateRoom();
    void OnClick_Connect();
    void OnCLick_CloseMenuRoom();
    void PopUPWarning();

    void OnCreatedRoom() override;
    void OnCreateRoomFailed(short code, const std::string& message) override;
    void OnLeftRoom() override;
    void OnConnectedToMaster() override;
    void OnJoinedLobby() override;
    void OnConnectFailed(platform::DisconnectCause cause) override;

    // The options of a password room.
    static platform::RoomOptions PasswordRoomOptions(const std::string& password);

private:
    std::string _GameVersions;
};
