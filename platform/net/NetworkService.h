#pragma once
#include "platform/core/Engine.h"
#include "platform/net/NetCallbacks.h"
#include "platform/net/NetReplication.h"
#include "platform/net/NetTransport.h"
#include "platform/net/NetTypes.h"
#include "platform/net/NetworkView.h"
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The room-based networking client of one engine: offline mode, connection, lobby, rooms,
// players, and (through NetReplication) spawning by template name, network views, remote
// calls and state streams.
//
// Requests go through a NetTransport: offline mode is the OfflineTransport, which answers every
// request at once, so its reports run synchronously inside the call (see NetCallbacks); online,
// the transport set with SetTransport. Without one, online operations log why and return false.
// Operations that return bool return whether the request was made (sent); the outcome is the
// report that follows.
class NetworkService : public Service {
public:
    NetworkService();  // for the current engine
    explicit NetworkService(Engine& engine);
    ~NetworkService() override;
    // The engine's networking client, made when the engine started.
    static NetworkService& Of(Engine& engine);

    Engine& engine() const { return *engine_; }

    // --- settings ---
    NetSettings& settings() { return settings_; }
    const std::string& gameVersion() const { return gameVersion_; }
    int sendRate() const { return sendRate_; }
    int serializationRate() const { return serializationRate_; }
    void SetSendRate(int perSecond);
    void SetSerializationRate(int perSecond);
    // Join the default lobby as soon as the master server is reached.
    bool autoJoinLobby = true;
    // Room members load the level the master client loads with LoadLevel.
    bool automaticallySyncScene = false;

    // --- connection ---
    // Switching on fails (false) while connected or connecting online. On: connected, on the
    // master, OnConnectedToMaster. Off: leaves the offline room (OnLeftRoom), OnDisconnected.
    bool SetOfflineMode(bool on);
    bool offlineMode() const { return offline_; }
    bool ConnectUsingSettings(const std::string& gameVersion);
    // Leaves the room (OnLeftRoom) and the connection (OnDisconnected); leaves offline mode too.
    // Does nothing, and reports nothing, when not connected.
    void Disconnect();
    bool connected() const;
    bool connectedAndReady() const;  // on the master, in the lobby or in a room
    bool connecting() const { return state_ == ClientState::ConnectingToMaster; }
    ClientState clientState() const { return state_; }
    int GetPing() const;  // ms; 0 offline or disconnected
    std::string cloudRegion() const;  // empty offline or disconnected
    void SetAuthValues(const AuthenticationValues& auth);
    const AuthenticationValues& authValues() const { return auth_; }

    // Chat clients of this engine that are connected or connecting: a headless run paces its
    // frames to real time while any is (or while this client is online).
    void NoteChatLink(int delta) { chatLinks_ = std::max(0, chatLinks_ + delta); }
    bool chatLinked() const { return chatLinks_ > 0; }

    // --- lobby ---
    bool JoinLobby(const TypedLobby& lobby = {});
    bool LeaveLobby();
    bool inLobby() const { return state_ == ClientState::JoinedLobby; }
    const std::vector<RoomInfo>& roomList() const { return roomList_; }

    // --- rooms ---
    // An empty name lets the service choose one.
    bool CreateRoom(const std::string& name, const RoomOptions& options = {}, const TypedLobby& lobby = {},
                    const std::vector<std::string>& expectedUsers = {});
    bool JoinRoom(const std::string& name, const std::vector<std::string>& expectedUsers = {});
    // expectedMaxPlayers 0: any size.
    bool JoinRandomRoom(const PropertyTable& expectedProperties = {}, int expectedMaxPlayers = 0,
                        const TypedLobby& lobby = {});
    bool JoinOrCreateRoom(const std::string& name, const RoomOptions& options = {}, const TypedLobby& lobby = {},
                          const std::vector<std::string>& expectedUsers = {});
    // becomeInactive: keep this player's place for the room's player time-to-live.
    bool LeaveRoom(bool becomeInactive = true);
    bool inRoom() const { return room_ != nullptr; }
    NetRoom* currentRoom() const { return room_.get(); }

    // --- players ---
    const PlayerRef& localPlayer() const { return local_; }
    const std::string& nickName() const;
    void SetNickName(const std::string& name);
    bool isMasterClient() const;
    PlayerRef masterClient() const;
    std::vector<PlayerRef> playerList() const;
    std::vector<PlayerRef> playerListOthers() const;
    // Only the master may hand the role on.
    bool SetMasterClient(const PlayerRef& player);
    int localActorNumber() const;  // -1 outside a room

    // --- friends ---
    bool FindFriends(const std::vector<std::string>& userIds);
    // Null until the first answer.
    const std::vector<FriendInfo>* friendList() const { return hasFriends_ ? &friends_ : nullptr; }

