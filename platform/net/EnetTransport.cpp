/*
 * Speaks the room service's protocol over one EnetLink and turns its messages into NetEvents.
 * Connect opens the link, Poll sends the stored Hello once the link is up, and requests are
 * refused until the Welcome arrives. Requests are queued reliably at once, while view states wait
 * in streams_ for Flush. A join may be redirected to another node: the link is then reopened there
 * and the join repeated, or the client returns to its first node and reports the failure. move_,
 * join_ and failure_ carry that journey across connections.
 */
#include "platform/net/EnetTransport.h"
#include "platform/net/Wire.h"
#include <cstdio>

namespace platform {

using wire::Msg;

namespace {
// How a failed join is reported, by the request it answers.
NetEvent::Type FailureType(Msg op) {
    switch (op) {
        case Msg::JoinRandom: return NetEvent::Type::JoinRandomFailed;
        case Msg::CreateRoom: return NetEvent::Type::CreateRoomFailed;
        default: return NetEvent::Type::JoinRoomFailed;
    }
}
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool HostChar(char c) { return Digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-'; }
}  // namespace

// Stricter than ParseEndpoint, since a redirect must name its port: "node7:5056" passes, "node7",
// "node7:0" and "node7:123456" do not. The five-digit limit also keeps std::stoi from overflowing.
bool EnetTransport::ValidNodeAddress(const std::string& a) {
    auto colon = a.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon > 253) return false;
    for (size_t i = 0; i < colon; ++i)
        if (!HostChar(a[i])) return false;
    std::string port = a.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (!Digit(c)) return false;
    int v = std::stoi(port);
    return v >= 1 && v <= 65535;
}

EnetTransport::EnetTransport(LogFn log) : log_(std::move(log)) {}

EnetTransport::~EnetTransport() { link_.Close(); }

void EnetTransport::Log(Level l, const std::string& s) const {
    if (log_)
        log_(l, s);
    else
        std::fprintf(stderr, "%s\n", s.c_str());
}

// Starts from a clean session, so nothing queued for an earlier connection leaks into this one.
// True means only that connecting has begun; the outcome comes through Poll. On false no event
// follows.
bool EnetTransport::Connect(const NetSettings& settings, const std::string& gameVersion, const AuthenticationValues& auth,
                            const std::string& nickName) {
    welcomed_ = false;
    closingByClient_ = false;
    pending_.clear();
    streams_.clear();
    roomListParts_.clear();
    joining_ = false;
    JoinAnswered();
    inLobby_ = false;
    quietLobbyJoins_ = 0;
    std::string error;
    if (!OpenLink(settings.server, &error)) {
        Log(Level::Warning, "Connection to the online service not started: " + error);
        return false;
    }
    wire::Hello h;
    h.service = (int32_t)wire::ServiceKind::Rooms;
    h.appId = settings.appIdRealtime;
    // The two versions are joined into one string: "1.4" with an appVersion of "2" gives "1.4_2".
    h.gameVersion = settings.appVersion.empty() ? gameVersion : gameVersion + "_" + settings.appVersion;
    h.authType = (int32_t)auth.authType;
    h.userId = auth.userId;
    h.nickName = nickName;
    // Kept as bytes because the same greeting is sent again on every node the client moves to.
    helloBytes_ = wire::Encode(h);
    Log(Level::Info, "Connecting to the online service at " + link_.endpoint());
    return true;
}

bool EnetTransport::OpenLink(const std::string& endpoint, std::string* error) {
    // Counted before opening, so Poll can tell that events it still holds belong to the link just
    // replaced, even if the new one fails to start.
    ++linkGeneration_;
    return link_.Open(endpoint, connectTimeoutMs, error);
}

void EnetTransport::Disconnect() {
    // Read before Close, which resets the state. Closing the link produces no event, so one is
    // queued here for the next Poll; an idle link gets none.
    bool wasOpen = link_.state() != EnetLink::State::Idle;
    link_.Close();
    welcomed_ = false;
    joining_ = false;
    inLobby_ = false;
    JoinAnswered();
    streams_.clear();
    if (wasOpen) {
        NetEvent ev;
        ev.type = NetEvent::Type::Disconnected;
        ev.cause = DisconnectCause::DisconnectByClientLogic;
        pending_.push_back(ev);
    }
}

// The common gate for requests: needs a Welcome and a message within the size limit. True means
// the message is queued, not that the service accepted it. Everything goes over the one reliable
// channel, so requests arrive in the order they were made.
template <class T>
bool EnetTransport::Request(const T& msg) {
    if (!welcomed_) {
        Log(Level::Warning, std::string(wire::ToString(T::kType)) + " not sent: not connected to the online service");
        return false;
    }
    std::string bytes = wire::Encode(msg);
    if (bytes.size() > wire::kMaxMessageBytes) {
        Log(Level::Warning, std::string(wire::ToString(T::kType)) + " not sent: " + std::to_string(bytes.size()) +
                                " bytes, over the limit of " + std::to_string(wire::kMaxMessageBytes));
        return false;
    }
    return link_.Send(bytes, wire::kReliableChannel, true);
}

bool EnetTransport::JoinLobby(const TypedLobby& lobby) {
    if (!Request(wire::JoinLobby{lobby})) return false;
    // Remembered so that Welcomed can enter the same lobby again after a move.
    lobby_ = lobby;
    return true;
}
bool EnetTransport::LeaveLobby() { return Request(wire::LeaveLobby{}); }
bool EnetTransport::CreateRoom(const std::string& name, const RoomOptions& options, const TypedLobby& lobby,
                               const std::vector<std::string>& expectedUsers) {
    if (!Request(wire::CreateRoom{name, options, lobby, expectedUsers})) return false;
    // Stored only once the request is queued. The copy serves to repeat the join on another node
    // and to pick the right failure event.
    join_ = {Msg::CreateRoom, name, options, lobby, expectedUsers};
    return true;
}
bool EnetTransport::JoinRoom(const std::string& name, const std::vector<std::string>& expectedUsers) {
    if (!Request(wire::JoinRoom{name, expectedUsers})) return false;
    join_ = {Msg::JoinRoom, name, {}, {}, expectedUsers};
    return true;
}
bool EnetTransport::JoinRandomRoom(const PropertyTable& expected, int expectedMaxPlayers, const TypedLobby& lobby) {
    if (!Request(wire::JoinRandom{expected, expectedMaxPlayers, lobby})) return false;
    // The expected properties are not kept: a redirect names a room, so the repeated join goes by
    // name.
    join_ = {Msg::JoinRandom, "", {}, lobby, {}};
    return true;
}
bool EnetTransport::JoinOrCreateRoom(const std::string& name, const RoomOptions& options, const TypedLobby& lobby,
                                     const std::vector<std::string>& expectedUsers) {
    if (!Request(wire::JoinOrCreate{name, options, lobby, expectedUsers})) return false;
    join_ = {Msg::JoinOrCreate, name, options, lobby, expectedUsers};
    return true;
}
bool EnetTransport::LeaveRoom(bool becomeInactive) {
    // Cleared even if the request cannot be sent, so states meant for this room are not flushed
    // after leaving it.
    streams_.clear();
    return Request(wire::LeaveRoom{becomeInactive});
}
bool EnetTransport::SetRoomProperties(const PropertyTable& changes) { return Request(wire::SetRoomProps{changes}); }
bool EnetTransport::SetRoomFlags(bool isOpen, bool isVisible) { return Request(wire::SetRoomFlags{isOpen, isVisible}); }
bool EnetTransport::SetPlayerProperties(int actorNumber, const PropertyTable& changes) {
    return Request(wire::SetPlayerProps{actorNumber, changes});
}
bool EnetTransport::SetNickName(const std::string& nickName) { return Request(wire::SetNick{nickName}); }
bool EnetTransport::SetMasterClient(int actorNumber) { return Request(wire::SetMaster{actorNumber}); }
bool EnetTransport::FindFriends(const std::vector<std::string>& userIds) { return Request(wire::FindFriends{userIds}); }
bool EnetTransport::SendRpc(int viewID, const std::string& method, RpcTarget target, const std::vector<NetValue>& args) {
    return Request(wire::Rpc{viewID, method, (int32_t)target, args});
}
// Keeps one state per view: of three calls for view 7 before a Flush, only the third is sent. It
// returns false without a log line when not connected.
bool EnetTransport::SendStream(int viewID, const std::vector<NetValue>& values) {
    if (!welcomed_) return false;
    streams_[viewID] = values;
    return true;
}
bool EnetTransport::SendInstantiate(const InstantiateMessage& message) { return Request(wire::Instantiate{message}); }
bool EnetTransport::SendDestroy(int viewID) {
    // Drops the waiting state first, so the view is not updated by a batch flushed after its
    // destruction.
    streams_.erase(viewID);
    return Request(wire::Destroy{viewID});
}
bool EnetTransport::SendLoadLevel(const std::string& sceneName) { return Request(wire::LoadLevel{sceneName}); }

// The views' latest states, as few messages as fit the limit.
void EnetTransport::Flush() {
    if (welcomed_ && !streams_.empty()) {
        wire::Streams batch;
        // A running estimate of the encoded batch. Supposing a limit of 1200 and entries of 500
        // bytes, it goes 8, 508, 1008; a third entry would make 1508, above 1200 - 16, so the
        // first two are sent and the third starts a new batch.
        size_t size = 8;
        auto send = [&] {
            if (batch.entries.empty()) return;
            link_.Send(wire::Encode(batch), wire::kStreamChannel, false);
            batch.entries.clear();
            size = 8;
        };
        for (auto& [id, values] : streams_) {
            wire::StreamEntry e{id, std::move(values)};
            // Measured by encoding the entry alone, which costs an extra encode but follows the
            // real wire size.
            size_t entry = wire::Encode(wire::Streams{{e}}).size() - 2;
            // An entry too large for any message is skipped by itself; the other views still go
            // out.
            if (entry + 16 > wire::kMaxMessageBytes) {
                Log(Level::Warning, "State of view " + std::to_string(id) + " not sent: over the message limit");
                continue;
            }
            // With nothing collected yet, send returns at once, so a large first entry does not
            // produce an empty message.
            if (size + entry > wire::kMaxMessageBytes - 16 || batch.entries.size() >= wire::kMaxStreamsPerPacket) send();
            batch.entries.push_back(std::move(e));
            size += entry;
        }
        send();
        // The values were moved out above, so the map must not be used again before new states
        // come in.
        streams_.clear();
    }
    // Runs even without streams, because this also pushes out requests queued since the last
    // flush.
    link_.Flush();
}

int EnetTransport::RoundTripMs() const { return welcomed_ ? link_.RoundTripMs() : 0; }

// What a lost link means depends on the journey: on the way to a room's node it starts the return,
// on the way home it ends both the join and the session, and otherwise it ends the session.
void EnetTransport::Closed(const EnetLink::Event& e, std::vector<NetEvent>& out) {
    if (move_ == Move::ToRoomNode)
        return GoBack(NetError::NodeUnreachable, "The room's node at " + link_.endpoint() + " cannot be reached", out);
    if (move_ == Move::BackHome) {
        // No way back either: the join failed, then the connection is lost.
        out.push_back(std::move(failure_));
        JoinAnswered();
    }
    inLobby_ = false;
    NetEvent ev;
    ev.type = NetEvent::Type::Disconnected;
    // Before the Welcome, silence is a failed connect and a close with a code is the server's
    // decision. Afterwards codes 1 to 3 are the server's decision and any other value, 0 included,
    // is reported as a timeout.
    if (!welcomed_)
        ev.cause = e.timedOut ? DisconnectCause::ExceptionOnConnect : DisconnectCause::DisconnectByServerLogic;
    else if (e.closeCode == 1 || e.closeCode == 2 || e.closeCode == 3)
        ev.cause = DisconnectCause::DisconnectByServerLogic;
    else
        ev.cause = DisconnectCause::ClientTimeout;
    Log(Level::Warning, std::string("Online service connection closed (") + ToString(ev.cause) + ")");
    welcomed_ = false;
    joining_ = false;
    streams_.clear();
    out.push_back(ev);
}

void EnetTransport::Poll(std::vector<NetEvent>& out) {
    // Events made outside Poll, such as the one from Disconnect, come before anything newly
    // received.
    while (!pending_.empty()) {
        out.push_back(std::move(pending_.front()));
        pending_.pop_front();
    }
    std::vector<EnetLink::Event> in;
    link_.Poll(in);
    // Handling one event can reopen the link. If a Redirect is followed by the old node's Closed
    // in the same batch, the number has changed by then and that Closed is not mistaken for the
    // new link's.
    unsigned generation = linkGeneration_;
    for (auto& e : in) {
        if (linkGeneration_ != generation) break;  // the rest came from a node this client has left
        switch (e.kind) {
            case EnetLink::Event::Kind::Connected: link_.Send(helloBytes_, wire::kReliableChannel, true); break;
            case EnetLink::Event::Kind::Received: Handle(e.data, out); break;
            case EnetLink::Event::Kind::Closed: Closed(e, out); break;
        }
    }
}

// Decodes one message, updates the session state and appends the matching events. Each case
// decodes before it touches any state, so a malformed message is counted and logged but changes
// nothing else.
void EnetTransport::Handle(const std::string& data, std::vector<NetEvent>& out) {
    wire::Packet pk;
    auto drop = [&](const std::string& why) {
        ++dropped_;
        Log(Level::Warning, "Online service message dropped: " + why);
    };
    if (!pk.Parse(data.data(), data.size())) return drop(pk.error());
    using T = NetEvent::Type;
    NetEvent ev;
    auto emit = [&](T type) {
        ev.type = type;
        out.push_back(std::move(ev));
        // A fresh event after each push, because StreamsEvent emits several in a row and fields
        // must not carry over.
        ev = NetEvent{};
    };
    switch (pk.type()) {
        case Msg::Welcome: {
            wire::Welcome m;
            if (!pk.Decode(m)) return drop(pk.error());
            // welcomed_ is cleared whenever a new link is opened, so a Welcome finding it set is a
            // repeat on the same link.
            if (welcomed_) return drop("second welcome");
            welcomed_ = true;
            region_ = m.region;
            // During a move the game is not told of a new connection; Welcomed carries on with the
            // join or its failure.
            if (move_ != Move::None) return Welcomed(out);
            return emit(T::ConnectedToMaster);
        }
        case Msg::Refused: {
            wire::Refused m;
            if (!pk.Decode(m)) return drop(pk.error());
            if (move_ == Move::ToRoomNode)
                return GoBack((short)m.code, "The room's node refused the connection: " + m.message, out);
            Log(Level::Error, "The online service refused the connection: " + m.message);
            link_.Close();
            inLobby_ = false;
            // Refused on the way home: the held join failure goes out first, then the Disconnected
            // event below.
            if (move_ == Move::BackHome) {
                out.push_back(std::move(failure_));
                JoinAnswered();
            }
            ev.cause = m.code == wire::Code::BadApplication ? DisconnectCause::InvalidAuthentication
                                                            : DisconnectCause::DisconnectByServerLogic;
            welcomed_ = false;
            return emit(T::Disconnected);
        }
        case Msg::Notice: {
            wire::Notice m;
            if (!pk.Decode(m)) return drop(pk.error());
            Log(Level::Warning, "Online service: " + m.message);
            return;
        }
        case Msg::JoinedLobby: {
            wire::JoinedLobby m;
            if (!pk.Decode(m)) return drop(pk.error());
            inLobby_ = true;
            // Lobby joins sent by Welcomed are answered like any other, but the game did not ask
            // for them. The counter swallows one event for each, while inLobby_ is still updated.
            if (quietLobbyJoins_ > 0) {
                --quietLobbyJoins_;
                return;
            }
            return emit(T::JoinedLobby);
        }
        case Msg::LeftLobby: {
            wire::LeftLobby m;
            if (!pk.Decode(m)) return drop(pk.error());
            inLobby_ = false;
            return emit(T::LeftLobby);
        }
        case Msg::RoomList: {
            wire::RoomList m;
            if (!pk.Decode(m)) return drop(pk.error());
            if (move_ == Move::ToRoomNode) return;  // the lobby of a node passed through on the way to a room
            for (auto& r : m.rooms)
                if (roomListParts_.size() < 1000) roomListParts_.push_back(std::move(r));
            if (!m.last) return;
            ev.rooms = std::move(roomListParts_);
            roomListParts_.clear();
            return emit(T::RoomList);
        }
        case Msg::CreatedRoom: {
            wire::CreatedRoom m;
            if (!pk.Decode(m)) return drop(pk.error());
            return emit(T::CreatedRoom);
        }
        case Msg::CreateFailed:
        case Msg::JoinFailed:
        case Msg::JoinRandomFailed: {
            wire::Failed m;
            if (!pk.Decode(m)) return drop(pk.error());
            ev.code = (short)m.code;
            ev.message = m.message;
            // A join made again on another node fails as the request the game made.
            NetEvent::Type type = hops_ > 0 && m.type != Msg::CreateFailed ? FailureType(join_.op)
                                                                            : wire::FailedEventType(m.type);
            // The event type was chosen above while join_ still described the request. For
            // example, a JoinRandom repeated as a JoinRoom on another node comes back as
            // JoinFailed and is reported as JoinRandomFailed.
            JoinAnswered();
            return emit(type);
        }
        case Msg::RoomJoined: {
            wire::RoomJoined m;
            if (!pk.Decode(m)) return drop(pk.error());
            // A join arrives as RoomJoined, then one RoomMember per player, then RoomJoinedEnd.
            // The snapshot is gathered in joiningRoom_ and handed over only at the end, so the
            // game does not see a half-filled room.
            joining_ = true;
            joiningRoom_ = RoomSnapshot{};
            joiningRoom_.name = m.name;
            joiningRoom_.maxPlayers = m.maxPlayers;
            joiningRoom_.isOpen = m.isOpen;
            joiningRoom_.isVisible = m.isVisible;
            joiningRoom_.customProperties = std::move(m.customProperties);
            joiningRoom_.propertiesListedInLobby = std::move(m.propertiesListedInLobby);
            joiningRoom_.masterClientId = m.masterClientId;
            joiningRoom_.localActorNumber = m.localActorNumber;
            joiningRoom_.syncedScene = m.syncedScene;
            return;
        }
        case Msg::RoomMember: {
            wire::RoomMember m;
            if (!pk.Decode(m)) return drop(pk.error());
            if (!joining_) return drop("room member outside a join");
            // Members beyond 256 are silently left out of the snapshot.
            if (joiningRoom_.members.size() < 256) joiningRoom_.members.push_back(std::move(m.member));
            return;
        }
        case Msg::RoomJoinedEnd: {
            wire::RoomJoinedEnd m;
            if (!pk.Decode(m)) return drop(pk.error());
            if (!joining_) return drop("end of a join that did not start");
            joining_ = false;
            JoinAnswered();
            inLobby_ = false;  // a room's members are out of the lobby
            // Both flags are copied before the snapshot is moved into the event.
            roomOpen_ = joiningRoom_.isOpen;
            roomVisible_ = joiningRoom_.isVisible;
            ev.room = std::move(joiningRoom_);
            return emit(T::JoinedRoom);
        }
        case Msg::LeftRoom: {
            wire::LeftRoom m;
            if (!pk.Decode(m)) return drop(pk.error());
            streams_.clear();
            return emit(T::LeftRoom);
        }
        case Msg::PlayerEntered: {
            wire::PlayerEntered m;
            if (!pk.Decode(m)) return drop(pk.error());
            ev.member = std::move(m.member);
            return emit(T::PlayerEntered);
        }
        case Msg::PlayerLeft: {
            wire::PlayerLeft m;
            if (!pk.Decode(m)) return drop(pk.error());
            ev.actorNumber = m.actorNumber;
            return emit(T::PlayerLeft);
        }
        case Msg::MasterSwitched: {
            wire::MasterSwitched m;
            if (!pk.Decode(m)) return drop(pk.error());
            ev.actorNumber = m.actorNumber;
            return emit(T::MasterClientSwitched);
        }
        case Msg::RoomProps: {
            wire::RoomProps m;
            if (!pk.Decode(m)) return drop(pk.error());
            ev.properties = std::move(m.changes);
            return emit(T::RoomProperties);
        }
        case Msg::RoomFlags: {
            wire::RoomFlags m;
            if (!pk.Decode(m)) return drop(pk.error());
            roomOpen_ = m.isOpen;
            roomVisible_ = m.isVisible;
            ev.isOpen = m.isOpen;
            ev.isVisible = m.isVisible;
            return emit(T::RoomFlags);
        }
        case Msg::PlayerProps: {
            wire::PlayerProps m;
            if (!pk.Decode(m)) return drop(pk.error());
            ev.actorNumber = m.actorNumber;
            ev.properties = std::move(m.changes);
            return emit(T::PlayerProperties);
        }
        case Msg::FriendList: {
            wire::FriendList m;
            if (!pk.Decode(m)) return drop(pk.error());
            ev.friends = std::move(m.friends);
            return emit(T::FriendList);
        }
        case Msg::RpcEvent: {
            wire::RpcEvent m;
            if (!pk.Decode(m)) return drop(pk.error());
            ev.actorNumber = m.sender;
            ev.viewID = m.viewID;
            ev.method = std::move(m.method);
            ev.values = std::move(m.args);
            return emit(T::Rpc);
        }
        case Msg::StreamsEvent: {
            wire::StreamsEvent m;
            if (!pk.Decode(m)) return drop(pk.error());
            // One event for each view in the batch; the sender is set every time because emit
            // resets ev.
            for (auto& e : m.entries) {
                ev.actorNumber = m.sender;
                ev.viewID = e.viewID;
                ev.values = std::move(e.values);
                emit(T::Stream);
            }
            return;
        }
        case Msg::InstantiateEvent: {
            wire::InstantiateEvent m;
            if (!pk.Decode(m)) return drop(pk.error());
            ev.actorNumber = m.sender;
            ev.instantiate = std::move(m.msg);
            return emit(T::Instantiate);
        }
        case Msg::DestroyEvent: {
            wire::DestroyEvent m;
            if (!pk.Decode(m)) return drop(pk.error());
            ev.actorNumber = m.sender;
            ev.viewID = m.viewID;
            return emit(T::Destroy);
        }
        case Msg::LoadLevelEvent: {
            wire::LoadLevelEvent m;
            if (!pk.Decode(m)) return drop(pk.error());
            ev.actorNumber = m.sender;
            ev.sceneName = std::move(m.sceneName);
            return emit(T::LoadLevel);
        }
        case Msg::Redirect: {
            wire::Redirect m;
            if (!pk.Decode(m)) return drop(pk.error());
            // An op of Hello is taken to mean that no join is waiting for an answer.
            if (join_.op == Msg::Hello) return drop("a redirect without a join");
            return Redirected(m, out);
        }
        default: return drop(std::string(wire::ToString(pk.type())) + " is not a room-service event");
    }
}

// ---------------------------------------------------------------- moving between nodes

void EnetTransport::Redirected(const wire::Redirect& m, std::vector<NetEvent>& out) {
    bool joinOp = join_.op == Msg::JoinRoom || join_.op == Msg::JoinRandom || join_.op == Msg::JoinOrCreate;
    if (!joinOp || m.op != (int32_t)join_.op)
        return FailJoin(NetError::InvalidOperation, "Bad redirect: it answers another request", out);
    if (!ValidNodeAddress(m.address))
        return FailJoin(NetError::InvalidOperation, "Bad redirect: the node address is not HOST:PORT", out);
    if (m.roomName.empty() || m.roomName.size() > wire::kMaxName)
        return FailJoin(NetError::InvalidOperation, "Bad redirect: no usable room name", out);
    // Limits the journey, so nodes pointing at each other cannot keep the client moving forever.
    if (hops_ >= kMaxRedirects) return FailJoin(NetError::InvalidOperation, "Too many redirects for one join", out);
    // Taken on the first hop only. Going from A to B to C, home stays A, and the lobby state is
    // the one held on A, since inLobby_ is cleared below.
    if (move_ == Move::None) {
        homeEndpoint_ = link_.endpoint();
        lobbyOnMove_ = inLobby_;
    }
    ++hops_;
    // From here the join goes by the name the redirect gave, which is how a random join gets its
    // room.
    join_.name = m.roomName;
    Log(Level::Info, "Room " + m.roomName + " is on the node at " + m.address + "; moving there");
    link_.Close();
    // Must be cleared, or the new node's Welcome would be dropped as a second one and requests
    // would be sent before it.
    welcomed_ = false;
    joining_ = false;
    inLobby_ = false;
    streams_.clear();
    roomListParts_.clear();
    // Set before the link opens, so that later events on it are handled as part of the move.
    move_ = Move::ToRoomNode;
    std::string error;
    if (!OpenLink(m.address, &error))
        GoBack(NetError::NodeUnreachable, "The room's node at " + m.address + " cannot be reached: " + error, out);
}

// Hello answered on a node of a move: the lobby again, then the join (on the room's node) or
// the join's failure (back home).
void EnetTransport::Welcomed(std::vector<NetEvent>& out) {
    // The lobby request is queued before the join, and the reliable channel keeps that order. The
    // counter goes up only if the request was queued; otherwise it would swallow a later answer
    // the game is waiting for.
    if (lobbyOnMove_ && Request(wire::JoinLobby{lobby_})) ++quietLobbyJoins_;
    if (move_ == Move::BackHome) {
        Log(Level::Info, "Back on the node at " + link_.endpoint());
        // Reported only now that the home node has answered, so the game can send its next request
        // straight from the failure event.
        out.push_back(std::move(failure_));
        failure_ = NetEvent{};
        JoinAnswered();
        return;
    }
    // JoinOrCreate is repeated with its options, as the room may have to be made. JoinRoom keeps
    // its expected users, while a random join becomes a JoinRoom without any.
    bool sent = join_.op == Msg::JoinOrCreate
                    ? Request(wire::JoinOrCreate{join_.name, join_.options, join_.lobby, join_.expectedUsers})
                    : Request(wire::JoinRoom{join_.name, join_.op == Msg::JoinRoom ? join_.expectedUsers
                                                                                    : std::vector<std::string>{}});
    if (!sent) FailJoin(NetError::InvalidOperation, "The join could not be sent to the room's node", out);
}

// Ends the join without touching the link. The event type is read from join_ before JoinAnswered
// is called.
void EnetTransport::FailJoin(short code, const std::string& message, std::vector<NetEvent>& out) {
    Log(Level::Warning, message);
    NetEvent ev;
    ev.type = FailureType(join_.op);
    ev.code = code;
    ev.message = message;
    JoinAnswered();
    out.push_back(std::move(ev));
}

// Stores the failure and reconnects to the first node. It is pushed later by whichever comes
// first: the Welcome there, a refusal, or the loss of that link.
void EnetTransport::GoBack(short code, const std::string& message, std::vector<NetEvent>& out) {
    Log(Level::Warning, message + "; back to the node at " + homeEndpoint_);
    failure_ = NetEvent{};
    failure_.type = FailureType(join_.op);
    failure_.code = code;
    failure_.message = message;
    link_.Close();
    welcomed_ = false;
    joining_ = false;
    inLobby_ = false;
    // Closed does not call GoBack in this state, so a home node that is down ends the attempt
    // rather than starting another.
    move_ = Move::BackHome;
    std::string error;
    if (OpenLink(homeEndpoint_, &error)) return;
    Log(Level::Error, "The node at " + homeEndpoint_ + " cannot be reached either: " + error);
    // The link home could not even be started, so no later event will come from it; the failure
    // and the disconnect are both reported here, in that order.
    out.push_back(std::move(failure_));
    JoinAnswered();
    NetEvent lost;
    lost.type = NetEvent::Type::Disconnected;
    lost.cause = DisconnectCause::ExceptionOnConnect;
    out.push_back(std::move(lost));
}

}  // namespace platform
