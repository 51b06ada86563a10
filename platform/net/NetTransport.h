#pragma once
// The wire under the online client. NetworkService keeps the client's state (rooms, players,
// views) and delivers the reports; a transport only carries requests out and events in.
// Everything runs on the main thread: the service calls Poll at each frame pump and Flush at
// the send rate.
#include "platform/net/NetTypes.h"
#include <string>
#include <vector>

namespace platform {

// A room as the server describes it when this client joins.
struct RoomSnapshot {
    std::string name;
    int maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    PropertyTable customProperties;
    std::vector<std::string> propertiesListedInLobby;
    int masterClientId = 0;
    int localActorNumber = 0;
    std::string syncedScene;  // the master's loaded level, when it synchronises scenes
    struct Member {
        int actorNumber = 0;
        std::string nickName;
        std::string userId;
        bool isInactive = false;
        PropertyTable customProperties;
    };
    std::vector<Member> members;  // the local player included
};

struct InstantiateMessage {
    std::string templateName;
    Vec3 position{0, 0, 0};
    Quat rotation = Identity();
    int group = 0;
    std::vector<NetValue> data;
    int ownerActorNr = 0;
    std::vector<int> viewIDs;  // one per NetworkView of the tree, in hierarchy order
};

struct NetEvent {
    enum class Type {
        ConnectedToMaster,
        ConnectFailed,
        Disconnected,
        JoinedLobby,
        LeftLobby,
        RoomList,
        CreatedRoom,  // followed by JoinedRoom
        CreateRoomFailed,
        JoinedRoom,
        JoinRoomFailed,
        JoinRandomFailed,
        LeftRoom,
        PlayerEntered,
        PlayerLeft,
        MasterClientSwitched,
        RoomProperties,
        RoomFlags,  // the master opened/closed or showed/hid the room
        PlayerProperties,
        FriendList,
        Rpc,
        Stream,
        Instantiate,
        Destroy,
        LoadLevel,
    };
    Type type = Type::ConnectedToMaster;
    DisconnectCause cause = DisconnectCause::None;
    short code = 0;
    std::string message;
    std::vector<RoomInfo> rooms;
    RoomSnapshot room;                 // JoinedRoom
    RoomSnapshot::Member member;       // PlayerEntered
    int actorNumber = 0;               // PlayerLeft, MasterClientSwitched, PlayerProperties; sender of Rpc/Stream/Instantiate/Destroy/LoadLevel
    PropertyTable properties;          // RoomProperties, PlayerProperties
    std::vector<FriendInfo> friends;   // FriendList
    int viewID = 0;                    // Rpc, Stream, Destroy
    std::string method;                // Rpc
    std::vector<NetValue> values;      // Rpc arguments, Stream values
    InstantiateMessage instantiate;    // Instantiate
    std::string sceneName;             // LoadLevel
    bool isOpen = true, isVisible = true;  // RoomFlags
};

class NetTransport {
public:
    virtual ~NetTransport() = default;

    // Each request returns whether it was handed to the wire; its answer comes as an event.
    virtual bool Connect(const NetSettings& settings, const std::string& gameVersion, const AuthenticationValues& auth,
                         const std::string& nickName) = 0;
    virtual void Disconnect() = 0;
    virtual bool JoinLobby(const TypedLobby& lobby) = 0;
    virtual bool LeaveLobby() = 0;
    virtual bool CreateRoom(const std::string& name, const RoomOptions& options, const TypedLobby& lobby,
                            const std::vector<std::string>& expectedUsers) = 0;
    virtual bool JoinRoom(const std::string& name, const std::vector<std::string>& expectedUsers) = 0;
    virtual bool JoinRandomRoom(const PropertyTable& expectedProperties, int expectedMaxPlayers, const TypedLobby& lobby) = 0;
    virtual bool JoinOrCreateRoom(const std::string& name, const RoomOptions& options, const TypedLobby& lobby,
                                  const std::vector<std::string>& expectedUsers) = 0;
    virtual bool LeaveRoom(bool becomeInactive) = 0;
    virtual bool SetRoomProperties(const PropertyTable& changes) = 0;
    virtual bool SetRoomFlags(bool isOpen, bool isVisible) = 0;
    virtual bool SetPlayerProperties(int actorNumber, const PropertyTable& changes) = 0;
    virtual bool SetNickName(const std::string& nickName) = 0;
    virtual bool SetMasterClient(int actorNumber) = 0;
    virtual bool FindFriends(const std::vector<std::string>& userIds) = 0;
    virtual bool SendRpc(int viewID, const std::string& method, RpcTarget target, const std::vector<NetValue>& args) = 0;
    virtual bool SendStream(int viewID, const std::vector<NetValue>& values) = 0;
    virtual bool SendInstantiate(const InstantiateMessage& message) = 0;
    virtual bool SendDestroy(int viewID) = 0;
    virtual bool SendLoadLevel(const std::string& sceneName) = 0;

    virtual void Flush() = 0;
    virtual void Poll(std::vector<NetEvent>& out) = 0;
    virtual int RoundTripMs() const = 0;
    virtual std::string Region() const = 0;
    // A transport without a wire (offline) answers each request inside the call: the service
    // handles those answers before the request returns, whatever the message queue, and runs
    // what would come back through a server here.
    virtual bool answersAtOnce() const { return false; }
};

}  // namespace platform
