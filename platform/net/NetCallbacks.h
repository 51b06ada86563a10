#pragma once
#include "platform/net/NetTypes.h"
#include <string>
#include <vector>

namespace platform {

// Reports of the networking service. A Behaviour that also derives from NetCallbacks receives
// them while it is awake, enabled and on an active object; others can subscribe with
// NetworkService::AddCallbackTarget.
//
// When reports arrive: in offline mode each report is delivered synchronously, inside the call
// that caused it (CreateRoom returns after OnCreatedRoom and OnJoinedRoom have run). Online,
// reports come from the server and are delivered at the frame pump (before Update), in the
// order they arrived, while the dispatch of incoming messages is running.
class NetCallbacks {
public:
    virtual ~NetCallbacks() = default;

    // Connection. connected() goes false -> true: OnConnectedToMaster; true -> false:
    // OnDisconnected. A connection attempt that never got through: OnConnectFailed only.
    virtual void OnConnectedToMaster() {}
    virtual void OnConnectFailed(DisconnectCause cause) {}
    virtual void OnDisconnected(DisconnectCause cause) {}

    // Lobby.
    virtual void OnJoinedLobby() {}
    virtual void OnLeftLobby() {}
    virtual void OnRoomListUpdate(const std::vector<RoomInfo>& rooms) {}

    // Rooms. OnCreatedRoom comes just before OnJoinedRoom.
    virtual void OnCreatedRoom() {}
    virtual void OnCreateRoomFailed(short code, const std::string& message) {}
    virtual void OnJoinedRoom() {}
    virtual void OnJoinRoomFailed(short code, const std::string& message) {}
    virtual void OnJoinRandomFailed(short code, const std::string& message) {}
    virtual void OnLeftRoom() {}

    // Members and properties.
    virtual void OnPlayerEnteredRoom(const PlayerRef& player) {}
    virtual void OnPlayerLeftRoom(const PlayerRef& player) {}
    virtual void OnMasterClientSwitched(const PlayerRef& newMaster) {}
    virtual void OnPlayerPropertiesUpdate(const PlayerRef& player, const PropertyTable& changed) {}
    virtual void OnRoomPropertiesUpdate(const PropertyTable& changed) {}

    // Friends: the answer to FindFriends.
    virtual void OnFriendListUpdate(const std::vector<FriendInfo>& friends) {}
};

}  // namespace platform
