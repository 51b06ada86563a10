/*
 * Gives game code static access to the networking client by forwarding each call to the
 * NetworkService of the engine that is current at that moment. It keeps no state, so settings,
 * connection, room and players all live in the service, and making another engine current
 * redirects the next call. A session starts with offline mode or a connection, then enters a room,
 * and after that can spawn objects. References and pointers handed out here point into the service
 * and change with it.
 */
#pragma once
// The networking service as game code sees it: `Net::` static calls on the running engine's
// NetworkService, the NetworkView component, state streams, remote-call tables and reports.
//
//   Net::SetOfflineMode(true);
//   RoomOptions o; o.isVisible = false; o.isOpen = false; o.maxPlayers = 1;
//   if (Net::CreateRoom(Net::NickName(), o)) ...       // OnCreatedRoom/OnJoinedRoom ran already
//   Net::Instantiate("MobilPolisi", pos, Identity(), 0);
//   GetComponent<NetworkView>()->RPC("RPC_SirineAktif", RpcTarget::All);
#include "platform/core/Engine.h"
#include "platform/net/NetCallbacks.h"
#include "platform/net/NetStream.h"
#include "platform/net/NetTypes.h"
#include "platform/net/NetworkService.h"
#include "platform/net/NetworkView.h"
#include "platform/net/RemoteCalls.h"

namespace platform {

struct Net {
    // Looked up again on every call and dereferenced without a test, so an engine must be current
    // and must have its network service.
    static NetworkService& Service() { return NetworkService::Of(Engine::Current()); }

    // settings
    static NetSettings& Settings() { return Service().settings(); }
    // A rate outside 1 to 1000 is logged and the old one stays. A rate of 20 makes the interval
    // between sends 1/20 = 0.05 s, measured in the engine's frame time.
    static void SetSendRate(int perSecond) { Service().SetSendRate(perSecond); }
    static void SetSerializationRate(int perSecond) { Service().SetSerializationRate(perSecond); }
    static int SendRate() { return Service().sendRate(); }
    static int SerializationRate() { return Service().serializationRate(); }
    static void SetAutomaticallySyncScene(bool on) { Service().automaticallySyncScene = on; }
    static bool AutomaticallySyncScene() { return Service().automaticallySyncScene; }
    // Read when the master server is reached, so set it before connecting; turning it on later
    // does not join a lobby by itself.
    static void SetAutoJoinLobby(bool on) { Service().autoJoinLobby = on; }

    // connection
    static bool SetOfflineMode(bool on) { return Service().SetOfflineMode(on); }
    static bool OfflineMode() { return Service().offlineMode(); }
    // True means that connecting has begun. The client reaches the master server in a later frame
    // pump, so requests made right after this call are still refused.
    static bool ConnectUsingSettings(const std::string& gameVersion) { return Service().ConnectUsingSettings(gameVersion); }
    static void Disconnect() { Service().Disconnect(); }
    static bool IsConnected() { return Service().connected(); }
    // Stricter than IsConnected: while a join or leave is waiting for its answer, IsConnected is
    // true and this is false.
    static bool IsConnectedAndReady() { return Service().connectedAndReady(); }
    static bool IsConnecting() { return Service().connecting(); }
    static ClientState NetworkClientState() { return Service().clientState(); }
    static int GetPing() { return Service().GetPing(); }
    static std::string CloudRegion() { return Service().cloudRegion(); }
    static void SetAuthValues(const AuthenticationValues& a) { Service().SetAuthValues(a); }
    static const AuthenticationValues& AuthValues() { return Service().authValues(); }

    // lobby
    static bool JoinLobby(const TypedLobby& lobby = {}) { return Service().JoinLobby(lobby); }
    static bool LeaveLobby() { return Service().LeaveLobby(); }
    static bool InLobby() { return Service().inLobby(); }
    // The service's own list, replaced by each room list that arrives and emptied on leaving the
    // lobby or disconnecting. Copy it to keep a result.
    static const std::vector<RoomInfo>& RoomList() { return Service().roomList(); }

    // rooms
    static bool CreateRoom(const std::string& name, const RoomOptions& options = {}, const TypedLobby& lobby = {},
                           const std::vector<std::string>& expectedUsers = {}) {
        return Service().CreateRoom(name, options, lobby, expectedUsers);
    }
    static bool JoinRoom(const std::string& name, const std::vector<std::string>& expectedUsers = {}) {
        return Service().JoinRoom(name, expectedUsers);
    }
    static bool JoinRandomRoom(const PropertyTable& expected = {}, int expectedMaxPlayers = 0, const TypedLobby& lobby = {}) {
        return Service().JoinRandomRoom(expected, expectedMaxPlayers, lobby);
    }
    static bool JoinOrCreateRoom(const std::string& name, const RoomOptions& options = {}, const TypedLobby& lobby = {},
                                 const std::vector<std::string>& expectedUsers = {}) {
        return Service().JoinOrCreateRoom(name, options, lobby, expectedUsers);
    }
    static bool LeaveRoom(bool becomeInactive = true) { return Service().LeaveRoom(becomeInactive); }
    static bool InRoom() { return Service().inRoom(); }
    // Owned by the service and null outside a room. The pointer dies when the room is left, so
    // fetch it again instead of storing it.
    static NetRoom* CurrentRoom() { return Service().currentRoom(); }

    // players
    static const PlayerRef& LocalPlayer() { return Service().localPlayer(); }
    static const std::string& NickName() { return Service().nickName(); }
    static void SetNickName(const std::string& n) { Service().SetNickName(n); }
    static bool IsMasterClient() { return Service().isMasterClient(); }
    static PlayerRef MasterClient() { return Service().masterClient(); }
    // The vector is a copy, so it can be walked while players come and go, but the players in it
    // are shared with the room.
    static std::vector<PlayerRef> PlayerList() { return Service().playerList(); }
    static std::vector<PlayerRef> PlayerListOthers() { return Service().playerListOthers(); }
    static bool SetMasterClient(const PlayerRef& p) { return Service().SetMasterClient(p); }

    // friends
    static bool FindFriends(const std::vector<std::string>& userIds) { return Service().FindFriends(userIds); }
    // A null pointer means no answer yet, while an empty list is an answer without entries.
    static const std::vector<FriendInfo>* Friends() { return Service().friendList(); }

    // spawning
    static GameObject* Instantiate(const std::string& templateName, Vec3 position, Quat rotation, int group = 0,
                                   const std::vector<NetValue>& data = {}) {
        return Service().Instantiate(templateName, position, rotation, group, data);
    }
    static bool Destroy(GameObject* obj) { return Service().Destroy(obj); }

    // scenes and messages
    static void LoadLevel(const std::string& sceneName) { Service().LoadLevel(sceneName); }
    static void LoadLevel(int buildIndex) { Service().LoadLevel(buildIndex); }
    static void SetMessageQueueRunning(bool on) { Service().SetMessageQueueRunning(on); }
    static bool IsMessageQueueRunning() { return Service().isMessageQueueRunning(); }
};

}  // namespace platform
