/*
 * Runs the client as a state machine: a request checks the state, goes to the current transport
 * and sets a provisional state, and the event that answers it is turned by Apply into the new
 * state, room and player data, and then reports. Offline, TakeAnswers applies the answers inside
 * the request; online, OnFramePump polls them and passes them through HandleIncoming, which queues
 * them while dispatch is paused. OnEndOfFrame writes the object streams and then flushes the
 * transport. Spawned objects, views and remote calls are handed to replication_, which shares the
 * room and the local player with this class.
 */
#include "platform/net/NetworkService.h"
#include "platform/core/GameObject.h"
#include "platform/net/OfflineTransport.h"
#include <algorithm>

namespace platform {

static const ServiceMaker<NetworkService> kMaker(ServiceSlot::Network);

NetworkService& NetworkService::Of(Engine& engine) { return *engine.GetService<NetworkService>(); }

NetworkService::NetworkService() : NetworkService(Engine::Current()) {}

NetworkService::NetworkService(Engine& engine) : engine_(&engine), replication_(*this) {
    // The local player is made once and lives as long as the service, so a nickname can be set
    // before any connection. Actor number -1 marks it as outside a room.
    local_ = std::make_shared<NetPlayer>(this, -1, true);
    settings_.appVersion = engine.version();
}

NetworkService::~NetworkService() {
    // The answer is not polled, so no event is applied and no report runs from here while the
    // service is being destroyed.
    if (transport_) transport_->Disconnect();
}

void NetworkService::Log(const std::string& s) const { engine_->Log(LogLevel::Info, s); }
void NetworkService::LogWarning(const std::string& s) const {
    engine_->Log(LogLevel::Warning, s);
}
bool NetworkService::NoTransport(const char* op) const {
    // The result is true when the request cannot go out, so callers return false on it. In offline
    // mode the offline transport counts as the wire.
    if (wire()) return false;
    LogWarning(std::string(op) + " not sent: no online transport is available");
    return true;
}

void NetworkService::TakeAnswers() {
    NetTransport* w = wire();
    // An online transport is left alone here; its events wait for the next frame pump.
    if (!w || !w->answersAtOnce()) return;
    // The answers go straight to Apply and not through HandleIncoming, so a paused message queue
    // does not hold back the result of an offline request. The list is local because a handler run
    // by Apply may make another request and enter this method again.
    std::vector<NetEvent> answers;
    w->Poll(answers);
    for (auto& ev : answers) Apply(ev);
}

// Reports go to a snapshot of the targets: a handler may create, destroy or disable others.
template <class F>
void NetworkService::Report(const char* name, F&& fn) {
    std::vector<Handle<Behaviour>> targets;
    // Behaviours are picked by whether they also implement NetCallbacks, so a component needs no
    // registration to receive reports. Other objects use AddCallbackTarget.
    for (auto* b : engine_->behaviours())
        if (b && b->Alive() && dynamic_cast<NetCallbacks*>(b)) targets.emplace_back(b);
    for (auto& h : targets) {
        Behaviour* b = h.get();
        engine_->Deliver(Delivery::NetworkReport, b, [&] { fn(*dynamic_cast<NetCallbacks*>(b)); }, name);
    }
    // The loop walks a copy because a handler may add or remove targets. Each one is looked up in
    // the live list again before its call, so a target removed by an earlier handler is skipped
    // and its pointer is not used; one added meanwhile waits for the next report.
    auto extra = extraTargets_;
    for (auto* t : extra)
        if (std::find(extraTargets_.begin(), extraTargets_.end(), t) != extraTargets_.end())
            engine_->Guard(nullptr, name, [&] { fn(*t); });
}

// ---------------------------------------------------------------- settings

void NetworkService::SetSendRate(int perSecond) {
    // OnEndOfFrame divides by this rate, so zero must not get in. The limits themselves pass: 1
    // gives an interval of one second, 1000 gives one millisecond.
    if (perSecond <= 0 || perSecond > 1000) {
        LogWarning("Send rate " + std::to_string(perSecond) + " ignored: it must be 1 to 1000 per second");
        return;
    }
    sendRate_ = perSecond;
}

void NetworkService::SetSerializationRate(int perSecond) {
    if (perSecond <= 0 || perSecond > 1000) {
        LogWarning("Serialization rate " + std::to_string(perSecond) + " ignored: it must be 1 to 1000 per second");
        return;
    }
    serializationRate_ = perSecond;
}

// ---------------------------------------------------------------- connection

bool NetworkService::connected() const {
    // States that wait for an answer, such as Joining or Leaving, count as connected. A state
    // added to the enum later will count as connected too unless it is listed here.
    switch (state_) {
        case ClientState::Disconnected:
        case ClientState::ConnectingToMaster:
        case ClientState::Disconnecting: return false;
        default: return true;
    }
}

bool NetworkService::connectedAndReady() const {
    return state_ == ClientState::ConnectedToMaster || state_ == ClientState::JoinedLobby || state_ == ClientState::Joined;
}

bool NetworkService::SetOfflineMode(bool on) {
    // Asking for the mode already in force succeeds without any report.
    if (on == offline_) return true;
    if (on) {
        if (state_ != ClientState::Disconnected) {
            LogWarning(std::string("Offline mode can't be switched on while connected online (") + ToString(state_) +
                       "); disconnect first");
            return false;
        }
        // Must be set before TakeAnswers, because wire() chooses the transport by this flag. Apply
        // also reads it to keep offline mode out of the lobby.
        offline_ = true;
        // Made on first use and kept, so switching offline mode off and on again reuses the same
        // transport.
        if (!offlineWire_) offlineWire_ = std::make_unique<OfflineTransport>(*engine_);
        local_->userId_ = auth_.userId;
        state_ = ClientState::ConnectingToMaster;
        offlineWire_->Connect(settings_, gameVersion_, auth_, local_->nickName_);
        TakeAnswers();
        return true;
    }
    // offline_ is not cleared here: the transport's Disconnected event does that in Apply, after
    // the room has been cleaned up.
    Disconnect();
    return true;
}

bool NetworkService::ConnectUsingSettings(const std::string& gameVersion) {
    if (offline_) {
        LogWarning("ConnectUsingSettings ignored: offline mode is on");
        return false;
    }
    if (state_ != ClientState::Disconnected) {
        LogWarning(std::string("ConnectUsingSettings ignored: already ") + ToString(state_));
        return false;
    }
    gameVersion_ = gameVersion;
    if (NoTransport("ConnectUsingSettings")) return false;
    // The user id is taken over at each connection start, which also picks up values that
    // SetAuthValues stored during a room.
    local_->userId_ = auth_.userId;
    if (!transport_->Connect(settings_, gameVersion_, auth_, local_->nickName_)) {
        LogWarning("ConnectUsingSettings failed: the connection could not be started");
        return false;
    }
    // Set once the transport has accepted the start. After a refusal the state is still
    // Disconnected, so the game can simply try again.
    state_ = ClientState::ConnectingToMaster;
    return true;
}

void NetworkService::Disconnect() {
    if (state_ == ClientState::Disconnected || state_ == ClientState::Disconnecting) return;
    // The transport answers with a Disconnected event, which reports the room left as well.
    if (!wire()) {
        // This happens when the transport was taken away with SetTransport(nullptr) during a
        // session. The event is made by hand so that the same cleanup and reports run as for a
        // real answer.
        NetEvent ev;
        ev.type = NetEvent::Type::Disconnected;
        ev.cause = DisconnectCause::DisconnectByClientLogic;
        state_ = ClientState::Disconnecting;
        Apply(ev);
        return;
    }
    // Set before the answer is applied, since Apply picks the report by the state. Giving up while
    // still ConnectingToMaster therefore ends in OnDisconnected, not in OnConnectFailed.
    state_ = ClientState::Disconnecting;
    wire()->Disconnect();
    TakeAnswers();
}

int NetworkService::GetPing() const {
    if (!wire() || !connected()) return 0;
    return wire()->RoundTripMs();
}

std::string NetworkService::cloudRegion() const {
    if (!wire() || !connected()) return "";
    return wire()->Region();
}

void NetworkService::SetAuthValues(const AuthenticationValues& auth) {
    auth_ = auth;
    // Inside a room the player keeps the id it entered with; the new values are stored and take
    // effect at the next connection start.
    if (!inRoom()) local_->userId_ = auth.userId;
}

// ---------------------------------------------------------------- lobby

bool NetworkService::JoinLobby(const TypedLobby& lobby) {
    if (state_ != ClientState::ConnectedToMaster) {
        LogWarning(std::string("JoinLobby not sent: the client is ") + ToString(state_) + ", not on the master server");
        return false;
    }
    if (NoTransport("JoinLobby")) return false;
    if (!wire()->JoinLobby(lobby)) return false;
    // Has to stand before TakeAnswers: an answer applied there sets JoinedLobby, which this line
    // would otherwise overwrite.
    state_ = ClientState::JoiningLobby;
    TakeAnswers();
    return true;
}

bool NetworkService::LeaveLobby() {
    if (state_ != ClientState::JoinedLobby) {
        LogWarning("LeaveLobby not sent: not in a lobby");
        return false;
    }
    if (NoTransport("LeaveLobby") || !wire()->LeaveLobby()) return false;
    // The state stays JoinedLobby until the LeftLobby event is applied, so online inLobby() is
    // still true when this call returns.
    TakeAnswers();
    return true;
}

// ---------------------------------------------------------------- rooms

bool NetworkService::JoinRequestOk(const char* op) const {
    if (room_ || state_ == ClientState::Joining) {
        LogWarning(std::string(op) + " not sent: already in or joining a room");
        return false;
    }
    // Refuses requests while an earlier one is unanswered, for example in JoiningLobby or Leaving,
    // so that two answers cannot compete for the state.
    if (!connectedAndReady()) {
        LogWarning(std::string(op) + " not sent: the client is " + ToString(state_));
        return false;
    }
    return !NoTransport(op);
}

bool NetworkService::RoomRequestOk(const char* op, const std::string& name, const RoomOptions& options) const {
    // Tested before the arguments, so a call made inside a room logs that and not a bad option.
    // JoinRequestOk tests it again for the callers that come to it directly.
    if (room_ || state_ == ClientState::Joining) {
        LogWarning(std::string(op) + " not sent: already in or joining a room");
        return false;
    }
    // Both ends are allowed: 0 and 255 pass, 256 is refused.
    if (options.maxPlayers < 0 || options.maxPlayers > 255) {
        LogWarning(std::string(op) + " not sent: maximum players must be 0 to 255");
        return false;
    }
    // The length is counted in bytes, so a UTF-8 name with accented letters reaches the limit with
    // fewer characters. An empty name passes.
    if (name.size() > kMaxNameLength) {
        LogWarning(std::string(op) + " not sent: the room name is too long");
        return false;
    }
    return JoinRequestOk(op);
}

// A join request is on its way; its answer (joined or failed) restores the state.
void NetworkService::Joining() {
    // Saved before it is overwritten. A failed join from the lobby runs JoinedLobby, Joining,
    // JoinedLobby, so the player is still in the lobby afterwards. Call this after the transport
    // has accepted the request, or no answer would come to end the Joining state.
    stateBeforeJoin_ = state_;
    state_ = ClientState::Joining;
    TakeAnswers();
}

bool NetworkService::CreateRoom(const std::string& name, const RoomOptions& options, const TypedLobby& lobby,
                                const std::vector<std::string>& expectedUsers) {
    if (!RoomRequestOk("CreateRoom", name, options)) return false;
    if (!wire()->CreateRoom(name, options, lobby, expectedUsers)) return false;
    Joining();
    return true;
}

bool NetworkService::JoinRoom(const std::string& name, const std::vector<std::string>& expectedUsers) {
    if (!JoinRequestOk("JoinRoom")) return false;
    if (!wire()->JoinRoom(name, expectedUsers)) return false;
    Joining();
    return true;
}

bool NetworkService::JoinRandomRoom(const PropertyTable& expected, int expectedMaxPlayers, const TypedLobby& lobby) {
    if (!JoinRequestOk("JoinRandomRoom")) return false;
    if (!wire()->JoinRandomRoom(expected, expectedMaxPlayers, lobby)) return false;
    Joining();
    return true;
}

bool NetworkService::JoinOrCreateRoom(const std::string& name, const RoomOptions& options, const TypedLobby& lobby,
                                      const std::vector<std::string>& expectedUsers) {
    if (!RoomRequestOk("JoinOrCreateRoom", name, options)) return false;
    if (!wire()->JoinOrCreateRoom(name, options, lobby, expectedUsers)) return false;
    Joining();
    return true;
}

bool NetworkService::LeaveRoom(bool becomeInactive) {
    if (!room_) {
        LogWarning("LeaveRoom ignored: not in a room");
        return false;
    }
    // A second call while the first is unanswered counts as success and sends nothing.
    if (leaving_) return true;
    if (NoTransport("LeaveRoom")) return false;
    if (!wire()->LeaveRoom(becomeInactive)) return false;
    // The flag and the state are set before the answer is taken, because CleanUpRoom resets the
    // flag. Online, room_ remains until the LeftRoom event, so inRoom() stays true while the state
    // is Leaving.
    leaving_ = true;
    state_ = ClientState::Leaving;
    TakeAnswers();
    return true;
}

// Objects spawned in the room go with it; scene objects stay.
void NetworkService::CleanUpRoom() {
    // Runs first, while the room and the local actor number are still valid. With the room reset
    // earlier, localActorNumber() would give -1 during the destruction.
    replication_.DestroyAllSpawned();
    room_.reset();
    leaving_ = false;
    // Only the room-bound values are reset; the nickname, user id and properties stay with the
    // local player for the next room.
    local_->actorNumber_ = -1;
    local_->isInactive_ = false;
}

// ---------------------------------------------------------------- players

const std::string& NetworkService::nickName() const { return local_->nickName_; }

void NetworkService::SetNickName(const std::string& name) {
    if (local_->nickName_ == name) return;
    local_->nickName_ = name;
    // Outside a room the name is just stored, and the next connection start passes it to the
    // transport.
    if (room_ && wire()) wire()->SetNickName(name);
}

int NetworkService::localActorNumber() const { return room_ ? local_->actorNumber_ : -1; }

bool NetworkService::isMasterClient() const { return room_ && room_->masterClientId_ == local_->actorNumber_; }

PlayerRef NetworkService::masterClient() const { return room_ ? room_->GetPlayer(room_->masterClientId_) : nullptr; }

std::vector<PlayerRef> NetworkService::playerList() const { return room_ ? room_->players_ : std::vector<PlayerRef>{}; }

std::vector<PlayerRef> NetworkService::playerListOthers() const {
    // Comparing pointers is enough, because EnterRoom puts local_ itself into the player list and
    // not a copy of it.
    std::vector<PlayerRef> out;
    if (room_)
        for (auto& p : room_->players_)
            if (p != local_) out.push_back(p);
    return out;
}

bool NetworkService::SetMasterClient(const PlayerRef& player) {
    if (!room_ || !player || !isMasterClient()) {
        LogWarning("SetMasterClient ignored: only the master client of a room can hand the role on");
        return false;
    }
    if (!room_->GetPlayer(player->actorNumber_)) {
        LogWarning("SetMasterClient ignored: the player is not in the room");
        return false;
    }
    // The master id is not changed here but when the MasterClientSwitched event is applied, so
    // online this client remains master until the server confirms.
    if (NoTransport("SetMasterClient") || !wire()->SetMasterClient(player->actorNumber_)) return false;
    TakeAnswers();
    return true;
}

void NetworkService::ApplyProps(PropertyTable& target, const PropertyTable& changes) {
    // An empty value deletes its key, and keys not named in the changes stay. Applying {a: empty,
    // b: 2} to {a: 1, c: 3} leaves {b: 2, c: 3}.
    for (auto& [k, v] : changes) {
        if (std::holds_alternative<std::monostate>(v))
            target.erase(k);
        else
            target[k] = v;
    }
}

// Applied here at once, so a read right after the write sees it; online the report follows the
// server's confirmation.
bool NetworkService::SetPlayerProperties(NetPlayer& player, const PropertyTable& changes) {
    if (!player.isLocal_ && !room_) {
        LogWarning("SetCustomProperties ignored: the player is not in a room");
        return false;
    }
    ApplyProps(player.props_, changes);
    // The test at the top lets only the local player get this far without a room. No server will
    // confirm the change, so it is reported directly; the values stay on the player.
    if (!room_) {
        Report("OnPlayerPropertiesUpdate", [&](NetCallbacks& c) { c.OnPlayerPropertiesUpdate(local_, changes); });
        return true;
    }
    if (NoTransport("SetCustomProperties") || !wire()->SetPlayerProperties(player.actorNumber_, changes)) return false;
    TakeAnswers();
    return true;
}

bool NetworkService::SetRoomProperties(const PropertyTable& changes) {
    if (!room_) return false;
    // The confirming event merges the same changes a second time. That does no harm, as setting or
    // erasing a key twice gives the same table.
    ApplyProps(room_->props_, changes);
    if (NoTransport("SetCustomProperties") || !wire()->SetRoomProperties(changes)) return false;
    TakeAnswers();
    return true;
}

void NetworkService::SetRoomFlags(bool isOpen, bool isVisible) {
    if (!room_) return;
    // Unlike property changes, these flags bring no report, neither here nor when the event from
    // another client is applied.
    room_->isOpen_ = isOpen;
    room_->isVisible_ = isVisible;
    if (wire()) wire()->SetRoomFlags(isOpen, isVisible);
}

// ---------------------------------------------------------------- friends

bool NetworkService::FindFriends(const std::vector<std::string>& userIds) {
    // The request works on the master server and in its lobby; inside a room it is refused
    // although the client is connected.
    if (state_ != ClientState::ConnectedToMaster && state_ != ClientState::JoinedLobby) {
        LogWarning(std::string("FindFriends not sent: the client is ") + ToString(state_) + ", not on the master server");
        return false;
    }
    if (NoTransport("FindFriends") || !wire()->FindFriends(userIds)) return false;
    TakeAnswers();
    return true;
}

// ---------------------------------------------------------------- networked objects

void NetworkService::RegisterView(NetworkView& view) { replication_.RegisterView(view); }
void NetworkService::UnregisterView(NetworkView& view) { replication_.UnregisterView(view); }
void NetworkService::OnObjectDestroyed(GameObject& obj) { replication_.OnObjectDestroyed(obj); }
NetworkView* NetworkService::GetView(int viewID) const { return replication_.GetView(viewID); }
std::vector<NetworkView*> NetworkService::views() const { return replication_.views(); }
GameObject* NetworkService::Instantiate(const std::string& templateName, Vec3 position, Quat rotation, int group,
                                        const std::vector<NetValue>& data) {
    return replication_.Instantiate(templateName, position, rotation, group, data);
}
bool NetworkService::Destroy(GameObject* obj) { return replication_.Destroy(obj); }
void NetworkService::SendRpc(NetworkView& view, const std::string& method, RpcTarget target, std::vector<NetValue> args) {
    replication_.SendRpc(view, method, target, std::move(args));
}

// ---------------------------------------------------------------- scenes and the frame

void NetworkService::LoadLevel(const std::string& sceneName) {
    // The other members are told before the local load is requested. A client that is not the
    // master loads the level for itself alone.
    if (room_ && isMasterClient() && automaticallySyncScene && wire()) wire()->SendLoadLevel(sceneName);
    // A game may pause dispatch before loading so that messages do not reach a half-built scene.
    // This flag makes OnSceneLoaded switch it on again; if dispatch was never paused, it has no
    // effect.
    resumeQueueOnLoad_ = true;
    engine_->LoadScene(sceneName);
}

void NetworkService::LoadLevel(int buildIndex) {
    // The index is turned into a name because the message to the other members carries a name. An
    // unknown index returns before the resume flag is set, so a later unrelated load does not end
    // a pause.
    std::string name = engine_->SceneNameByIndex(buildIndex);
    if (name.empty()) {
        engine_->LoadScene(buildIndex);  // logs the missing scene
        return;
    }
    LoadLevel(name);
}

void NetworkService::OnSceneLoaded(const std::string& name) {
    // A scene loaded by other means than a level load leaves a paused queue paused.
    if (!resumeQueueOnLoad_) return;
    resumeQueueOnLoad_ = false;
    if (!queueRunning_) {
        Log("Network messages resume after loading " + name);
        // Nothing is delivered here; the waiting messages are handled in order by the next
        // OnFramePump.
        queueRunning_ = true;
    }
}

void NetworkService::SetMessageQueueRunning(bool on) { queueRunning_ = on; }

void NetworkService::AddCallbackTarget(NetCallbacks* target) {
    // Null and repeated targets are ignored, so a target gets each report once. The service does
    // not own it: remove it before it is destroyed.
    if (target && std::find(extraTargets_.begin(), extraTargets_.end(), target) == extraTargets_.end())
        extraTargets_.push_back(target);
}

void NetworkService::RemoveCallbackTarget(NetCallbacks* target) {
    extraTargets_.erase(std::remove(extraTargets_.begin(), extraTargets_.end(), target), extraTargets_.end());
}

void NetworkService::SetTransport(std::unique_ptr<NetTransport> transport) {
    // In offline mode the session runs on the other transport, so exchanging the online one does
    // not disturb it.
    if (transport_ && state_ != ClientState::Disconnected && !offline_) transport_->Disconnect();
    transport_ = std::move(transport);
}

void NetworkService::OnFramePump() {
    if (queueRunning_) {
        // The flag is read again on each round because a handler may pause dispatch, for example
        // by starting a level change. The remaining messages then keep their place.
        while (!pending_.empty() && queueRunning_) {
            // Taken out of the queue before it is handled, because a handler may feed in new
            // messages and change pending_ under a reference to its front.
            NetEvent ev = std::move(pending_.front());
            pending_.pop_front();
            Apply(ev);
        }
    }
    if (!wire()) return;
    // The transport is polled even while dispatch is paused; HandleIncoming then moves the
    // messages into pending_. If a handler pauses dispatch during this loop, the rest of the batch
    // is queued in order.
    std::vector<NetEvent> in;
    wire()->Poll(in);
    for (auto& ev : in) HandleIncoming(std::move(ev));
}

// At the end of the frame, so the streams carry this frame's state.
void NetworkService::OnEndOfFrame() {
    double dt = engine_->time().deltaTime;
    if (room_) {
        double interval = 1.0 / serializationRate_;
        serializeAccum_ += dt;
        // At 10 per second the interval is 0.1 s: frames of 0.016 s reach 0.112 on the seventh,
        // which ticks and carries 0.012 over. A frame of 0.5 s ticks once and keeps 0.1 of the
        // remaining 0.4, so the next frame ticks again and the rest is dropped. The small
        // tolerance catches sums that rounding leaves just short of the interval.
        if (serializeAccum_ + 1e-9 >= interval) {
            // One tick per frame at most, so a slow frame does not burst.
            serializeAccum_ = std::min(serializeAccum_ - interval, interval);
            replication_.Serialize();
        }
    } else {
        // Time spent outside a room does not count, so a new room starts with a full interval.
        serializeAccum_ = 0;
    }
    if (wire()) {
        // Comes after the streams, so when both are due in one frame the fresh state goes out with
        // this flush. It runs without a room too, since lobby and connection requests also need
        // sending.
        double interval = 1.0 / sendRate_;
        sendAccum_ += dt;
        if (sendAccum_ + 1e-9 >= interval) {
            sendAccum_ = std::min(sendAccum_ - interval, interval);
            wire()->Flush();
        }
    }
}

// ---------------------------------------------------------------- incoming

void NetworkService::HandleIncoming(NetEvent ev) {
    // A message is queued even while dispatch runs if older ones are waiting; otherwise it would
    // overtake them.
    if (!queueRunning_ || !pending_.empty()) {
        // When the queue is full the newest message is lost and the 10000 older ones stay.
        if (pending_.size() >= kMaxQueuedMessages) {
            LogWarning("Network message dropped: too many waiting while dispatch is paused");
            return;
        }
        pending_.push_back(std::move(ev));
        return;
    }
    Apply(ev);
}

void NetworkService::EnterRoom(const RoomSnapshot& snap) {
    room_ = std::make_unique<NetRoom>(this);
    room_->offline_ = offline_;
    room_->name_ = snap.name;
    room_->maxPlayers_ = snap.maxPlayers;
    room_->isOpen_ = snap.isOpen;
    room_->isVisible_ = snap.isVisible;
    room_->props_ = snap.customProperties;
    room_->lobbyProps_ = snap.propertiesListedInLobby;
    room_->masterClientId_ = snap.masterClientId;
    local_->actorNumber_ = snap.localActorNumber;
    for (auto& m : snap.members) {
        // Actor numbers are positive and unique within a room, because GetPlayer finds players by
        // them. Members numbered 1, 2, 2 and 0 give two players.
        if (m.actorNumber <= 0 || room_->GetPlayer(m.actorNumber)) continue;
        // The local player's existing object is reused, so references the game holds stay valid.
        // Its name, user id and properties are not taken from the snapshot, as the values here are
        // the source.
        PlayerRef p = m.actorNumber == snap.localActorNumber ? local_ : std::make_shared<NetPlayer>(this, m.actorNumber, false);
        if (!p->isLocal_) {
            p->nickName_ = m.nickName;
            p->userId_ = m.userId;
            p->props_ = m.customProperties;
        }
        p->isInactive_ = m.isInactive;
        room_->players_.push_back(p);
    }
    // Makes sure the player list includes this client even if the snapshot left it out.
    if (!room_->GetPlayer(local_->actorNumber_)) room_->players_.push_back(local_);
    state_ = ClientState::Joined;
}

void NetworkService::Apply(NetEvent& ev) {
    using T = NetEvent::Type;
    // State and room data are updated before a report goes out, so a handler sees the result and
    // can make its next request right away. Such a request may change the state again, so code
    // after a report must not rely on the earlier state.
    switch (ev.type) {
        case T::ConnectedToMaster:
            state_ = ClientState::ConnectedToMaster;
            // A handler may already have sent a request, for example JoinRandomRoom, which makes
            // the state Joining. That is why the state is tested again before the default lobby is
            // joined.
            Report("OnConnectedToMaster", [](NetCallbacks& c) { c.OnConnectedToMaster(); });
            // Offline mode has no lobby to join.
            if (autoJoinLobby && !offline_ && state_ == ClientState::ConnectedToMaster) JoinLobby();
            break;
        case T::ConnectFailed:
            state_ = ClientState::Disconnected;
            Report("OnConnectFailed", [&](NetCallbacks& c) { c.OnConnectFailed(ev.cause); });
            break;
        case T::Disconnected: {
            // Both facts are noted first because the cleanup below erases them. An event that
            // arrives in ConnectingToMaster is reported as a failed connection; from Joined it
            // gives OnLeftRoom and then OnDisconnected.
            bool wasConnected = state_ != ClientState::Disconnected && state_ != ClientState::ConnectingToMaster;
            bool hadRoom = room_ != nullptr;
            if (hadRoom) CleanUpRoom();
            state_ = ClientState::Disconnected;
            roomList_.clear();
            if (hadRoom) Report("OnLeftRoom", [](NetCallbacks& c) { c.OnLeftRoom(); });
            // Cleared before the last report, so an OnDisconnected handler can connect online at
            // once. In OnLeftRoom offline mode still counts as on.
            offline_ = false;  // offline mode ends with its transport's connection
            if (wasConnected)
                Report("OnDisconnected", [&](NetCallbacks& c) { c.OnDisconnected(ev.cause); });
            else
                Report("OnConnectFailed", [&](NetCallbacks& c) { c.OnConnectFailed(ev.cause); });
            break;
        }
        case T::JoinedLobby:
            state_ = ClientState::JoinedLobby;
            Report("OnJoinedLobby", [](NetCallbacks& c) { c.OnJoinedLobby(); });
            break;
        case T::LeftLobby:
            state_ = ClientState::ConnectedToMaster;
            roomList_.clear();
            Report("OnLeftLobby", [](NetCallbacks& c) { c.OnLeftLobby(); });
            break;
        case T::RoomList:
            roomList_ = std::move(ev.rooms);
            Report("OnRoomListUpdate", [&](NetCallbacks& c) { c.OnRoomListUpdate(roomList_); });
            break;
        // Reported with the room entered, just before OnJoinedRoom, so its handlers see the
        // room they made (its players, its properties).
        case T::CreatedRoom: createdPending_ = true; break;
        case T::CreateRoomFailed:
            // Without this, a creation that was announced but failed would make the next room
            // joined report OnCreatedRoom.
            createdPending_ = false;
            state_ = stateBeforeJoin_;
            Report("OnCreateRoomFailed", [&](NetCallbacks& c) { c.OnCreateRoomFailed(ev.code, ev.message); });
            break;
        case T::JoinRoomFailed:
            createdPending_ = false;
            state_ = stateBeforeJoin_;
            Report("OnJoinRoomFailed", [&](NetCallbacks& c) { c.OnJoinRoomFailed(ev.code, ev.message); });
            break;
        case T::JoinRandomFailed:
            createdPending_ = false;
            state_ = stateBeforeJoin_;
            Report("OnJoinRandomFailed", [&](NetCallbacks& c) { c.OnJoinRandomFailed(ev.code, ev.message); });
            break;
        case T::JoinedRoom: {
            EnterRoom(ev.room);
            if (createdPending_) {
                createdPending_ = false;
                Report("OnCreatedRoom", [](NetCallbacks& c) { c.OnCreatedRoom(); });
            }
            Report("OnJoinedRoom", [](NetCallbacks& c) { c.OnJoinedRoom(); });
            // Brings a late joiner to the level the room is playing. The room is tested again
            // because a handler may have left it already, and a scene that is already active is
            // not loaded twice.
            const std::string& scene = ev.room.syncedScene;
            if (automaticallySyncScene && room_ && !isMasterClient() && !scene.empty() && scene != engine_->activeSceneName())
                LoadLevel(scene);
            break;
        }
        case T::LeftRoom:
            if (!room_) break;
            CleanUpRoom();
            // The client returns to the master server even if it joined from the lobby, and the
            // default lobby is not joined again from here.
            state_ = ClientState::ConnectedToMaster;
            Report("OnLeftRoom", [](NetCallbacks& c) { c.OnLeftRoom(); });
            break;
        case T::PlayerEntered: {
            if (!room_ || ev.member.actorNumber <= 0 || room_->GetPlayer(ev.member.actorNumber)) {
                LogWarning("Player entry for actor " + std::to_string(ev.member.actorNumber) + " dropped");
                break;
            }
            auto p = std::make_shared<NetPlayer>(this, ev.member.actorNumber, false);
            p->nickName_ = ev.member.nickName;
            p->userId_ = ev.member.userId;
            p->props_ = ev.member.customProperties;
            room_->players_.push_back(p);
            Report("OnPlayerEnteredRoom", [&](NetCallbacks& c) { c.OnPlayerEnteredRoom(p); });
            break;
        }
        case T::PlayerLeft: {
            PlayerRef p = room_ ? room_->GetPlayer(ev.actorNumber) : nullptr;
            // This client's own departure comes as LeftRoom or Disconnected, so its entry is not
            // removed here.
            if (!p || p == local_) break;
            auto& list = room_->players_;
            list.erase(std::remove(list.begin(), list.end(), p), list.end());
            // The player's objects go before the report. The player itself is held by p, so
            // handlers can still read its name and properties after it has left the list.
            replication_.DestroyObjectsOf(p->actorNumber_);
            Report("OnPlayerLeftRoom", [&](NetCallbacks& c) { c.OnPlayerLeftRoom(p); });
            break;
        }
        case T::MasterClientSwitched: {
            PlayerRef p = room_ ? room_->GetPlayer(ev.actorNumber) : nullptr;
            // An actor that is not in the room cannot become master; the present one keeps the
            // role.
            if (!p) break;
            room_->masterClientId_ = p->actorNumber_;
            Report("OnMasterClientSwitched", [&](NetCallbacks& c) { c.OnMasterClientSwitched(p); });
            break;
        }
        case T::RoomFlags:
            if (!room_) break;
            room_->isOpen_ = ev.isOpen;
            room_->isVisible_ = ev.isVisible;
            break;
        case T::RoomProperties:
            if (!room_) break;
            ApplyProps(room_->props_, ev.properties);
            Report("OnRoomPropertiesUpdate", [&](NetCallbacks& c) { c.OnRoomPropertiesUpdate(ev.properties); });
            break;
        case T::PlayerProperties: {
            PlayerRef p = room_ ? room_->GetPlayer(ev.actorNumber) : nullptr;
            if (!p) break;
            ApplyProps(p->props_, ev.properties);
            Report("OnPlayerPropertiesUpdate", [&](NetCallbacks& c) { c.OnPlayerPropertiesUpdate(p, ev.properties); });
            break;
        }
        case T::FriendList:
            friends_ = std::move(ev.friends);
            // Lets friendList() tell an empty answer from no answer at all.
            hasFriends_ = true;
            Report("OnFriendListUpdate", [&](NetCallbacks& c) { c.OnFriendListUpdate(friends_); });
            break;
        case T::Rpc: replication_.ReceiveRpc(ev); break;
        case T::Stream: replication_.ReceiveStream(ev); break;
        case T::Instantiate: replication_.ReceiveInstantiate(ev); break;
        case T::Destroy: replication_.ReceiveDestroy(ev); break;
        case T::LoadLevel:
            // The sender is compared with the present master, so a load sent by a former master
            // that arrives after the role has changed is dropped.
            if (!room_ || ev.actorNumber != room_->masterClientId_) {
                LogWarning("Level load dropped: only the master client loads levels for the room");
                break;
            }
            if (automaticallySyncScene) {
                resumeQueueOnLoad_ = true;
                // Calls the engine directly, since LoadLevel would announce the scene to the room
                // again if this client were the master.
                engine_->LoadScene(ev.sceneName);
            }
            break;
    }
}

}  // namespace platform