    // --- spawning and views ---
    // Builds the template on every client of the room; here it belongs to this client, whose
    // actor number and the view ids are set on every NetworkView before Awake. Null (logged)
    // outside a room or for an unknown template.
    GameObject* Instantiate(const std::string& templateName, Vec3 position, Quat rotation, int group = 0,
                            const std::vector<NetValue>& data = {});
    // Destroys a networked object on every client; only its controller may.
    bool Destroy(GameObject* obj);
    NetworkView* GetView(int viewID) const;
    std::vector<NetworkView*> views() const;

    // --- scenes ---
    // Loads between frames; the master of a room that synchronises scenes takes the room
    // along. Paused message dispatch resumes once the level has loaded.
    void LoadLevel(const std::string& sceneName);
    void LoadLevel(int buildIndex);

    // --- incoming messages ---
    // While off, received messages wait (in order) instead of being handled.
    void SetMessageQueueRunning(bool on);
    bool isMessageQueueRunning() const { return queueRunning_; }

    // --- report targets that are not behaviours ---
    void AddCallbackTarget(NetCallbacks* target);
    void RemoveCallbackTarget(NetCallbacks* target);

    // --- transport ---
    void SetTransport(std::unique_ptr<NetTransport> transport);
    NetTransport* transport() const { return transport_.get(); }
    // A message from the wire (or a test feed). Handled at once while dispatch runs and
    // nothing waits; otherwise queued for the next frame pump.
    void HandleIncoming(NetEvent ev);

    // --- what the game did, for tests and the console ---
    long serializationTicks() const { return replication_.serializationTicks(); }
    using SentRpc = NetReplication::SentRpc;
    const std::deque<SentRpc>& sentRpcs() const { return replication_.sentRpcs(); }  // the latest kMaxSentRpcRecord
    long sentRpcCount() const { return replication_.sentRpcCount(); }
    void ClearSentRpcs() { replication_.ClearSentRpcs(); }
    static constexpr size_t kMaxSentRpcRecord = NetReplication::kMaxSentRpcRecord;
    // The networked objects: views, spawns, remote calls and streams.
    NetReplication& replication() { return replication_; }
    const NetReplication& replication() const { return replication_; }

    // --- engine hooks ---
    void OnFramePump() override;
    void OnEndOfFrame() override;  // the frame's streams serialised, the send
    void OnSceneLoaded(const std::string& name) override;
    void OnObjectDestroyed(GameObject& obj) override;

    // --- used by NetworkView, NetPlayer and NetRoom ---
    void RegisterView(NetworkView& view);
    void UnregisterView(NetworkView& view);
    void SendRpc(NetworkView& view, const std::string& method, RpcTarget target, std::vector<NetValue> args);
    bool SetPlayerProperties(NetPlayer& player, const PropertyTable& changes);
    bool SetRoomProperties(const PropertyTable& changes);
    void SetRoomFlags(bool isOpen, bool isVisible);

    static constexpr size_t kMaxRpcArgs = NetReplication::kMaxRpcArgs;
    static constexpr size_t kMaxNameLength = NetReplication::kMaxNameLength;
    static constexpr size_t kMaxQueuedMessages = 10000;

private:
    // The transport requests go to: offline mode's own, else the online one (may be null).
    NetTransport* wire() const { return offline_ ? offlineWire_.get() : transport_.get(); }
    // Handles at once what a transport without a wire answered to the request just made.
    void TakeAnswers();
    void Log(const std::string& s) const;
    void LogWarning(const std::string& s) const;
    bool NoTransport(const char* op) const;
    bool RoomRequestOk(const char* op, const std::string& name, const RoomOptions& options) const;
    bool JoinRequestOk(const char* op) const;
    void Joining();
    void Apply(NetEvent& ev);
    template <class F>
    void Report(const char* name, F&& fn);
    void EnterRoom(const RoomSnapshot& snap);
    void CleanUpRoom();
    void ApplyProps(PropertyTable& target, const PropertyTable& changes);

    Engine* engine_;
    NetSettings settings_;
    std::string gameVersion_;
    int sendRate_ = 20;
    int serializationRate_ = 10;
    double sendAccum_ = 0;
    double serializeAccum_ = 0;

    bool offline_ = false;
    ClientState state_ = ClientState::Disconnected;
    ClientState stateBeforeJoin_ = ClientState::ConnectedToMaster;
    bool leaving_ = false;
    AuthenticationValues auth_;
    PlayerRef local_;
    std::unique_ptr<NetRoom> room_;
    std::vector<RoomInfo> roomList_;
    std::vector<FriendInfo> friends_;
    bool hasFriends_ = false;

    int chatLinks_ = 0;
    bool createdPending_ = false;  // a created-room answer waits for the room it made
    bool queueRunning_ = true;
    bool resumeQueueOnLoad_ = false;
    std::deque<NetEvent> pending_;
    std::vector<NetCallbacks*> extraTargets_;

    NetReplication replication_;
    std::unique_ptr<NetTransport> offlineWire_;
    std::unique_ptr<NetTransport> transport_;
    friend class NetReplication;
};

}  // namespace platform
