#include "platform/net/NetworkService.h"
#include "platform/core/GameObject.h"
#include "platform/net/RemoteCalls.h"
#include <algorithm>
#include <cstdio>

namespace platform {

NetworkService::NetworkService() : NetworkService(Engine::Current()) {}

NetworkService::NetworkService(Engine& engine) : engine_(&engine) {
    local_ = std::make_shared<NetPlayer>(this, -1, true);
    settings_.appVersion = engine.version();
}

NetworkService::~NetworkService() {
    if (transport_) transport_->Disconnect();
}

void NetworkService::Log(const std::string& s) const { engine_->log().Write(LogLevel::Info, s, engine_->frameCount()); }
void NetworkService::LogWarning(const std::string& s) const {
    engine_->log().Write(LogLevel::Warning, s, engine_->frameCount());
}
void NetworkService::LogError(const std::string& s) const { engine_->log().Write(LogLevel::Error, s, engine_->frameCount()); }

bool NetworkService::NoTransport(const char* op) const {
    if (transport_) return false;
    LogWarning(std::string(op) + " not sent: no online transport is available");
    return true;
}

// Reports go to a snapshot of the targets: a handler may create, destroy or disable others.
template <class F>
void NetworkService::Report(const char* name, F&& fn) {
    std::vector<Handle<Behaviour>> targets;
    for (auto* b : engine_->behaviours())
        if (b && b->Alive() && dynamic_cast<NetCallbacks*>(b)) targets.emplace_back(b);
    for (auto& h : targets) {
        Behaviour* b = h.get();
        if (!b || !b->awoken_ || b->inBuild_ || !b->isActiveAndEnabled()) continue;
        auto* cb = dynamic_cast<NetCallbacks*>(b);
        engine_->Guard(b, name, [&] { fn(*cb); });
    }
    auto extra = extraTargets_;
    for (auto* t : extra)
        if (std::find(extraTargets_.begin(), extraTargets_.end(), t) != extraTargets_.end())
            engine_->Guard(nullptr, name, [&] { fn(*t); });
}

// ---------------------------------------------------------------- settings

void NetworkService::SetSendRate(int perSecond) {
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
    if (offline_) return true;
    switch (state_) {
        case ClientState::Disconnected:
        case ClientState::ConnectingToMaster:
        case ClientState::Disconnecting: return false;
        default: return true;
    }
}

bool NetworkService::connectedAndReady() const {
    if (offline_) return true;
    return state_ == ClientState::ConnectedToMaster || state_ == ClientState::JoinedLobby || state_ == ClientState::Joined;
}

bool NetworkService::SetOfflineMode(bool on) {
    if (on == offline_) return true;
    if (on) {
        if (state_ != ClientState::Disconnected) {
            LogWarning(std::string("Offline mode can't be switched on while connected online (") + ToString(state_) +
                       "); disconnect first");
            return false;
        }
        offline_ = true;
        state_ = ClientState::ConnectedToMaster;
        local_->userId_ = auth_.userId;
        Report("OnConnectedToMaster", [](NetCallbacks& c) { c.OnConnectedToMaster(); });
        return true;
    }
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
    local_->userId_ = auth_.userId;
    if (!transport_->Connect(settings_, gameVersion_, auth_, local_->nickName_)) {
        LogWarning("ConnectUsingSettings failed: the connection could not be started");
        return false;
    }
    state_ = ClientState::ConnectingToMaster;
    return true;
}

void NetworkService::Disconnect() {
    if (offline_) {
        if (room_) {
            CleanUpRoom();
            Report("OnLeftRoom", [](NetCallbacks& c) { c.OnLeftRoom(); });
        }
        offline_ = false;
        state_ = ClientState::Disconnected;
        Report("OnDisconnected", [](NetCallbacks& c) { c.OnDisconnected(DisconnectCause::DisconnectByClientLogic); });
        return;
    }
    if (state_ == ClientState::Disconnected || state_ == ClientState::Disconnecting) return;
    // The transport answers with a Disconnected event, which reports the room left as well.
    if (!transport_) {
        NetEvent ev;
        ev.type = NetEvent::Type::Disconnected;
        ev.cause = DisconnectCause::DisconnectByClientLogic;
        state_ = ClientState::Disconnecting;
        Apply(ev);
        return;
    }
    state_ = ClientState::Disconnecting;
    transport_->Disconnect();
}

int NetworkService::GetPing() const {
    if (offline_ || !transport_ || !connected()) return 0;
    return transport_->RoundTripMs();
}

std::string NetworkService::cloudRegion() const {
    if (offline_ || !transport_ || !connected()) return "";
    return transport_->Region();
}

void NetworkService::SetAuthValues(const AuthenticationValues& auth) {
    auth_ = auth;
    if (!inRoom()) local_->userId_ = auth.userId;
}

// ---------------------------------------------------------------- lobby

bool NetworkService::JoinLobby(const TypedLobby& lobby) {
    if (offline_) {
        LogWarning("JoinLobby not sent: there is no lobby in offline mode");
        return false;
    }
    if (state_ != ClientState::ConnectedToMaster) {
        LogWarning(std::string("JoinLobby not sent: the client is ") + ToString(state_) + ", not on the master server");
        return false;
    }
    if (NoTransport("JoinLobby")) return false;
    if (!transport_->JoinLobby(lobby)) return false;
    state_ = ClientState::JoiningLobby;
    return true;
}

bool NetworkService::LeaveLobby() {
    if (offline_ || state_ != ClientState::JoinedLobby) {
        LogWarning("LeaveLobby not sent: not in a lobby");
        return false;
    }
    if (NoTransport("LeaveLobby")) return false;
    return transport_->LeaveLobby();
}

// ---------------------------------------------------------------- rooms

std::string NetworkService::OfflineRoomName() {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Room%08llx", (unsigned long long)(engine_->rng()() & 0xffffffffull));
    return buf;
}

void NetworkService::MakeOfflineRoom(const std::string& name, const RoomOptions& options, bool created) {
    room_ = std::make_unique<NetRoom>(this);
    room_->offline_ = true;
    room_->name_ = name.empty() ? OfflineRoomName() : name;
    room_->maxPlayers_ = options.maxPlayers;
    room_->isOpen_ = options.isOpen;
    room_->isVisible_ = options.isVisible;
    for (auto& [k, v] : options.customRoomProperties)
        if (!std::holds_alternative<std::monostate>(v)) room_->props_[k] = v;
    room_->lobbyProps_ = options.customRoomPropertiesForLobby;
    local_->actorNumber_ = 1;
    local_->userId_ = auth_.userId;
    local_->isInactive_ = false;
    room_->masterClientId_ = 1;
    room_->players_.push_back(local_);
    nextFakeActor_ = 2;
    state_ = ClientState::Joined;
    if (created) Report("OnCreatedRoom", [](NetCallbacks& c) { c.OnCreatedRoom(); });
    Report("OnJoinedRoom", [](NetCallbacks& c) { c.OnJoinedRoom(); });
}

bool NetworkService::CreateRoom(const std::string& name, const RoomOptions& options, const TypedLobby& lobby,
                                const std::vector<std::string>& expectedUsers) {
    if (room_ || state_ == ClientState::Joining) {
        LogWarning("CreateRoom not sent: already in or joining a room");
        return false;
    }
    if (options.maxPlayers < 0 || options.maxPlayers > 255) {
        LogWarning("CreateRoom not sent: maximum players must be 0 to 255");
        return false;
    }
    if (name.size() > kMaxNameLength) {
        LogWarning("CreateRoom not sent: the room name is too long");
        return false;
    }
    if (offline_) {
        MakeOfflineRoom(name, options, true);
        return true;
    }
    if (!connectedAndReady()) {
        LogWarning(std::string("CreateRoom not sent: the client is ") + ToString(state_));
        return false;
    }
    if (NoTransport("CreateRoom")) return false;
    if (!transport_->CreateRoom(name, options, lobby, expectedUsers)) return false;
    stateBeforeJoin_ = state_;
    state_ = ClientState::Joining;
    return true;
}

bool NetworkService::JoinRoom(const std::string& name, const std::vector<std::string>& expectedUsers) {
    if (room_ || state_ == ClientState::Joining) {
        LogWarning("JoinRoom not sent: already in or joining a room");
        return false;
    }
    if (offline_) {
        // No other room exists without a server.
        Report("OnJoinRoomFailed", [&](NetCallbacks& c) {
            c.OnJoinRoomFailed(NetError::GameDoesNotExist, "Game does not exist: offline mode has no room '" + name + "'");
        });
        return true;
    }
    if (!connectedAndReady()) {
        LogWarning(std::string("JoinRoom not sent: the client is ") + ToString(state_));
        return false;
    }
    if (NoTransport("JoinRoom")) return false;
    if (!transport_->JoinRoom(name, expectedUsers)) return false;
    stateBeforeJoin_ = state_;
    state_ = ClientState::Joining;
    return true;
}

bool NetworkService::JoinRandomRoom(const PropertyTable& expected, int expectedMaxPlayers, const TypedLobby& lobby) {
    if (room_ || state_ == ClientState::Joining) {
        LogWarning("JoinRandomRoom not sent: already in or joining a room");
        return false;
    }
    if (offline_) {
        Report("OnJoinRandomFailed", [](NetCallbacks& c) {
            c.OnJoinRandomFailed(NetError::NoRandomMatchFound, "No match found: offline mode has no open rooms");
        });
        return true;
    }
    if (!connectedAndReady()) {
        LogWarning(std::string("JoinRandomRoom not sent: the client is ") + ToString(state_));
        return false;
    }
    if (NoTransport("JoinRandomRoom")) return false;
    if (!transport_->JoinRandomRoom(expected, expectedMaxPlayers, lobby)) return false;
    stateBeforeJoin_ = state_;
    state_ = ClientState::Joining;
    return true;
}

bool NetworkService::JoinOrCreateRoom(const std::string& name, const RoomOptions& options, const TypedLobby& lobby,
                                      const std::vector<std::string>& expectedUsers) {
    if (room_ || state_ == ClientState::Joining) {
        LogWarning("JoinOrCreateRoom not sent: already in or joining a room");
        return false;
    }
    if (offline_) return CreateRoom(name, options, lobby, expectedUsers);
    if (!connectedAndReady()) {
        LogWarning(std::string("JoinOrCreateRoom not sent: the client is ") + ToString(state_));
        return false;
    }
    if (NoTransport("JoinOrCreateRoom")) return false;
    if (!transport_->JoinOrCreateRoom(name, options, lobby, expectedUsers)) return false;
    stateBeforeJoin_ = state_;
    state_ = ClientState::Joining;
    return true;
}

bool NetworkService::LeaveRoom(bool becomeInactive) {
    if (!room_) {
        LogWarning("LeaveRoom ignored: not in a room");
        return false;
    }
    if (offline_) {
        CleanUpRoom();
        state_ = ClientState::ConnectedToMaster;
        Report("OnLeftRoom", [](NetCallbacks& c) { c.OnLeftRoom(); });
        return true;
    }
    if (leaving_) return true;
    if (NoTransport("LeaveRoom")) return false;
    if (!transport_->LeaveRoom(becomeInactive)) return false;
    leaving_ = true;
    state_ = ClientState::Leaving;
    return true;
}

// Objects spawned in the room go with it; scene objects stay.
void NetworkService::CleanUpRoom() {
    auto spawned = std::move(spawned_);
    spawned_.clear();
    for (auto& [actor, h] : spawned)
        if (h) engine_->Destroy(h.get());
    room_.reset();
    leaving_ = false;
    local_->actorNumber_ = -1;
    local_->isInactive_ = false;
}

// ---------------------------------------------------------------- players

const std::string& NetworkService::nickName() const { return local_->nickName_; }

void NetworkService::SetNickName(const std::string& name) {
    if (local_->nickName_ == name) return;
    local_->nickName_ = name;
    if (online() && room_) transport_->SetNickName(name);
}

int NetworkService::localActorNumber() const { return room_ ? local_->actorNumber_ : -1; }

bool NetworkService::isMasterClient() const { return room_ && room_->masterClientId_ == local_->actorNumber_; }

PlayerRef NetworkService::masterClient() const { return room_ ? room_->GetPlayer(room_->masterClientId_) : nullptr; }

std::vector<PlayerRef> NetworkService::playerList() const { return room_ ? room_->players_ : std::vector<PlayerRef>{}; }

std::vector<PlayerRef> NetworkService::playerListOthers() const {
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
    if (offline_) {
        room_->masterClientId_ = player->actorNumber_;
        Report("OnMasterClientSwitched", [&](NetCallbacks& c) { c.OnMasterClientSwitched(player); });
        return true;
    }
    if (NoTransport("SetMasterClient")) return false;
    return transport_->SetMasterClient(player->actorNumber_);
}

void NetworkService::ApplyProps(PropertyTable& target, const PropertyTable& changes) {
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
    if (offline_ || !room_) {
        PlayerRef ref = player.isLocal_ ? local_ : (room_ ? room_->GetPlayer(player.actorNumber_) : nullptr);
        if (ref) Report("OnPlayerPropertiesUpdate", [&](NetCallbacks& c) { c.OnPlayerPropertiesUpdate(ref, changes); });
        return true;
    }
    if (NoTransport("SetCustomProperties")) return false;
    return transport_->SetPlayerProperties(player.actorNumber_, changes);
}

bool NetworkService::SetRoomProperties(const PropertyTable& changes) {
    if (!room_) return false;
    ApplyProps(room_->props_, changes);
    if (offline_) {
        Report("OnRoomPropertiesUpdate", [&](NetCallbacks& c) { c.OnRoomPropertiesUpdate(changes); });
        return true;
    }
    if (NoTransport("SetCustomProperties")) return false;
    return transport_->SetRoomProperties(changes);
}

void NetworkService::SetRoomFlags(bool isOpen, bool isVisible) {
    if (!room_) return;
    room_->isOpen_ = isOpen;
    room_->isVisible_ = isVisible;
    if (online()) transport_->SetRoomFlags(isOpen, isVisible);
}

// ---------------------------------------------------------------- friends

bool NetworkService::FindFriends(const std::vector<std::string>& userIds) {
    if (offline_) {
        LogWarning("FindFriends not sent: there are no friends to find in offline mode");
        return false;
    }
    if (state_ != ClientState::ConnectedToMaster && state_ != ClientState::JoinedLobby) {
        LogWarning(std::string("FindFriends not sent: the client is ") + ToString(state_) + ", not on the master server");
        return false;
    }
    if (NoTransport("FindFriends")) return false;
    return transport_->FindFriends(userIds);
}

// ---------------------------------------------------------------- views

bool NetworkService::ViewIdFree(int id) const {
    auto it = views_.find(id);
    return it == views_.end() || !it->second;
}

int NetworkService::AllocateViewId(int actor) const {
    int base = actor * NetworkView::kMaxViewsPerActor;
    for (int n = 1; n < NetworkView::kMaxViewsPerActor; ++n)
        if (ViewIdFree(base + n)) return base + n;
    return 0;
}

void NetworkService::RegisterView(NetworkView& view) {
    auto it = view.viewID ? views_.find(view.viewID) : views_.end();
    if (it != views_.end() && it->second.get() == &view) {
        view.registered_ = true;
        return;
    }
    if (view.viewID && !ViewIdFree(view.viewID)) {
        LogError("View id " + std::to_string(view.viewID) + " of " + view.gameObject().name() + " is already in use");
        view.viewID = 0;
    }
    if (!view.viewID) {
        view.ownerActorNr = 0;
        view.viewID = AllocateViewId(0);
        if (!view.viewID) {
            LogError("No free scene view id for " + view.gameObject().name());
            return;
        }
    }
    views_[view.viewID] = Handle<NetworkView>(&view);
    view.registered_ = true;
}

void NetworkService::UnregisterView(NetworkView& view) {
    auto it = views_.find(view.viewID);
    if (it != views_.end() && (it->second.get() == &view || !it->second)) views_.erase(it);
    view.registered_ = false;
}

void NetworkService::OnObjectDestroyed(GameObject& obj) {
    for (auto* v : obj.GetComponents<NetworkView>()) UnregisterView(*v);
}

NetworkView* NetworkService::GetView(int viewID) const {
    auto it = views_.find(viewID);
    return it == views_.end() ? nullptr : it->second.get();
}

std::vector<NetworkView*> NetworkService::views() const {
    std::vector<NetworkView*> out;
    for (auto& [id, h] : views_)
        if (auto* v = h.get()) out.push_back(v);
    return out;
}

// ---------------------------------------------------------------- spawning

GameObject* NetworkService::Spawn(const InstantiateMessage& msg) {
    const int owner = msg.ownerActorNr;
    auto setup = [&](GameObject& root) {
        auto tree = root.GetComponentsInChildren<NetworkView>(true);
        if (!msg.viewIDs.empty() && msg.viewIDs.size() != tree.size())
            LogWarning("Spawn of " + msg.templateName + ": " + std::to_string(msg.viewIDs.size()) + " view ids for " +
                       std::to_string(tree.size()) + " views");
        for (size_t i = 0; i < tree.size(); ++i) {
            NetworkView* v = tree[i];
            int id = i < msg.viewIDs.size() ? msg.viewIDs[i] : 0;
            if (!id || !ViewIdFree(id)) id = AllocateViewId(owner);
            v->viewID = id;
            v->ownerActorNr = owner;
            v->group = msg.group;
            v->instantiationData = msg.data;
            v->templateName = msg.templateName;
            if (id) views_[id] = Handle<NetworkView>(v);
        }
    };
    GameObject* root = engine_->Instantiate(msg.templateName, msg.position, msg.rotation, setup);
    if (root) spawned_.push_back({owner, Handle<GameObject>(root)});
    return root;
}

GameObject* NetworkService::Instantiate(const std::string& templateName, Vec3 position, Quat rotation, int group,
                                        const std::vector<NetValue>& data) {
    if (!room_) {
        LogError("Instantiate of " + templateName + " failed: the client is not in a room");
        return nullptr;
    }
    if (!engine_->HasTemplate(templateName)) {
        LogError("Instantiate of " + templateName + " failed: no template of that name");
        return nullptr;
    }
    InstantiateMessage msg{templateName, position, rotation, group, data, local_->actorNumber_, {}};
    GameObject* root = Spawn(msg);
    if (root && online()) {
        for (auto* v : root->GetComponentsInChildren<NetworkView>(true)) msg.viewIDs.push_back(v->viewID);
        transport_->SendInstantiate(msg);
    }
    return root;
}

bool NetworkService::Destroy(GameObject* obj) {
    if (!obj || !obj->Alive()) return false;
    auto* view = obj->GetComponent<NetworkView>();
    if (!view) {
        LogWarning("Net destroy of " + obj->name() + " ignored: it has no network view");
        return false;
    }
    if (room_ && !view->IsMine()) {
        LogWarning("Net destroy of " + obj->name() + " ignored: another client controls it");
        return false;
    }
    if (online() && room_) transport_->SendDestroy(view->viewID);
    engine_->Destroy(obj);
    return true;
}

void NetworkService::DestroyObjectsOf(int actor) {
    for (auto& [owner, h] : spawned_)
        if (owner == actor && h) engine_->Destroy(h.get());
    spawned_.erase(std::remove_if(spawned_.begin(), spawned_.end(), [&](auto& e) { return e.first == actor || !e.second; }),
                   spawned_.end());
}

// ---------------------------------------------------------------- remote calls

void NetworkService::SendRpc(NetworkView& view, const std::string& method, RpcTarget target, std::vector<NetValue> args) {
    if (method.empty() || method.size() > kMaxNameLength || args.size() > kMaxRpcArgs) {
        LogError("RPC '" + method + "' not sent: bad name or too many arguments");
        return;
    }
    ++sentRpcCount_;
    sentRpcs_.push_back({view.viewID, method, target, args, engine_->frameCount()});
    if (sentRpcs_.size() > kMaxSentRpcRecord) sentRpcs_.pop_front();

    const bool remote = online() && room_ && !leaving_;
    bool runHere = false;
    switch (target) {
        case RpcTarget::All:
        case RpcTarget::AllBuffered: runHere = true; break;
        // Online these come back from the server in its order.
        case RpcTarget::AllViaServer:
        case RpcTarget::AllBufferedViaServer: runHere = !remote; break;
        case RpcTarget::MasterClient: runHere = !room_ || isMasterClient(); break;
        case RpcTarget::Others:
        case RpcTarget::OthersBuffered: runHere = false; break;
    }
    if (remote && !(target == RpcTarget::MasterClient && runHere)) transport_->SendRpc(view.viewID, method, target, args);
    if (runHere) RunRpc(view, method, args);
}

void NetworkService::RunRpc(NetworkView& view, const std::string& method, const std::vector<NetValue>& args) {
    std::vector<Handle<Behaviour>> comps;
    for (auto& c : view.gameObject().components())
        if (c->Alive() && dynamic_cast<RemoteCallable*>(c.get())) comps.emplace_back(c.get());
    bool found = false;
    for (auto& h : comps) {
        Behaviour* b = h.get();
        if (!b || !b->awoken_) continue;
        auto* rc = dynamic_cast<RemoteCallable*>(b);
        RpcTable table(method, args);
        engine_->Guard(b, "RPC", [&] { rc->RemoteCalls(table); });
        if (!table.found()) continue;
        found = true;
        if (!table.called())
            LogError("RPC '" + method + "' on " + b->ClassName() + " of view " + std::to_string(view.viewID) +
                     " dropped: " + table.error());
    }
    if (!found)
        LogError("RPC '" + method + "' dropped: no component of " + view.gameObject().name() + " (view " +
                 std::to_string(view.viewID) + ") takes it");
}

// ---------------------------------------------------------------- state streams

void NetworkService::ReadStream(NetworkView& view, std::vector<NetValue> values) {
    NetStream stream(false, std::move(values));
    for (auto& h : view.observed) {
        Behaviour* b = h.get();
        if (!b || !b->awoken_) continue;
        if (auto* o = dynamic_cast<NetObservable*>(b)) engine_->Guard(b, "OnSerializeNetworkView", [&] {
                o->OnSerializeNetworkView(stream, false);
            });
    }
    ++view.readCount_;
    if (stream.failed() || stream.readPosition() != stream.count())
        LogWarning("State of view " + std::to_string(view.viewID) + " did not match its readers (" +
                   std::to_string(stream.count()) + " values, " + std::to_string(stream.readPosition()) + " read)");
}

void NetworkService::Serialize() {
    ++serializationTicks_;
    for (auto* view : views()) {
        if (view->observed.empty() || !view->gameObject().activeInHierarchy() || !view->IsMine()) continue;
        NetStream stream(true);
        for (auto& h : view->observed) {
            Behaviour* b = h.get();
            if (!b || !b->awoken_) continue;
            if (auto* o = dynamic_cast<NetObservable*>(b)) engine_->Guard(b, "OnSerializeNetworkView", [&] {
                    o->OnSerializeNetworkView(stream, true);
                });
        }
        if (!view->Alive()) continue;
        view->lastWritten_ = stream.TakeValues();
        ++view->writeCount_;
        if (online()) transport_->SendStream(view->viewID, view->lastWritten_);
    }
}

// ---------------------------------------------------------------- scenes and the frame

void NetworkService::LoadLevel(const std::string& sceneName) {
    if (room_ && isMasterClient() && automaticallySyncScene && online()) transport_->SendLoadLevel(sceneName);
    resumeQueueOnLoad_ = true;
    engine_->LoadScene(sceneName);
}

void NetworkService::LoadLevel(int buildIndex) {
    std::string name = engine_->SceneNameByIndex(buildIndex);
    if (name.empty()) {
        engine_->LoadScene(buildIndex);  // logs the missing scene
        return;
    }
    LoadLevel(name);
}

void NetworkService::OnSceneLoaded(const std::string& name) {
    if (!resumeQueueOnLoad_) return;
    resumeQueueOnLoad_ = false;
    if (!queueRunning_) {
        Log("Network messages resume after loading " + name);
        queueRunning_ = true;
    }
}

void NetworkService::SetMessageQueueRunning(bool on) { queueRunning_ = on; }

void NetworkService::AddCallbackTarget(NetCallbacks* target) {
    if (target && std::find(extraTargets_.begin(), extraTargets_.end(), target) == extraTargets_.end())
        extraTargets_.push_back(target);
}

void NetworkService::RemoveCallbackTarget(NetCallbacks* target) {
    extraTargets_.erase(std::remove(extraTargets_.begin(), extraTargets_.end(), target), extraTargets_.end());
}

void NetworkService::SetTransport(std::unique_ptr<NetTransport> transport) {
    if (transport_ && state_ != ClientState::Disconnected && !offline_) transport_->Disconnect();
    transport_ = std::move(transport);
}

void NetworkService::OnFramePump() {
    if (queueRunning_) {
        while (!pending_.empty() && queueRunning_) {
            NetEvent ev = std::move(pending_.front());
            pending_.pop_front();
            Apply(ev);
        }
    }
    if (!transport_ || offline_) return;
    std::vector<NetEvent> in;
    transport_->Poll(in);
    for (auto& ev : in) HandleIncoming(std::move(ev));
}

// After LateUpdate, so the streams carry this frame's state; the engine has no later hook.
void NetworkService::OnRender() {
    double dt = engine_->time().deltaTime;
    if (room_) {
        double interval = 1.0 / serializationRate_;
        serializeAccum_ += dt;
        if (serializeAccum_ + 1e-9 >= interval) {
            // One tick per frame at most, so a slow frame does not burst.
            serializeAccum_ = std::min(serializeAccum_ - interval, interval);
            Serialize();
        }
    } else {
        serializeAccum_ = 0;
    }
    if (online()) {
        double interval = 1.0 / sendRate_;
        sendAccum_ += dt;
        if (sendAccum_ + 1e-9 >= interval) {
            sendAccum_ = std::min(sendAccum_ - interval, interval);
            transport_->Flush();
        }
    }
}

// ---------------------------------------------------------------- incoming

void NetworkService::HandleIncoming(NetEvent ev) {
    if (!queueRunning_ || !pending_.empty()) {
        if (pending_.size() >= kMaxQueuedMessages) {
            LogWarning("Network message dropped: too many waiting while dispatch is paused");
            return;
        }
        pending_.push_back(std::move(ev));
        return;
    }
    Apply(ev);
}

int NetworkService::SenderOrController(int viewID, int sender) const {
    if (sender != -1) return sender;
    auto* v = GetView(viewID);
    return v ? v->controllerActorNr() : -1;
}

void NetworkService::EnterRoom(const RoomSnapshot& snap) {
    room_ = std::make_unique<NetRoom>(this);
    room_->name_ = snap.name;
    room_->maxPlayers_ = snap.maxPlayers;
    room_->isOpen_ = snap.isOpen;
    room_->isVisible_ = snap.isVisible;
    room_->props_ = snap.customProperties;
    room_->lobbyProps_ = snap.propertiesListedInLobby;
    room_->masterClientId_ = snap.masterClientId;
    local_->actorNumber_ = snap.localActorNumber;
    for (auto& m : snap.members) {
        if (m.actorNumber <= 0 || room_->GetPlayer(m.actorNumber)) continue;
        PlayerRef p = m.actorNumber == snap.localActorNumber ? local_ : std::make_shared<NetPlayer>(this, m.actorNumber, false);
        if (!p->isLocal_) {
            p->nickName_ = m.nickName;
            p->userId_ = m.userId;
            p->props_ = m.customProperties;
        }
        p->isInactive_ = m.isInactive;
        room_->players_.push_back(p);
    }
    if (!room_->GetPlayer(local_->actorNumber_)) room_->players_.push_back(local_);
    state_ = ClientState::Joined;
}

void NetworkService::Apply(NetEvent& ev) {
    using T = NetEvent::Type;
    switch (ev.type) {
        case T::ConnectedToMaster:
            state_ = ClientState::ConnectedToMaster;
            Report("OnConnectedToMaster", [](NetCallbacks& c) { c.OnConnectedToMaster(); });
            if (autoJoinLobby && state_ == ClientState::ConnectedToMaster) JoinLobby();
            break;
        case T::ConnectFailed:
            state_ = ClientState::Disconnected;
            Report("OnConnectFailed", [&](NetCallbacks& c) { c.OnConnectFailed(ev.cause); });
            break;
        case T::Disconnected: {
            bool wasConnected = state_ != ClientState::Disconnected && state_ != ClientState::ConnectingToMaster;
            bool hadRoom = room_ != nullptr;
            if (hadRoom) CleanUpRoom();
            state_ = ClientState::Disconnected;
            roomList_.clear();
            if (hadRoom) Report("OnLeftRoom", [](NetCallbacks& c) { c.OnLeftRoom(); });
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
        case T::CreatedRoom: Report("OnCreatedRoom", [](NetCallbacks& c) { c.OnCreatedRoom(); }); break;
        case T::CreateRoomFailed:
            state_ = stateBeforeJoin_;
            Report("OnCreateRoomFailed", [&](NetCallbacks& c) { c.OnCreateRoomFailed(ev.code, ev.message); });
            break;
        case T::JoinRoomFailed:
            state_ = stateBeforeJoin_;
            Report("OnJoinRoomFailed", [&](NetCallbacks& c) { c.OnJoinRoomFailed(ev.code, ev.message); });
            break;
        case T::JoinRandomFailed:
            state_ = stateBeforeJoin_;
            Report("OnJoinRandomFailed", [&](NetCallbacks& c) { c.OnJoinRandomFailed(ev.code, ev.message); });
            break;
        case T::JoinedRoom: {
            EnterRoom(ev.room);
            Report("OnJoinedRoom", [](NetCallbacks& c) { c.OnJoinedRoom(); });
            const std::string& scene = ev.room.syncedScene;
            if (automaticallySyncScene && room_ && !isMasterClient() && !scene.empty() && scene != engine_->activeSceneName())
                LoadLevel(scene);
            break;
        }
        case T::LeftRoom:
            if (!room_) break;
            CleanUpRoom();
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
            if (!p || p == local_) break;
            auto& list = room_->players_;
            list.erase(std::remove(list.begin(), list.end(), p), list.end());
            DestroyObjectsOf(p->actorNumber_);
            Report("OnPlayerLeftRoom", [&](NetCallbacks& c) { c.OnPlayerLeftRoom(p); });
            break;
        }
        case T::MasterClientSwitched: {
            PlayerRef p = room_ ? room_->GetPlayer(ev.actorNumber) : nullptr;
            if (!p) break;
            room_->masterClientId_ = p->actorNumber_;
            Report("OnMasterClientSwitched", [&](NetCallbacks& c) { c.OnMasterClientSwitched(p); });
            break;
        }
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
            hasFriends_ = true;
            Report("OnFriendListUpdate", [&](NetCallbacks& c) { c.OnFriendListUpdate(friends_); });
            break;
        case T::Rpc: {
            NetworkView* v = GetView(ev.viewID);
            if (!room_ || !room_->GetPlayer(ev.actorNumber)) {
                LogWarning("RPC '" + ev.method + "' dropped: the sender is not in the room");
                break;
            }
            if (!v) {
                LogWarning("RPC '" + ev.method + "' dropped: no view " + std::to_string(ev.viewID));
                break;
            }
            if (ev.method.empty() || ev.method.size() > kMaxNameLength || ev.values.size() > kMaxRpcArgs) {
                LogWarning("RPC dropped: bad name or too many arguments");
                break;
            }
            RunRpc(*v, ev.method, ev.values);
            break;
        }
        case T::Stream: {
            NetworkView* v = GetView(ev.viewID);
            if (!v) {
                LogWarning("State for unknown view " + std::to_string(ev.viewID) + " dropped");
                break;
            }
            if (!room_ || v->IsMine() || ev.actorNumber != v->controllerActorNr()) {
                LogWarning("State for view " + std::to_string(ev.viewID) + " from actor " + std::to_string(ev.actorNumber) +
                           " dropped: that client does not control it");
                break;
            }
            if (ev.values.size() > NetStream::kMaxValues) {
                LogWarning("State for view " + std::to_string(ev.viewID) + " dropped: too many values");
                break;
            }
            ReadStream(*v, std::move(ev.values));
            break;
        }
        case T::Instantiate: {
            auto& msg = ev.instantiate;
            if (!room_ || !room_->GetPlayer(ev.actorNumber) || ev.actorNumber == local_->actorNumber_ ||
                msg.ownerActorNr != ev.actorNumber) {
                LogWarning("Spawn of " + msg.templateName + " dropped: bad sender");
                break;
            }
            int base = msg.ownerActorNr * NetworkView::kMaxViewsPerActor;
            bool idsOk = std::all_of(msg.viewIDs.begin(), msg.viewIDs.end(), [&](int id) {
                return id > base && id < base + NetworkView::kMaxViewsPerActor && ViewIdFree(id);
            });
            if (!idsOk || !engine_->HasTemplate(msg.templateName)) {
                LogWarning("Spawn of " + msg.templateName + " dropped: unknown template or bad view ids");
                break;
            }
            Spawn(msg);
            break;
        }
        case T::Destroy: {
            NetworkView* v = GetView(ev.viewID);
            if (!v || !room_ || ev.actorNumber != v->controllerActorNr()) {
                LogWarning("Destroy of view " + std::to_string(ev.viewID) + " dropped");
                break;
            }
            engine_->Destroy(&v->gameObject());
            break;
        }
        case T::LoadLevel:
            if (!room_ || ev.actorNumber != room_->masterClientId_) {
                LogWarning("Level load dropped: only the master client loads levels for the room");
                break;
            }
            if (automaticallySyncScene) {
                resumeQueueOnLoad_ = true;
                engine_->LoadScene(ev.sceneName);
            }
            break;
    }
}

// ---------------------------------------------------------------- test helpers

PlayerRef NetworkService::AddRemotePlayerForTest(const std::string& nickName, const std::string& userId) {
    if (!room_) {
        LogWarning("AddRemotePlayerForTest: not in a room");
        return nullptr;
    }
    if (room_->maxPlayers_ > 0 && room_->playerCount() >= room_->maxPlayers_) {
        LogWarning("AddRemotePlayerForTest: the room is full");
        return nullptr;
    }
    int actor = nextFakeActor_;
    for (auto& p : room_->players_) actor = std::max(actor, p->actorNumber_ + 1);
    nextFakeActor_ = actor + 1;
    NetEvent ev;
    ev.type = NetEvent::Type::PlayerEntered;
    ev.member.actorNumber = actor;
    ev.member.nickName = nickName;
    ev.member.userId = userId;
    Apply(ev);
    return room_ ? room_->GetPlayer(actor) : nullptr;
}

bool NetworkService::RemoveRemotePlayerForTest(int actorNumber) {
    PlayerRef p = room_ ? room_->GetPlayer(actorNumber) : nullptr;
    if (!p || p == local_) return false;
    bool wasMaster = room_->masterClientId_ == actorNumber;
    NetEvent ev;
    ev.type = NetEvent::Type::PlayerLeft;
    ev.actorNumber = actorNumber;
    Apply(ev);
    if (wasMaster && room_ && !room_->players_.empty()) {
        int next = room_->players_.front()->actorNumber_;
        for (auto& q : room_->players_) next = std::min(next, q->actorNumber_);
        NetEvent sw;
        sw.type = NetEvent::Type::MasterClientSwitched;
        sw.actorNumber = next;
        Apply(sw);
    }
    return true;
}

GameObject* NetworkService::SpawnRemoteForTest(const std::string& templateName, Vec3 position, Quat rotation, int actorNumber) {
    if (!room_ || !room_->GetPlayer(actorNumber) || actorNumber == local_->actorNumber_) {
        LogWarning("SpawnRemoteForTest: actor " + std::to_string(actorNumber) + " is not another member of the room");
        return nullptr;
    }
    if (!engine_->HasTemplate(templateName)) {
        LogError("SpawnRemoteForTest: no template named " + templateName);
        return nullptr;
    }
    return Spawn({templateName, position, rotation, 0, {}, actorNumber, {}});
}

void NetworkService::ReceiveStreamForTest(int viewID, std::vector<NetValue> values, int senderActor) {
    NetEvent ev;
    ev.type = NetEvent::Type::Stream;
    ev.viewID = viewID;
    ev.actorNumber = SenderOrController(viewID, senderActor);
    ev.values = std::move(values);
    HandleIncoming(std::move(ev));
}

void NetworkService::ReceiveRpcForTest(int viewID, const std::string& method, std::vector<NetValue> args, int senderActor) {
    NetEvent ev;
    ev.type = NetEvent::Type::Rpc;
    ev.viewID = viewID;
    ev.actorNumber = senderActor;
    ev.method = method;
    ev.values = std::move(args);
    HandleIncoming(std::move(ev));
}

}  // namespace platform
