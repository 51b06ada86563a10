#pragma once
#include "platform/chat/ChatClient.h"
#include "platform/core/Engine.h"
#include "platform/net/NetCallbacks.h"
#include "platform/ui/UI.h"
#include <memory>
#include <string>

// The friend mode: joins the chat service under the player name, opens a friend room named
// after its owner, invites another player by name with a private message and lets the
// invited player accept (join the inviter's room) or reject.
class ChatManager : public platform::Behaviour, public platform::NetCallbacks, public platform::ChatListener {
    PATROLI_BEHAVIOUR(ChatManager)
public:
    std::unique_ptr<platform::ChatClient> chatclient;
    bool isReadyJoin = false;
    bool isConnecting = false;
    platform::Handle<platform::InputField> inputID;
    std::string nameUserID;
    platform::Handle<platform::GameObject> menuModeFriends;
    platform::Handle<platform::GameObject> _Panel1;
    platform::Handle<platform::GameObject> _panelInputField;
    std::string inviteShow;
    platform::Handle<platform::GameObject> PanelInvite;
    platform::Handle<platform::Text> textSender;
    std::string senderInvite;
    platform::Handle<platform::GameObject> panelPopUp;
    platform::Handle<platform::GameObject> panelPanduan;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnApplicationQuit() override;
    void OnDestroy() override;
    PATROLI_FIELDS(PATROLI_READONLY(chatclient, chatclient != nullptr), isReadyJoin, isConnecting, inputID, nameUserID, menuModeFriends, _Panel1, _panelInputField, inviteShow, PanelInvite, textSender, senderInvite, panelPopUp, panelPanduan, _GameVersions)

    void OnClick_BukaMenuModeFriend();
    void OnClick_TutupMenuModeFriend();
    void OnCLick_InputID();
    void SndPrivateMessage();
    void OnClick_Terima();
    void OnCLick_Tolak();
    void OnClick_Panduan();

    std::string GetUniqueID();
    void GetConnected();
    platform::Routine JedaTolak();
    platform::Routine JedaPopUp();

    // Networking reports.
    void OnConnectedToMaster() override;
    void OnCreatedRoom() override;
    void OnCreateRoomFailed(short code, const std::string& message) override;
    void OnLeftRoom() override;
    void OnJoinedRoom() override;
    void OnDisconnected(platform::DisconnectCause cause) override;
    using platform::ChatListener::OnDisconnected;  // the chat's own disconnect report does nothing
    // A connection that never got through ends the same way as a lost one.
    void OnConnectFailed(platform::DisconnectCause cause) override { OnDisconnected(cause); }

    // Chat reports.
    void OnConnected() override;
    void OnPrivateMessage(const std::string& sender, const platform::NetValue& message, const std::string& channel) override;
    void OnUserSubscribed(const std::string& channel, const std::string& user) override;
    void OnUserUnsubscribed(const std::string& channel, const std::string& user) override;


private:
    std::string _GameVersions = "1.0.1";
    // A single-player start's offline room is not the friend mode's: leaving it (a start that
    // could not go through) and switching offline mode off are not its room left or a lost
    // connection.
    bool inOfflineRoom_ = false;
    bool offlineAtStart_ = false;
    void ConnectNetwork();
};
