/*
 * Runs an ENet server that keeps rooms, lobbies and private chat for its peers and relays messages
 * among room members. Service() is the pump: it takes the registry's answers if there is a
 * registry, handles network events, then runs Tick() for timeouts, record publishing and room
 * lists. A peer must get through HandleHello() first, which fixes its service and its namespace;
 * OnReceive() then sends its packets to the room or the chat handlers. Peers are held by id and
 * looked up anew, while a peer's room and the lobby index are raw pointers into rooms_, so leaving
 * and removal follow a strict order. Changes to rooms mark lobbies and records dirty, and Tick()
 * sends them out together.
 */
#include "server/Server.h"
#include <enet/enet.h>
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <limits>
#include <random>
#include <tuple>

namespace server {

using namespace platform;
using wire::Msg;

namespace {

std::string AddressText(const ENetAddress& a) {
    char host[64] = "?";
    enet_address_get_host_ip(&a, host, sizeof host);
    return std::string(host) + ":" + std::to_string(a.port);
}

// Measures by encoding the table as a whole message, so the result includes the message's own
// overhead. The same measure serves the limits on room and on player properties.
size_t EncodedSize(const PropertyTable& t) { return wire::Encode(wire::RoomProps{t}).size(); }

// A null value (monostate) means "delete this key": {a: 1, b: 2} changed by {a: null, c: 3}
// becomes {b: 2, c: 3}. Deleting a key that is not there does nothing.
void ApplyChanges(PropertyTable& target, const PropertyTable& changes) {
    for (auto& [k, v] : changes) {
        if (std::holds_alternative<std::monostate>(v))
            target.erase(k);
        else
            target[k] = v;
    }
}

// Tests the length and nothing else, so an empty string passes. Callers that need a real name test
// for emptiness themselves.
bool ValidName(const std::string& s) { return s.size() <= wire::kMaxName; }

}  // namespace

// Finds inactive members too, so callers that need someone reachable must test `inactive`. The
// pointer leads into `members`: adding or removing a member can leave it dangling, so it is not to
// be kept across such a change.
Server::Member* Server::Room::Find(int actor) {
    for (auto& m : members)
        if (m.actor == actor) return &m;
    return nullptr;
}

// Counts the members with a live connection. members.size() also counts kept seats, so a room can
// be full by its seats and still have an active count of 0, which hides it from room lists and
// lets it be removed.
int Server::Room::activeCount() const {
    int n = 0;
    for (auto& m : members)
        if (!m.inactive) ++n;
    return n;
}

Server::Server(ServerConfig cfg) : cfg_(std::move(cfg)) {
    // A function-local static runs its initialiser once per process, so making several servers
    // initialises ENet a single time.
    static const bool initialised = enet_initialize() == 0;
    (void)initialised;
    start_ = Now();
    if (!cfg_.log)
        cfg_.log = [](const std::string& line) {
            std::time_t t = std::time(nullptr);
            char buf[32];
            std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
            std::printf("%s %s\n", buf, line.c_str());
            std::fflush(stdout);
        };
}

// A server that was never started, or whose Start() failed, has no host and so nothing to take
// down.
Server::~Server() {
    if (host_) Shutdown();
}

// Seconds on the steady clock, which does not jump when the system time is set. These values have
// meaning within this process only; the creation times that nodes compare come from the system
// clock in MakeRoom().
double Server::Now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Server::Log(const std::string& line) { cfg_.log(line); }

// Calling this on a running server does nothing and succeeds. Each failure returns before host_ is
// set, so the caller may correct the settings and try again. `error` may be null.
bool Server::Start(std::string* error) {
    if (host_) return true;
    ENetAddress addr{};
    if (cfg_.bind.empty() || cfg_.bind == "0.0.0.0" || cfg_.bind == "*") {
        addr.host = ENET_HOST_ANY;
    } else if (enet_address_set_host_ip(&addr, cfg_.bind.c_str()) != 0 && enet_address_set_host(&addr, cfg_.bind.c_str()) != 0) {
        if (error) *error = "cannot resolve the bind address " + cfg_.bind;
        return false;
    }
    // Tested before the cast to 16 bits, which would quietly turn 70000 into 4464.
    if (cfg_.port < 0 || cfg_.port > 65535) {
        if (error) *error = "bad port " + std::to_string(cfg_.port);
        return false;
    }
    addr.port = (enet_uint16)cfg_.port;
    // A zero or negative setting still gives one slot, and a large one stops at the highest peer
    // count ENet's protocol can number.
    int maxClients = std::clamp(cfg_.maxClients, 1, (int)ENET_PROTOCOL_MAXIMUM_PEER_ID);
    host_ = enet_host_create(&addr, (size_t)maxClients, wire::kChannelCount, 0, 0);
    if (!host_) {
        if (error) *error = "cannot bind " + cfg_.bind + ":" + std::to_string(cfg_.port) + " (taken, or not an address of this machine)";
        return false;
    }
    // Not ENet's 32 MB default: one message is at most 4 KiB, and a peer may not park more
    // than a few of them unacknowledged.
    host_->maximumPacketSize = wire::kMaxMessageBytes;
    host_->maximumWaitingData = 64 * wire::kMaxMessageBytes;
    ENetAddress bound{};
    // With port 0 the system picks a free port, so the real one is read back from the socket. The
    // configured number is used only if that fails.
    if (enet_socket_get_address(host_->socket, &bound) == 0) port_ = bound.port;
    else port_ = cfg_.port;
    registry_ = cfg_.registry;
    if (registry_) {
        publicAddress_ = cfg_.publicAddress;
        if (publicAddress_.empty()) publicAddress_ = cfg_.bind.empty() || cfg_.bind == "0.0.0.0" || cfg_.bind == "*" ? "127.0.0.1" : cfg_.bind;
        if (publicAddress_.find(':') == std::string::npos) publicAddress_ += ":" + std::to_string(port_);
        Registry::Hooks hooks;
        // Both hooks capture this server, so the registry must not call them after the server is
        // gone. Shutdown() stops the registry before it takes down anything else.
        hooks.log = [this](const std::string& line) { Log(line); };
        hooks.privateMessage = [this](const std::string& userKey, const std::string& bytes) { DeliverPrivate(userKey, bytes); };
        registry_->Start(publicAddress_, std::move(hooks));
    }
    return true;
}

// Does nothing without a host, so a second call, or the destructor after an explicit call, is
// harmless.
void Server::Shutdown() {
    if (!host_) return;
    // Out of the cluster first: its rooms leave the other lobbies now, not after the time-to-live.
    if (registry_) registry_->Stop();
    for (auto& [id, p] : peers_)
        if (p->enet) enet_peer_disconnect(p->enet, 3);  // 3: the server shuts down
    enet_host_flush(host_);
    // Give the goodbyes a moment to leave.
    ENetEvent ev;
    // Waits at most about 0.2 seconds, in steps of up to 20 ms, and ends early once every peer has
    // confirmed. Packets that still arrive are destroyed unread, because ENet hands their
    // ownership over with the event.
    auto until = Now() + 0.2;
    while (!peers_.empty() && Now() < until) {
        if (enet_host_service(host_, &ev, 20) <= 0) continue;
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        if (ev.type == ENET_EVENT_TYPE_DISCONNECT && ev.peer->data) {
            auto id = (uint32_t)(uintptr_t)ev.peer->data;
            if (auto* p = PeerById(id)) OnDisconnect(*p, "server shut down");
        }
    }
    // Peers that did not confirm in time go here without a leave. The peers' room pointers and the
    // pointers in lobbyRooms_ lead into rooms_, and nothing follows them between these lines.
    peers_.clear();
    rooms_.clear();
    lobbies_.clear();
    lobbyRooms_.clear();
    chatUsers_.clear();
    roomUsers_.clear();
    enet_host_destroy(host_);
    host_ = nullptr;
}

// Returns null for a peer that has gone. Room members, lobbies, user indexes and registry
// callbacks hold ids rather than pointers for this reason, and must be ready for null.
Server::Peer* Server::PeerById(uint32_t id) {
    auto it = peers_.find(id);
    return it == peers_.end() ? nullptr : it->second.get();
}

void Server::Service(int timeoutMs) {
    if (!host_) return;
    ENetEvent ev;
    // The registry's answers are taken between passes, so a node of a cluster does not sleep long.
    if (registry_) {
        timeoutMs = std::min(timeoutMs, 5);
        SyncRemoteRooms();
    }
    // Waits for the first event only. A negative timeout becomes 0, because the cast to unsigned
    // would turn it into a wait of weeks.
    int r = enet_host_service(host_, &ev, (enet_uint32)std::max(0, timeoutMs));
    // Bound the work of one pass, so a flood cannot hold the loop.
    int budget = 20000;
    while (r > 0 && budget-- > 0) {
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT: OnConnect(ev.peer); break;
            case ENET_EVENT_TYPE_RECEIVE: {
                // ENet's user data holds the peer's id, not a pointer, so an event for a peer
                // already removed finds nothing. Packets of a closing peer are ignored, yet
                // destroyed all the same, as the event made them ours.
                Peer* p = ev.peer->data ? PeerById((uint32_t)(uintptr_t)ev.peer->data) : nullptr;
                if (p && !p->closing) OnReceive(*p, ev.channelID, ev.packet->data, ev.packet->dataLength);
                enet_packet_destroy(ev.packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                Peer* p = ev.peer->data ? PeerById((uint32_t)(uintptr_t)ev.peer->data) : nullptr;
                // A timeout arrives with data 0, and so does a client that leaves without a
                // reason, so the log cannot tell those two apart.
                if (p) OnDisconnect(*p, ev.data == 0 ? "left or timed out" : "left");
                // ENet reuses its peer slots. The id is cleared here too for the case where no
                // Peer was found and OnDisconnect() did not run.
                ev.peer->data = nullptr;
                break;
            }
            default: break;
        }
        // Takes further events that are already queued inside ENet without waiting, so the timeout
        // above is spent at most once per pass.
        r = enet_host_check_events(host_, &ev);
    }
    // Runs in every pass, with or without events. It comes before the flush so that the room lists
    // and disconnects it queues leave in this same pass.
    Tick();
    enet_host_flush(host_);
}

// ---------------------------------------------------------------- peers

void Server::OnConnect(ENetPeer* ep) {
    auto p = std::make_unique<Peer>();
    p->id = nextPeerId_++;
    // Id 0 is kept free: a zero in ENet's user data means "no peer", and an inactive member's peer
    // is set to 0. When the counter wraps round to 0 it goes on from 1.
    if (nextPeerId_ == 0) nextPeerId_ = 1;
    p->enet = ep;
    p->address = AddressText(ep->address);
    double now = Now();
    // Separate allowances, so a busy stream of view states cannot use up what the same peer needs
    // for calls or for ordinary requests.
    p->requests.Init(Limits::kRequestRate, Limits::kRequestBurst, now);
    p->joinRandom.Init(Limits::kJoinRandomRate, Limits::kJoinRandomBurst, now);
    p->rpcs.Init(Limits::kRpcRate, Limits::kRpcBurst, now);
    p->streams.Init(Limits::kStreamRate, Limits::kStreamBurst, now);
    p->chat.Init(Limits::kChatRate, Limits::kChatBurst, now);
    p->strikeTime = now;
    p->connectedAt = now;
    ep->data = (void*)(uintptr_t)p->id;
    // The 0 keeps ENet's own default for the retry limit. The other two are the shortest and
    // longest time without an acknowledgement: a setting of 10000 gives 5000 and 10000 ms, while
    // 600 is raised to 500 and 1000.
    enet_peer_timeout(ep, 0, (enet_uint32)std::max(500, cfg_.peerTimeoutMs / 2), (enet_uint32)std::max(1000, cfg_.peerTimeoutMs));
    peers_[p->id] = std::move(p);
}

// Undoes a peer's ties from the outside in: room, lobby, user index, then the peer itself. The
// peer is destroyed by the last line, so callers must not touch the reference afterwards.
void Server::OnDisconnect(Peer& peer, const char* why) {
    if (peer.hello)
        Log("disconnect #" + std::to_string(peer.id) + " " + peer.address + " user '" + peer.userId + "' (" + why + ")");
    // A lost connection asks to become inactive, which keeps the seat if the room has a player
    // time-to-live. No LeftRoom is sent, as there is nobody left to read it.
    if (peer.room) LeaveRoom(peer, true, false);
    LeaveLobby(peer, false);
    if (peer.hello) {
        bool chat = peer.kind == wire::ServiceKind::Chat;
        auto& index = chat ? chatUsers_ : roomUsers_;
        std::string userKey = peer.ns + '\x1f' + peer.userId;
        auto it = index.find(userKey);
        if (it != index.end()) {
            // One user may have several connections under the same key. Only when the last of them
            // goes is the entry removed and, for chat, the subscription ended.
            it->second.erase(peer.id);
            if (it->second.empty()) {
                index.erase(it);
                if (chat && registry_) registry_->Unsubscribe(userKey);
            }
        }
        // Must follow the removal from the index: UpdatePresence() takes a missing key as
        // "offline" and reads the remaining connections otherwise.
        if (!chat) UpdatePresence(userKey);
    }
    if (peer.enet) peer.enet->data = nullptr;
    peers_.erase(peer.id);
}

// A message over the size limit is logged and dropped, and the caller is not told. Callers that
// owe the client an answer test the size before they come here.
void Server::Send(Peer& peer, const std::string& bytes, uint8_t channel, bool reliable) {
    if (!peer.enet || bytes.size() > wire::kMaxMessageBytes) {
        if (bytes.size() > wire::kMaxMessageBytes) Log("message of " + std::to_string(bytes.size()) + " bytes not sent: over the limit");
        return;
    }
    ENetPacket* pkt = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    // ENet takes the packet over only when the send succeeds, so after a failure it is still ours
    // to destroy.
    if (enet_peer_send(peer.enet, channel, pkt) != 0) enet_packet_destroy(pkt);
    ++counters_.sent;
}

// Sends one shared packet to every active member other than the peer with id `except`; ENet counts
// the references. The packet is made at the first real recipient, so a room with nobody to tell
// costs no copy.
void Server::SendToMembers(Room& room, const std::string& bytes, uint32_t except, uint8_t channel, bool reliable) {
    if (bytes.size() > wire::kMaxMessageBytes) {
        Log("message of " + std::to_string(bytes.size()) + " bytes not sent: over the limit");
        return;
    }
    ENetPacket* pkt = nullptr;
    for (auto& m : room.members) {
        if (m.inactive || m.peer == except) continue;
        Peer* p = PeerById(m.peer);
        if (!p || !p->enet) continue;
        if (!pkt) pkt = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        enet_peer_send(p->enet, channel, pkt);
        ++counters_.sent;
    }
    // A count of 0 means that no send took the packet, for instance because each one failed. ENet
    // will then not free it.
    if (pkt && pkt->referenceCount == 0) enet_packet_destroy(pkt);
}

// Strikes fade with time before the new amount is added. If the decay were 1 a second, 7 strikes
// would be 4 after three seconds, and a malformed message's 5 would make 9. strikeTime has to move
// on with each call, or the same seconds would be credited twice.
void Server::Strike(Peer& peer, double amount) {
    double now = Now();
    peer.strikes = std::max(0.0, peer.strikes - (now - peer.strikeTime) * Limits::kStrikeDecayPerSecond) + amount;
    peer.strikeTime = now;
    if (peer.strikes > Limits::kStrikeLimit) Kick(peer, "sustained abuse (too many refused or malformed messages)");
}

// `closing` makes a second call do nothing and stops Service() from handling the peer's further
// packets. ENet sends what is already queued before it disconnects. The Peer stays in peers_ until
// the disconnect event, so a loop over peers_ may call this.
void Server::Kick(Peer& peer, const std::string& why) {
    if (peer.closing) return;
    peer.closing = true;
    Log("disconnecting #" + std::to_string(peer.id) + " " + peer.address + ": " + why);
    if (peer.enet) enet_peer_disconnect_later(peer.enet, 1);
}

// A refused request: a notice to the peer (at most one a second) and a log line (the same).
void Server::Refuse(Peer& peer, short code, const std::string& why, double strikes) {
    // The counter and the strikes apply to every refusal, while the log line and the notice are
    // each held to one a second. Refusals without a line are counted and reported with the next
    // one.
    ++counters_.refused;
    double now = Now();
    if (now - peer.lastLog >= 1.0) {
        std::string more = peer.suppressedLogs ? " (" + std::to_string(peer.suppressedLogs) + " more since the last line)" : "";
        Log("refused #" + std::to_string(peer.id) + " " + peer.address + ": " + why + more);
        peer.lastLog = now;
        peer.suppressedLogs = 0;
    } else {
        ++peer.suppressedLogs;
    }
    if (now - peer.lastNotice >= 1.0) {
        Send(peer, wire::Notice{code, why});
        peer.lastNotice = now;
    }
    // Comes last because it may kick the peer; the notice is queued by then and still goes out.
    Strike(peer, strikes);
}

// For messages that cannot be decoded or make no sense. They cost 5 strikes, more than the 1 or 2
// given for a failed create or too many random joins.
void Server::Drop(Peer& peer, const std::string& why) {
    ++counters_.dropped;
    Refuse(peer, wire::Code::Malformed, "message dropped: " + why, 5);
}

// Until Hello is accepted a peer has no namespace or user id, and the handlers build their keys
// from both. So anything else that comes first is dropped, and a second Hello is refused because
// it would change keys already in the indexes.
void Server::OnReceive(Peer& peer, uint8_t channel, const uint8_t* data, size_t size) {
    ++counters_.received;
    wire::Packet pk;
    if (!pk.Parse(data, size)) return Drop(peer, pk.error());
    if (!peer.hello) {
        if (pk.type() != Msg::Hello) return Drop(peer, std::string(wire::ToString(pk.type())) + " before Hello");
        return HandleHello(peer, pk);
    }
    if (pk.type() == Msg::Hello) return Refuse(peer, wire::Code::NotAllowed, "second Hello");
    if (peer.kind == wire::ServiceKind::Chat)
        HandleChat(peer, pk);
    else
        HandleRooms(peer, pk);
}

// Checks everything before it writes to the peer. A refused peer therefore keeps hello == false,
// and OnDisconnect() will not look for it in the user indexes.
void Server::HandleHello(Peer& peer, wire::Packet& pk) {
    wire::Hello h;
    if (!pk.Decode(h)) return Drop(peer, pk.error());
    // Unlike Refuse(), this ends the connection: the reason is queued first, then ENet disconnects
    // once it has been sent.
    auto refuse = [&](short code, const std::string& why) {
        Log("refused connection #" + std::to_string(peer.id) + " " + peer.address + ": " + why);
        Send(peer, wire::Refused{code, why});
        peer.closing = true;
        if (peer.enet) enet_peer_disconnect_later(peer.enet, 2);
    };
    if (h.protocol != wire::kProtocolVersion)
        return refuse(wire::Code::BadProtocol, "protocol " + std::to_string(h.protocol) + " is not " +
                                                   std::to_string(wire::kProtocolVersion) + "; update the game");
    if (h.service != (int)wire::ServiceKind::Rooms && h.service != (int)wire::ServiceKind::Chat)
        return refuse(wire::Code::BadApplication, "unknown service");
    if (h.appId.empty() || h.appId.size() > Limits::kMaxIdLength || h.gameVersion.size() > Limits::kMaxIdLength)
        return refuse(wire::Code::BadApplication, "bad application id or version");
    if (!ValidName(h.userId) || !ValidName(h.nickName)) return refuse(wire::Code::BadApplication, "user id or name too long");
    peer.hello = true;
    peer.kind = (wire::ServiceKind)h.service;
    peer.appId = h.appId;
    peer.gameVersion = h.gameVersion;
    // The namespace keeps different applications and game versions apart, since room, lobby and
    // user keys all start with it. The separator keeps the parts distinct: without it "ab" + "c"
    // and "a" + "bc" would give the same key.
    peer.ns = h.appId + '\x1f' + h.gameVersion;
    peer.authType = h.authType;
    // A client without an id gets one from its peer number, such as "user17".
    peer.userId = h.userId.empty() ? "user" + std::to_string(peer.id) : h.userId;
    peer.nickName = h.nickName;
    Log(std::string("connect #") + std::to_string(peer.id) + " " + peer.address + " " +
        (peer.kind == wire::ServiceKind::Chat ? "chat" : "rooms") + " app '" + h.appId + "' version '" + h.gameVersion +
        "' user '" + peer.userId + "'");
    std::string userKey = peer.ns + '\x1f' + peer.userId;
    if (peer.kind == wire::ServiceKind::Chat) {
        auto& conns = chatUsers_[userKey];
        // Tested before the insert, so only a user's first chat connection on this node
        // subscribes. OnDisconnect() is the counterpart for the last one.
        if (conns.empty() && registry_) registry_->Subscribe(userKey);
        conns.insert(peer.id);
        Send(peer, wire::ChatConnected{peer.userId});
    } else {
        // Goes into the index first, because UpdatePresence() reads the index to decide whether
        // the user is online.
        roomUsers_[userKey].insert(peer.id);
        UpdatePresence(userKey);
        Send(peer, wire::Welcome{cfg_.region, peer.userId});
    }
}

// ---------------------------------------------------------------- dispatch

void Server::HandleRooms(Peer& peer, wire::Packet& pk) {
    double now = Now();
    Msg t = pk.type();
    bool isRelay = t == Msg::Rpc || t == Msg::Streams || t == Msg::Instantiate || t == Msg::Destroy;
    // Allowances are taken before decoding, so a malformed message uses one up as well. Spawns and
    // destroys draw on the same allowance as ordinary requests; streams and calls have their own.
    if (t == Msg::Streams) {
        if (!peer.streams.Take(now)) return Refuse(peer, wire::Code::RateLimited, "too many state streams");
    } else if (t == Msg::Rpc) {
        if (!peer.rpcs.Take(now)) return Refuse(peer, wire::Code::RateLimited, "too many remote calls");
    } else if (!isRelay || t == Msg::Instantiate || t == Msg::Destroy) {
        if (!peer.requests.Take(now)) return Refuse(peer, wire::Code::RateLimited, "too many requests");
    }
    auto failJoin = [&](Msg type, short code, const std::string& msg) { Send(peer, wire::Encode(wire::Failed{type, code, msg})); };
    // While a registry answer is awaited, a second create or join is turned down. Otherwise the
    // peer could enter one room now and have the late answer act for another.
    if (peer.pending && (t == Msg::CreateRoom || t == Msg::JoinOrCreate || t == Msg::JoinRoom || t == Msg::JoinRandom)) {
        // The failure must carry the type that belongs to the request; JoinOrCreate is reported as
        // a failed join.
        Msg type = t == Msg::CreateRoom ? Msg::CreateFailed : t == Msg::JoinRandom ? Msg::JoinRandomFailed : Msg::JoinFailed;
        return failJoin(type, NetError::OperationNotAllowedInCurrentState, "A create or join is under way");
    }

    switch (t) {
        case Msg::JoinLobby: {
            wire::JoinLobby m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            // A peer is in a lobby or in a room, not both: EnterRoom() leaves the lobby, and this
            // keeps a member from joining one again.
            if (peer.room) return Refuse(peer, NetError::OperationNotAllowedInCurrentState, "JoinLobby inside a room");
            return JoinLobby(peer, m.lobby);
        }
        case Msg::LeaveLobby: {
            wire::LeaveLobby m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            // Answers LeftLobby even when the peer was in no lobby.
            return LeaveLobby(peer, true);
        }
        case Msg::CreateRoom: {
            wire::CreateRoom m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            return CreateRoom(peer, m.name, m.options, m.lobby, m.expectedUsers, false);
        }
        case Msg::JoinOrCreate: {
            wire::JoinOrCreate m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            return CreateRoom(peer, m.name, m.options, m.lobby, m.expectedUsers, true);
        }
        case Msg::JoinRoom: {
            wire::JoinRoom m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            if (peer.room)
                return failJoin(Msg::JoinFailed, NetError::OperationNotAllowedInCurrentState, "Already in a room");
            return JoinRoom(peer, m.name, false);
        }
        case Msg::JoinRandom: {
            wire::JoinRandom m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            // A random join passes two limits, the general one above and its own here, as it scans
            // the rooms of a lobby. The refusal's notice is held to one a second, so the failure
            // is sent as well to give each request its answer.
            if (!peer.joinRandom.Take(now)) {
                Refuse(peer, wire::Code::RateLimited, "too many random joins", 2);
                return failJoin(Msg::JoinRandomFailed, wire::Code::RateLimited, "Too many join attempts; wait a moment");
            }
            return JoinRandom(peer, m);
        }
        case Msg::LeaveRoom: {
            wire::LeaveRoom m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            if (!peer.room) return Refuse(peer, NetError::OperationNotAllowedInCurrentState, "LeaveRoom outside a room");
            // The client may ask to keep its seat, but LeaveRoom() grants that only if the room
            // has a player time-to-live.
            return LeaveRoom(peer, m.becomeInactive, true);
        }
        case Msg::SetRoomProps: {
            wire::SetRoomProps m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            return SetRoomProps(peer, m.changes);
        }
        case Msg::SetRoomFlags: {
            wire::SetRoomFlags m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            if (!peer.room || peer.room->master != peer.actor)
                return Refuse(peer, wire::Code::NotAllowed, "only the master client changes the room's flags");
            Room& room = *peer.room;
            room.isOpen = m.isOpen;
            room.isVisible = m.isVisible;
            // Goes to the sender as well, so the master learns of its own change in the same way
            // as the others.
            SendToMembers(room, wire::Encode(wire::RoomFlags{m.isOpen, m.isVisible}));
            Changed(room);
            return;
        }
        case Msg::SetPlayerProps: {
            wire::SetPlayerProps m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            return SetPlayerProps(peer, m.actorNumber, m.changes);
        }
        case Msg::SetNick: {
            wire::SetNick m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            if (!ValidName(m.nickName)) return Refuse(peer, wire::Code::TooLarge, "nick name too long");
            peer.nickName = m.nickName;
            // The member entry holds its own copy of the name, and that copy is what EnterRoom()
            // sends to later joiners, so both are changed.
            if (peer.room)
                if (auto* mem = peer.room->Find(peer.actor)) mem->nickName = m.nickName;
            return;
        }
        case Msg::SetMaster: {
            wire::SetMaster m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            if (!peer.room || peer.room->master != peer.actor)
                return Refuse(peer, wire::Code::NotAllowed, "only the master client hands the role on");
            Member* target = peer.room->Find(m.actorNumber);
            // An inactive member has no connection and could not act as master.
            if (!target || target->inactive) return Refuse(peer, wire::Code::NotAllowed, "no such active member");
            peer.room->master = m.actorNumber;
            SendToMembers(*peer.room, wire::Encode(wire::MasterSwitched{m.actorNumber}));
            return;
        }
        case Msg::FindFriends: {
            wire::FindFriends m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            return FindFriends(peer, m.userIds);
        }
        case Msg::Rpc: {
            wire::Rpc m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            return RelayRpc(peer, m);
        }
        case Msg::Streams: {
            wire::Streams m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            return RelayStreams(peer, m);
        }
        case Msg::Instantiate: {
            wire::Instantiate m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            return RelayInstantiate(peer, m);
        }
        case Msg::Destroy: {
            wire::Destroy m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            return RelayDestroy(peer, m.viewID);
        }
        case Msg::LoadLevel: {
            wire::LoadLevel m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            return RelayLoadLevel(peer, m.sceneName);
        }
        default: return Drop(peer, std::string(wire::ToString(t)) + " is not a room-service request");
    }
}

void Server::HandleChat(Peer& peer, wire::Packet& pk) {
    if (!peer.chat.Take(Now())) return Refuse(peer, wire::Code::RateLimited, "too many chat requests");
    switch (pk.type()) {
        case Msg::ChatStatus: {
            wire::ChatStatus m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            peer.chatStatus = m.status;
            // An overlong status text is cut rather than refused.
            peer.chatMessage = m.message.substr(0, wire::kMaxName);
            return;
        }
        case Msg::ChatPrivate: {
            wire::ChatPrivate m;
            if (!pk.Decode(m)) return Drop(peer, pk.error());
            if (m.target.empty() || !ValidName(m.target)) return Refuse(peer, wire::Code::NotAllowed, "bad recipient");
            // Delivered to every chat connection of the recipient, in order; the sender gets no
            // copy of its own (unless it writes to itself).
            std::string userKey = peer.ns + '\x1f' + m.target;
            // Encoded once, and the same bytes go to this node's connections and to the registry.
            // The last field joins the two users, so a message from ann to bob carries "ann:bob".
            std::string bytes = wire::Encode(wire::ChatPrivateEvent{peer.userId, m.message, peer.userId + ":" + m.target});
            if (bytes.size() > wire::kMaxMessageBytes) return Refuse(peer, wire::Code::TooLarge, "private message too large");
            DeliverPrivate(userKey, bytes);
            // The recipient's connections on other nodes, in the order this node sends.
            if (registry_) registry_->Publish(userKey, bytes);
            return;
        }
        default: return Drop(peer, std::string(wire::ToString(pk.type())) + " is not a chat request");
    }
}

// Serves both a local sender and the registry's hook for messages from other nodes. A user without
// a chat connection here is passed over silently.
void Server::DeliverPrivate(const std::string& userKey, const std::string& bytes) {
    auto it = chatUsers_.find(userKey);
    if (it == chatUsers_.end()) return;
    for (uint32_t id : it->second)
        if (Peer* p = PeerById(id)) Send(*p, bytes);
}

// ---------------------------------------------------------------- lobby

std::string Server::LobbyKeyOf(const std::string& ns, const TypedLobby& lobby) {
    // Name and type both count, so two lobbies with the same name but different types are
    // separate.
    return ns + '\x1f' + lobby.name + '\x1f' + std::to_string(lobby.type);
}

void Server::JoinLobby(Peer& peer, const TypedLobby& lobby) {
    if (!ValidName(lobby.name)) return Refuse(peer, wire::Code::TooLarge, "lobby name too long");
    // Must run before lobbyKey is overwritten, since that key is how LeaveLobby() finds the old
    // entry. It keeps a peer in at most one lobby.
    LeaveLobby(peer, false);
    peer.lobbyKey = LobbyKeyOf(peer.ns, lobby);
    lobbies_[peer.lobbyKey].peers.insert(peer.id);
    Send(peer, wire::JoinedLobby{});
    // The newcomer alone gets the full list at once; later changes reach the whole lobby through
    // Tick().
    SendRoomList(peer.lobbyKey, {peer.id});
}

void Server::LeaveLobby(Peer& peer, bool report) {
    if (!peer.lobbyKey.empty()) {
        auto it = lobbies_.find(peer.lobbyKey);
        if (it != lobbies_.end()) {
            it->second.peers.erase(peer.id);
            // Drops only the list of watching peers. The lobby's rooms are indexed in lobbyRooms_
            // and stay as they are.
            if (it->second.peers.empty()) lobbies_.erase(it);
        }
        peer.lobbyKey.clear();
    }
    if (report) Send(peer, wire::LeftLobby{});
}

// A lobby that nobody watches has no entry and needs no mark: whoever joins it later gets a fresh
// list.
void Server::MarkLobbyDirty(const std::string& lobbyKey) {
    auto it = lobbies_.find(lobbyKey);
    if (it != lobbies_.end()) it->second.dirty = true;
}

void Server::SendRoomList(const std::string& lobbyKey, const std::vector<uint32_t>& to) {
    // This node's rooms and the other nodes', in the order they were made.
    struct Entry {
        int32_t sec, ms;
        uint64_t order;
        const Room* local;
        const Registry::RemoteRoom* remote;
    };
    std::vector<Entry> list;
    if (auto it = lobbyRooms_.find(lobbyKey); it != lobbyRooms_.end())
        for (Room* r : it->second)
            if (r->isVisible && r->activeCount() > 0) list.push_back({registry_ ? r->createdSec : 0, registry_ ? r->createdMs : 0, r->order, r, nullptr});
    if (auto it = remoteByLobby_.find(lobbyKey); it != remoteByLobby_.end())
        for (const Registry::RemoteRoom* r : it->second)
            if (r->record.options.isVisible && r->record.active > 0)
                list.push_back({r->record.createdSec, r->record.createdMs, 0, nullptr, r});
    // Without a registry the times are all 0 and the local creation counter alone decides. With
    // one, wall-clock seconds and milliseconds come first, so rooms of several nodes mix in one
    // order. Remote rooms have counter 0, and the name settles what is still equal.
    std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
        const std::string& an = a.local ? a.local->name : a.remote->record.name;
        const std::string& bn = b.local ? b.local->name : b.remote->record.name;
        return std::tie(a.sec, a.ms, a.order, an) < std::tie(b.sec, b.ms, b.order, bn);
    });
    // Cut after sorting, so the oldest rooms are the ones that remain.
    if (list.size() > Limits::kMaxRoomsPerLobbyReport) list.resize(Limits::kMaxRoomsPerLobbyReport);
    // Parts that fit one message each; the last one says so.
    std::vector<std::string> parts;
    wire::RoomList part;
    part.last = false;
    size_t size = 8;
    // Closes the current part and starts an empty one. The parts are encoded once here and then
    // sent unchanged to each recipient.
    auto flush = [&](bool last) {
        part.last = last;
        parts.push_back(wire::Encode(part));
        part.rooms.clear();
        size = 8;
    };
    for (const Entry& e : list) {
        RoomInfo info;
        if (const Room* r = e.local) {
            info.name = r->name;
            info.isVisible = r->isVisible;
            info.isOpen = r->isOpen;
            // Counts kept seats too, as CanJoin() does, so that the numbers shown agree with
            // whether a room is full.
            info.playerCount = (int)r->members.size();
            info.maxPlayers = r->maxPlayers;
            // Only the properties the room's creator listed for the lobby are shown; a listed key
            // that has no value at the moment is left out.
            for (auto& key : r->lobbyKeys) {
                auto it = r->props.find(key);
                if (it != r->props.end()) info.customProperties[key] = it->second;
            }
        } else {
            const RoomRecord& rec = e.remote->record;
            info.name = rec.name;
            info.isVisible = rec.options.isVisible;
            info.isOpen = rec.options.isOpen;
            info.playerCount = rec.players;
            info.maxPlayers = rec.options.maxPlayers;
            for (auto& key : rec.options.customRoomPropertiesForLobby) {
                auto it = rec.options.customRoomProperties.find(key);
                if (it != rec.options.customRoomProperties.end()) info.customProperties[key] = it->second;
            }
        }
        // Each room is encoded alone to learn its size, so that a part can be closed before it
        // passes the message limit rather than after.
        size_t entry = wire::Encode(wire::RoomList{true, {info}}).size() - 3;
        if (size + entry > wire::kMaxMessageBytes - 16 || part.rooms.size() >= wire::kMaxRoomsPerPacket) flush(false);
        part.rooms.push_back(std::move(info));
        size += entry;
    }
    // Runs for an empty list too, so the client still gets a part marked as last and knows that
    // there are no rooms.
    flush(true);
    for (uint32_t id : to) {
        Peer* p = PeerById(id);
        if (!p) continue;
        for (auto& bytes : parts) Send(*p, bytes);
    }
}

// ---------------------------------------------------------------- rooms

std::string Server::UniqueRoomName(const std::string& ns) {
    if (!nameSeed_) {
        std::random_device rd;
        // Setting the lowest bit keeps the seed from being 0, which is the mark for "not seeded
        // yet".
        nameSeed_ = ((uint64_t)rd() << 32 | rd()) | 1;
    }
    for (;;) {
        char buf[32];
        // splitmix64 of seed + counter: unique here, and unlikely to meet another node's
        uint64_t x = nameSeed_ + (++nameCounter_) * 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        x ^= x >> 31;
        // The upper 32 bits as eight hex digits, giving names such as "Room0a1b2c3d".
        std::snprintf(buf, sizeof buf, "Room%08" PRIx32, (uint32_t)(x >> 32));
        // Checks this node's rooms only. A clash with another node shows up when the name is
        // claimed, and ClaimAnswered() then asks for a new one.
        if (!rooms_.count(ns + '\x1f' + buf)) return buf;
    }
}

void Server::CreateRoom(Peer& peer, const std::string& nameIn, const RoomOptions& o, const TypedLobby& lobby,
                        const std::vector<std::string>& expectedUsers, bool joinOrCreate, int generatedTries) {
    // Serves both plain creation and join-or-create, which differ in the failure type they report
    // and in what happens when the name is in use.
    Msg failType = joinOrCreate ? Msg::JoinFailed : Msg::CreateFailed;
    auto fail = [&](short code, const std::string& msg) {
        Send(peer, wire::Encode(wire::Failed{failType, code, msg}));
        // A name already in use is an ordinary outcome and costs nothing. The other failures count
        // as refused requests, with one strike.
        if (code != NetError::GameIdAlreadyExists) Refuse(peer, wire::Code::NotAllowed, "create room: " + msg, 1);
    };
    if (peer.room) return fail(NetError::OperationNotAllowedInCurrentState, "Already in a room");
    if (!ValidName(nameIn) || !ValidName(lobby.name)) return fail(NetError::InvalidOperation, "Room or lobby name too long");
    // 0 means no limit: CanJoin() counts seats only when the maximum is above 0.
    if (o.maxPlayers < 0 || o.maxPlayers > Limits::kMaxPlayersPerRoom)
        return fail(NetError::InvalidOperation, "Maximum players must be 0 to 255");
    if (o.customRoomProperties.size() > Limits::kMaxRoomProperties || EncodedSize(o.customRoomProperties) > Limits::kMaxRoomPropertyBytes)
        return fail(NetError::InvalidOperation, "Room properties too large");
    for (auto& k : o.customRoomPropertiesForLobby)
        if (k.empty() || !ValidName(k)) return fail(NetError::InvalidOperation, "Bad lobby property key");
    // Counts the names chosen by the server and stays 0 for a name from the client.
    // ClaimAnswered() passes the count back here with an empty name: the tries run 1, 2, 3, 4, and
    // a fourth name found taken ends in a failure.
    if (nameIn.empty()) ++generatedTries;
    std::string name = nameIn.empty() ? UniqueRoomName(peer.ns) : nameIn;
    std::string key = peer.ns + '\x1f' + name;
    // An existing local room needs no word from the registry, since this node already serves that
    // name.
    if (rooms_.count(key)) {
        if (joinOrCreate) return JoinRoom(peer, name, true);
        return fail(NetError::GameIdAlreadyExists, "A game with the specified id already exist.");
    }
    if (!registry_) return MakeRoom(peer, name, o, lobby, expectedUsers);
    // The name is the cluster's: claimed once across the nodes before the room is made.
    peer.pending = true;
    // Counts the claims under way for each key, so that neither a removed room nor an unused
    // answer gives up a name that another claim still waits for.
    ++pendingClaims_[key];
    // Captures the peer's id and copies of the request, because the peer may be gone and the
    // message destroyed by the time the answer comes.
    registry_->ClaimName(key, [this, id = peer.id, key, name, o, lobby, expectedUsers, joinOrCreate, generatedTries](const Registry::Claim& c) {
        ClaimAnswered(id, key, name, o, lobby, expectedUsers, joinOrCreate, generatedTries, c);
    });
}

void Server::ClaimAnswered(uint32_t peerId, const std::string& key, const std::string& name, const RoomOptions& o,
                           const TypedLobby& lobby, const std::vector<std::string>& expectedUsers, bool joinOrCreate,
                           int generatedTries, const Registry::Claim& claim) {
    Peer* peer = PeerById(peerId);
    // The bookkeeping is undone before any decision: a new try through CreateRoom() sets the flag
    // again, and the count must show only the other claims when the release is decided at the end.
    if (peer) peer->pending = false;
    if (auto it = pendingClaims_.find(key); it != pendingClaims_.end() && --it->second <= 0) pendingClaims_.erase(it);
    bool used = false;
    // The client may have left, been kicked or entered a room since it asked. Then no room is
    // made, and a name that was won goes on to the release check below.
    if (peer && !peer->closing && !peer->room) {
        Msg failType = joinOrCreate ? Msg::JoinFailed : Msg::CreateFailed;
        if (rooms_.count(key)) {  // made here by another client meanwhile
            if (joinOrCreate) JoinRoom(*peer, name, true);
            else Send(*peer, wire::Encode(wire::Failed{failType, NetError::GameIdAlreadyExists, "A game with the specified id already exist."}));
        } else if (claim.state == Registry::Claim::Taken && generatedTries > 0 && generatedTries < 4) {
            // A name the service chose is taken on another node: choose again.
            CreateRoom(*peer, "", o, lobby, expectedUsers, joinOrCreate, generatedTries);
        } else if (claim.state == Registry::Claim::Taken) {
            // A redirect needs to know the holder's address; without one the client is told that
            // the name exists.
            if (joinOrCreate && !claim.address.empty()) Redirect(*peer, claim.address, Msg::JoinOrCreate, name);
            else Send(*peer, wire::Encode(wire::Failed{failType, NetError::GameIdAlreadyExists, "A game with the specified id already exist."}));
        } else {
            // Claimed, or the registry is away: this node serves its own clients alone and
            // claims the name when it is back.
            MakeRoom(*peer, name, o, lobby, expectedUsers);
            used = true;
        }
    }
    // The name was won but this answer made no room with it. It is released unless a room here has
    // it or another claim is pending. If two clients claim "arena" and the first has made the
    // room, the second's answer finds the key in rooms_ and leaves the claim alone.
    if (!used && claim.state == Registry::Claim::Claimed && !rooms_.count(key) && !pendingClaims_.count(key))
        registry_->ReleaseName(key);
}

// Expects options already checked by CreateRoom() and a key that is not in rooms_. Storing over a
// live room would destroy it while members and the lobby index still point to it.
void Server::MakeRoom(Peer& peer, const std::string& name, const RoomOptions& o, const TypedLobby& lobby,
                      const std::vector<std::string>& expectedUsers) {
    std::string key = peer.ns + '\x1f' + name;
    auto room = std::make_unique<Room>();
    room->key = key;
    room->ns = peer.ns;
    room->name = name;
    room->lobbyKey = LobbyKeyOf(peer.ns, lobby);
    room->lobby = lobby;
    // A counter of this node, used to prefer older rooms in JoinRandom() and to order room lists.
    room->order = nextRoomOrder_++;
    {
        using namespace std::chrono;
        auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        // Split to fit two 32-bit fields: 1700000000123 ms becomes 1700000000 and 123.
        room->createdSec = (int32_t)(ms / 1000);
        room->createdMs = (int32_t)(ms % 1000);
    }
    room->maxPlayers = o.maxPlayers;
    room->isOpen = o.isOpen;
    room->isVisible = o.isVisible;
    // Null stands for deletion in property changes, so a null given at creation is not stored as a
    // value.
    for (auto& [k, v] : o.customRoomProperties)
        if (!std::holds_alternative<std::monostate>(v)) room->props[k] = v;
    room->lobbyKeys = o.customRoomPropertiesForLobby;
    room->playerTtl = o.playerTtl;
    // Milliseconds; a room can be kept empty for at most five minutes, whatever its creator asked
    // for.
    room->emptyRoomTtl = std::clamp(o.emptyRoomTtl, 0, 300000);
    room->cleanupCache = o.cleanupCacheOnLeave;
    // Empty or overlong names are left out silently and do not fail the creation.
    for (auto& u : expectedUsers)
        if (ValidName(u) && !u.empty()) room->expectedUsers.push_back(u);
    // Taken before the pointer is moved into the map. The room object itself does not move, so the
    // reference and the pointer in lobbyRooms_ stay valid until rooms_ erases it.
    Room& r = *room;
    rooms_[key] = std::move(room);
    lobbyRooms_[r.lobbyKey].insert(&r);
    Log("room created '" + name + "' by #" + std::to_string(peer.id) + " user '" + peer.userId + "' (max " +
        std::to_string(o.maxPlayers) + (o.isVisible ? ", visible" : ", hidden") + (o.isOpen ? ", open" : ", closed") + ")");
    // The creator hears that the room exists before EnterRoom() reports the join.
    Send(peer, wire::CreatedRoom{});
    EnterRoom(peer, r);
}

// Returns 0 when the peer may enter, otherwise an error code with its text in `message`.
short Server::CanJoin(const Room& room, const Peer& peer, std::string& message) const {
    if (!room.isOpen) {
        message = "Game closed";
        return NetError::GameClosed;
    }
    if (room.maxPlayers > 0) {
        int seats = (int)room.members.size();
        bool expected = false;
        // Seats of expected users who are not in yet count as taken, except the joiner's own. With
        // a maximum of 4, two members and Ann and Bob expected, Ann sees 2 + 1 = 3 and gets in,
        // while a stranger sees 2 + 2 = 4 and is told the game is full.
        for (auto& u : room.expectedUsers) {
            bool inRoom = false;
            for (auto& m : room.members) inRoom |= m.userId == u;
            if (u == peer.userId) expected = true;
            else if (!inRoom) ++seats;  // reserved for an expected user
        }
        (void)expected;
        if (seats >= room.maxPlayers) {
            message = "Game full";
            return NetError::GameFull;
        }
    }
    return 0;
}

void Server::JoinRoom(Peer& peer, const std::string& name, bool fromJoinOrCreate) {
    auto fail = [&](short code, const std::string& msg) {
        Send(peer, wire::Encode(wire::Failed{Msg::JoinFailed, code, msg}));
    };
    if (name.empty() || !ValidName(name)) return fail(NetError::GameDoesNotExist, "Game does not exist");
    auto it = rooms_.find(peer.ns + '\x1f' + name);
    if (it != rooms_.end()) return JoinLocal(peer, *it->second);
    // After join-or-create the name has been settled already, so the registry is not asked again.
    if (!registry_ || fromJoinOrCreate) return fail(NetError::GameDoesNotExist, "Game does not exist");
    // Perhaps another node's: the registry says which (never this node's own).
    peer.pending = true;
    registry_->Locate(peer.ns + '\x1f' + name, [this, id = peer.id, name](const std::optional<std::string>& address) {
        Peer* p = PeerById(id);
        // The answer counts only while the peer still waits for it; a peer that has gone or no
        // longer waits is left alone.
        if (!p || !p->pending) return;
        p->pending = false;
        if (p->closing || p->room) return;
        // Looked up again, since a room of that name may have been made here while the registry
        // was asked.
        auto here = rooms_.find(p->ns + '\x1f' + name);
        if (here != rooms_.end()) return JoinLocal(*p, *here->second);
        if (address) return Redirect(*p, *address, Msg::JoinRoom, name);
        Send(*p, wire::Encode(wire::Failed{Msg::JoinFailed, NetError::GameDoesNotExist, "Game does not exist"}));
    });
}

void Server::JoinLocal(Peer& peer, Room& room) {
    std::string why;
    if (short code = CanJoin(room, peer, why)) return Send(peer, wire::Encode(wire::Failed{Msg::JoinFailed, code, why}));
    EnterRoom(peer, room);
}

void Server::JoinRandom(Peer& peer, const wire::JoinRandom& req) {
    auto fail = [&](short code, const std::string& msg) {
        Send(peer, wire::Encode(wire::Failed{Msg::JoinRandomFailed, code, msg}));
    };
    if (peer.room) return fail(NetError::OperationNotAllowedInCurrentState, "Already in a room");
    std::string lobbyKey = LobbyKeyOf(peer.ns, req.lobby);
    Room* best = nullptr;
    // Stands in for a lobby without rooms, so the loop below needs no case of its own.
    static const std::set<Room*> kNone;
    auto inLobby = lobbyRooms_.find(lobbyKey);
    for (Room* r : inLobby == lobbyRooms_.end() ? kNone : inLobby->second) {
        if (!r->isVisible || !r->isOpen || r->activeCount() == 0) continue;
        // The maximum must be equal, not merely large enough; 0 accepts any room.
        if (req.expectedMaxPlayers > 0 && r->maxPlayers != req.expectedMaxPlayers) continue;
        std::string why;
        if (CanJoin(*r, peer, why)) continue;
        // Every expected key present with an equal value of the same type.
        bool match = true;
        // A request without expected properties matches any room that passed the tests above.
        for (auto& [key, v] : req.expected) {
            auto p = r->props.find(key);
            if (p == r->props.end() || !(p->second == v)) {
                match = false;
                break;
            }
        }
        // The set is ordered by address, which says nothing about age, so the creation counter
        // picks the oldest match. Joiners thus fill one room before the next.
        if (match && (!best || r->order < best->order)) best = r;
    }
    if (best) return EnterRoom(peer, *best);
    // This node's rooms first; then those of the other nodes.
    if (const Registry::RemoteRoom* r = RemoteRandom(peer, lobbyKey, req))
        return Redirect(peer, r->address, Msg::JoinRandom, r->record.name);
    fail(NetError::NoRandomMatchFound, "No match found");
}

// Applies JoinRandom()'s tests to the records of other nodes as last read. A record may lag behind
// its room, so a match is an address to try and not a promised seat.
const Registry::RemoteRoom* Server::RemoteRandom(const Peer& peer, const std::string& lobbyKey, const wire::JoinRandom& req) const {
    auto it = remoteByLobby_.find(lobbyKey);
    if (it == remoteByLobby_.end()) return nullptr;
    const Registry::RemoteRoom* best = nullptr;
    for (const Registry::RemoteRoom* r : it->second) {
        const RoomRecord& rec = r->record;
        if (!rec.options.isVisible || !rec.options.isOpen || rec.active == 0) continue;
        if (req.expectedMaxPlayers > 0 && rec.options.maxPlayers != req.expectedMaxPlayers) continue;
        if (rec.options.maxPlayers > 0) {
            int seats = rec.players;
            // Adds one for each expected user other than the asker, the same count as in
            // CanJoin().
            for (auto& u : rec.waitingUsers) seats += u != peer.userId;
            if (seats >= rec.options.maxPlayers) continue;
        }
        bool match = true;
        for (auto& [key, v] : req.expected) {
            auto p = rec.options.customRoomProperties.find(key);
            if (p == rec.options.customRoomProperties.end() || !(p->second == v)) {
                match = false;
                break;
            }
        }
        // Creation counters of different nodes cannot be compared, so age is taken from the wall
        // clock and ties are settled by name.
        auto earlier = [](const RoomRecord& a, const RoomRecord& b) {
            return std::tie(a.createdSec, a.createdMs, a.name) < std::tie(b.createdSec, b.createdMs, b.name);
        };
        if (match && (!best || earlier(rec, best->record))) best = r;
    }
    return best;
}

// Only tells the client where to go. Nothing changes here, and the connection stays open until the
// client ends it.
void Server::Redirect(Peer& peer, const std::string& address, Msg op, const std::string& name) {
    Log("redirect #" + std::to_string(peer.id) + " user '" + peer.userId + "' to " + address + " for room '" + name + "'");
    Send(peer, wire::Redirect{address, (int32_t)op, name});
}

// The caller has already settled that the peer may enter and is in no other room. The newcomer
// becomes a member first, so the list it receives includes itself.
void Server::EnterRoom(Peer& peer, Room& room) {
    LeaveLobby(peer, false);
    Member m;
    // Actor numbers only go up within a room and are not given out again. View ids are built from
    // them, so a newcomer cannot come to own views left by someone else.
    m.actor = room.nextActor++;
    m.peer = peer.id;
    m.nickName = peer.nickName;
    m.userId = peer.userId;
    room.members.push_back(m);
    peer.room = &room;
    peer.actor = m.actor;
    // The newcomer takes the role when there is no master, or when the master is gone or inactive.
    // This is how a room's first member becomes master.
    if (room.master == 0 || !room.Find(room.master) || room.Find(room.master)->inactive) room.master = m.actor;
    // -1 means that no countdown to removal is running; a room kept empty is in use again.
    room.emptyUntil = -1;

    wire::RoomJoined h;
    h.name = room.name;
    h.maxPlayers = room.maxPlayers;
    h.isOpen = room.isOpen;
    h.isVisible = room.isVisible;
    h.customProperties = room.props;
    h.propertiesListedInLobby = room.lobbyKeys;
    h.masterClientId = room.master;
    h.localActorNumber = m.actor;
    h.syncedScene = room.syncedScene;
    // The order matters to the reader: the room's state, one message per member, the end mark, and
    // then the buffered spawns and calls.
    Send(peer, h);
    for (auto& mem : room.members) {
        wire::RoomMember rm;
        rm.member.actorNumber = mem.actor;
        rm.member.nickName = mem.nickName;
        rm.member.userId = mem.userId;
        rm.member.isInactive = mem.inactive;
        rm.member.customProperties = mem.props;
        Send(peer, rm);
    }
    Send(peer, wire::RoomJoinedEnd{});
    // What a late joiner must see before the room's later traffic: every live spawn and
    // buffered call, in the order they happened.
    for (auto& b : room.buffer) Send(peer, b.bytes);

    wire::PlayerEntered pe;
    pe.member.actorNumber = m.actor;
    pe.member.nickName = m.nickName;
    pe.member.userId = m.userId;
    // The newcomer is left out, as it has just been sent the full member list.
    SendToMembers(room, wire::Encode(pe), peer.id);
    Changed(room);
    // Comes after peer.room is set, because presence is read from there.
    UpdatePresence(peer.ns + '\x1f' + peer.userId);
}

// The lowest actor number among active members wins, so with 1 inactive and 3 and 5 active it is
// 3. A change is announced; with nobody active the master becomes 0, and the next to enter takes
// the role.
void Server::PickMaster(Room& room) {
    int best = 0;
    for (auto& m : room.members)
        if (!m.inactive && (best == 0 || m.actor < best)) best = m.actor;
    if (best != 0 && best != room.master) {
        room.master = best;
        SendToMembers(room, wire::Encode(wire::MasterSwitched{best}));
    } else if (best == 0) {
        room.master = 0;
    }
}

void Server::RemoveMember(Room& room, int actor) {
    // Removed before anything is sent or chosen, so the member neither hears of its own leaving
    // nor can be picked as the next master.
    room.members.erase(std::remove_if(room.members.begin(), room.members.end(), [&](const Member& m) { return m.actor == actor; }),
                       room.members.end());
    // With cleanup on, a leaver's spawns and buffered calls go along, and later joiners do not get
    // them replayed. With it off they stay in the buffer.
    if (room.cleanupCache)
        room.buffer.erase(std::remove_if(room.buffer.begin(), room.buffer.end(), [&](const Buffered& b) { return b.actor == actor; }),
                          room.buffer.end());
    SendToMembers(room, wire::Encode(wire::PlayerLeft{actor}));
    if (room.master == actor || room.master == 0) PickMaster(room);
}

void Server::LeaveRoom(Peer& peer, bool becomeInactive, bool report) {
    Room* roomPtr = peer.room;
    if (!roomPtr) return;
    Room& room = *roomPtr;
    int actor = peer.actor;
    // Cleared first, while `room` and `actor` keep what is needed below. UpdatePresence() then
    // finds the peer in no room.
    peer.room = nullptr;
    peer.actor = 0;
    Member* m = room.Find(actor);
    if (m && becomeInactive && room.playerTtl != 0) {
        // The seat is kept for the player time-to-live; the others see the player go inactive
        // only as the master role moving on.
        m->inactive = true;
        m->peer = 0;
        // A negative time-to-live keeps the seat as long as the room exists, and 5000 keeps it for
        // five seconds. 0 does not reach this branch: the member is removed at once.
        m->inactiveUntil = room.playerTtl < 0 ? std::numeric_limits<double>::infinity() : Now() + room.playerTtl / 1000.0;
        if (room.master == actor) PickMaster(room);
    } else if (m) {
        RemoveMember(room, actor);
    }
    if (report) Send(peer, wire::LeftRoom{});
    Changed(room);
    UpdatePresence(peer.ns + '\x1f' + peer.userId);
    // Has to be last, as it may destroy the room that the reference leads to.
    RemoveRoomIfEmpty(room);
}

// Works in two steps. With a time-to-live the first call sets the deadline and returns; Tick()
// calls again on each pass, and once the deadline is over the room is removed. Without one,
// emptyUntil is still -1 and the first call removes it.
void Server::RemoveRoomIfEmpty(Room& room) {
    if (room.activeCount() > 0) return;
    if (room.emptyRoomTtl > 0 && room.emptyUntil < 0) {
        room.emptyUntil = Now() + room.emptyRoomTtl / 1000.0;
        return;
    }
    if (room.emptyUntil > Now()) return;
    Log("room removed '" + room.name + "'");
    MarkLobbyDirty(room.lobbyKey);
    if (registry_) {
        registryDirty_.erase(room.key);
        // Two steps for the registry: the room's record goes, and then the name, which would
        // otherwise stay claimed.
        registry_->RemoveRoom(room.key);
        // A claim of the same name under way answers for the name itself.
        if (!pendingClaims_.count(room.key)) registry_->ReleaseName(room.key);
    }
    if (auto it = lobbyRooms_.find(room.lobbyKey); it != lobbyRooms_.end()) {
        // The lobby index holds raw pointers, so the room must leave it before rooms_ destroys the
        // object.
        it->second.erase(&room);
        if (it->second.empty()) lobbyRooms_.erase(it);
    }
    rooms_.erase(room.key);
}

void Server::SetRoomProps(Peer& peer, const PropertyTable& changes) {
    if (!peer.room) return Refuse(peer, NetError::OperationNotAllowedInCurrentState, "room properties outside a room");
    Room& room = *peer.room;
    if (room.master != peer.actor) return Refuse(peer, wire::Code::NotAllowed, "only the master client sets room properties");
    // The change is tried on a copy, so one that would go over the limits leaves the room as it
    // was.
    PropertyTable next = room.props;
    ApplyChanges(next, changes);
    if (next.size() > Limits::kMaxRoomProperties || EncodedSize(next) > Limits::kMaxRoomPropertyBytes)
        return Refuse(peer, wire::Code::TooLarge, "room properties would be too large");
    room.props = std::move(next);
    // Sends the changes and not the whole table, nulls included, so that members can delete those
    // keys too. The sender gets them as well.
    SendToMembers(room, wire::Encode(wire::RoomProps{changes}));
    if (registry_) registryDirty_.insert(room.key);  // other nodes' random joins match on every property
    // A lobby shows only the listed keys, so a change to other properties does not cause a new
    // room list.
    for (auto& [k, v] : changes)
        if (std::find(room.lobbyKeys.begin(), room.lobbyKeys.end(), k) != room.lobbyKeys.end()) {
            MarkLobbyDirty(room.lobbyKey);
            break;
        }
}

void Server::SetPlayerProps(Peer& peer, int actor, const PropertyTable& changes) {
    if (!peer.room) return Refuse(peer, NetError::OperationNotAllowedInCurrentState, "player properties outside a room");
    if (actor != peer.actor) return Refuse(peer, wire::Code::NotAllowed, "a client sets only its own player properties");
    Member* m = peer.room->Find(actor);
    if (!m) return;
    // Tried on a copy, as for room properties: a refused change has no effect and is not
    // announced.
    PropertyTable next = m->props;
    ApplyChanges(next, changes);
    if (next.size() > Limits::kMaxPlayerProperties || EncodedSize(next) > Limits::kMaxPlayerPropertyBytes)
        return Refuse(peer, wire::Code::TooLarge, "player properties would be too large");
    m->props = std::move(next);
    SendToMembers(*peer.room, wire::Encode(wire::PlayerProps{actor, changes}));
}

void Server::FindFriends(Peer& peer, const std::vector<std::string>& ids) {
    // With no registry an empty list of remote answers is passed on, and this node's users alone
    // decide.
    if (!registry_) return SendFriends(peer, ids, {});
    std::vector<std::string> keys;
    for (auto& id : ids) keys.push_back(peer.ns + '\x1f' + id.substr(0, wire::kMaxName));
    registry_->FindUsers(keys, [this, pid = peer.id, ids](const std::vector<std::optional<std::string>>& remote) {
        if (Peer* p = PeerById(pid); p && !p->closing) SendFriends(*p, ids, remote);
    });
}

// This node's users as they are now, then what the other nodes said of those not found here.
void Server::SendFriends(Peer& peer, const std::vector<std::string>& ids, const std::vector<std::optional<std::string>>& remote) {
    wire::FriendList out;
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::string& id = ids[i];
        FriendInfo f;
        f.userId = id.substr(0, wire::kMaxName);
        static const std::set<uint32_t> kNone;
        auto users = roomUsers_.find(peer.ns + '\x1f' + id);
        // Looks through the user's connections here for one that is in a room. If none is, the
        // user still counts as online.
        for (uint32_t pid : users == roomUsers_.end() ? kNone : users->second) {
            Peer* p = PeerById(pid);
            if (!p) continue;
            f.isOnline = true;
            if (p->room) {
                f.isInRoom = true;
                f.room = p->room->name;
                break;
            }
        }
        // Answers match `ids` by position; the size test covers the empty list. A room found here
        // wins. Otherwise a remote answer of "arena" means online in that room, and "" means
        // online but in none.
        if (i < remote.size() && remote[i] && !f.isInRoom) {
            f.isOnline = true;
            f.isInRoom = !remote[i]->empty();
            f.room = *remote[i];
        }
        out.friends.push_back(std::move(f));
    }
    std::string bytes = wire::Encode(out);
    if (bytes.size() > wire::kMaxMessageBytes) return Refuse(peer, wire::Code::TooLarge, "friend look-up too large");
    Send(peer, bytes);
}

// ---------------------------------------------------------------- relay

bool Server::OwnsView(const Peer& peer, int viewID) const {
    if (!peer.room || viewID <= 0) return false;
    // If the range were 1000 ids, view 2003 would belong to actor 2. Ids below the first full
    // range give owner 0: those are scene views, which answer to whoever is master now.
    int owner = viewID / wire::kViewIdsPerActor;
    if (owner == 0) return peer.room->master == peer.actor;
    return owner == peer.actor;
}

// Calls any member may make on a scene view: a room chat line speaks for its sender (whose
// actor number the relay stamps on it), not for the view's owner. Everything else a view
// carries (a finished patrol, a respawn) stays its owner's.
bool Server::MemberCall(const wire::Rpc& rpc) {
    static const char* const kMemberCalls[] = {"sendchat"};
    // Member calls apply to scene views only; ids of 0 or less and views owned by an actor are
    // turned down.
    if (rpc.viewID <= 0 || rpc.viewID / wire::kViewIdsPerActor != 0) return false;
    for (const char* m : kMemberCalls)
        if (rpc.method == m) return true;
    return false;
}

void Server::RelayRpc(Peer& peer, wire::Rpc& rpc) {
    if (!peer.room) return Refuse(peer, NetError::OperationNotAllowedInCurrentState, "remote call outside a room");
    if (rpc.method.empty() || !ValidName(rpc.method) || rpc.args.size() > Limits::kMaxRpcArgs)
        return Drop(peer, "remote call with a bad name or too many arguments");
    // Checked as a number before the cast, so the switch below sees only values within the enum's
    // range.
    if (rpc.target < 0 || rpc.target > (int)RpcTarget::AllBufferedViaServer) return Drop(peer, "remote call with a bad target");
    if (!OwnsView(peer, rpc.viewID) && !MemberCall(rpc))
        return Refuse(peer, wire::Code::NotAllowed,
                      "remote call '" + rpc.method + "' for view " + std::to_string(rpc.viewID) + " that actor " +
                          std::to_string(peer.actor) + " does not own");
    Room& room = *peer.room;
    auto target = (RpcTarget)rpc.target;
    // The sender's actor number comes from the connection and not from the packet, so a client
    // cannot speak as another member.
    std::string bytes = wire::Encode(wire::RpcEvent{peer.actor, rpc.viewID, rpc.method, rpc.args});
    if (bytes.size() > wire::kMaxMessageBytes) return Refuse(peer, wire::Code::TooLarge, "remote call too large to relay");
    bool buffered = target == RpcTarget::AllBuffered || target == RpcTarget::OthersBuffered ||
                    target == RpcTarget::AllBufferedViaServer;
    if (buffered) {
        // A full buffer refuses the call altogether. Relaying it without storing it would leave
        // later joiners without something the present members had seen.
        if (room.buffer.size() >= Limits::kMaxBufferedPerRoom)
            return Refuse(peer, wire::Code::TooLarge, "the room's buffer of spawns and calls is full");
        room.buffer.push_back({false, peer.actor, {rpc.viewID}, bytes});
    }
    ++counters_.relayedRpcs;
    // The sender is left out for All as well as Others. The ViaServer targets send it back to the
    // sender too, which then gets it in the server's order like everyone else.
    switch (target) {
        case RpcTarget::All:
        case RpcTarget::Others:
        case RpcTarget::AllBuffered:
        case RpcTarget::OthersBuffered: SendToMembers(room, bytes, peer.id); break;
        case RpcTarget::AllViaServer:
        case RpcTarget::AllBufferedViaServer: SendToMembers(room, bytes); break;
        case RpcTarget::MasterClient:
            if (Member* m = room.Find(room.master); m && !m->inactive)
                if (Peer* p = PeerById(m->peer)) Send(*p, bytes);
            break;
    }
}

void Server::RelayStreams(Peer& peer, wire::Streams& s) {
    if (!peer.room) return;  // streams racing a leave: nothing to say
    wire::StreamsEvent out;
    out.sender = peer.actor;
    int refused = 0;
    for (auto& e : s.entries) {
        // Entries are judged one by one: those for views the sender owns go on, the rest are left
        // out. However many fail, the message costs a single refusal.
        if (!OwnsView(peer, e.viewID)) {
            ++refused;
            continue;
        }
        out.entries.push_back(std::move(e));
    }
    if (refused)
        Refuse(peer, wire::Code::NotAllowed,
               std::to_string(refused) + " state stream(s) for views that actor " + std::to_string(peer.actor) + " does not own");
    if (out.entries.empty()) return;
    counters_.relayedStreams += out.entries.size();
    std::string bytes = wire::Encode(out);
    // Sent unreliably on a channel of its own, so a lost state is not sent again and does not hold
    // up calls and spawns.
    SendToMembers(*peer.room, bytes, peer.id, wire::kStreamChannel, false);
}

void Server::RelayInstantiate(Peer& peer, wire::Instantiate& in) {
    if (!peer.room) return Refuse(peer, NetError::OperationNotAllowedInCurrentState, "spawn outside a room");
    Room& room = *peer.room;
    auto& msg = in.msg;
    if (msg.templateName.empty() || !ValidName(msg.templateName) || msg.data.size() > Limits::kMaxRpcArgs)
        return Drop(peer, "spawn with a bad template name or data");
    // The sender spawns for itself, whatever the packet says.
    msg.ownerActorNr = peer.actor;
    // The first id of the actor's range is itself excluded. With 1000 ids per actor, actor 2 could
    // use 2001 to 2999. The insert into the set also catches an id listed twice in the same spawn.
    int base = peer.actor * wire::kViewIdsPerActor;
    std::set<int> ids;
    for (int id : msg.viewIDs)
        if (id <= base || id >= base + wire::kViewIdsPerActor || !ids.insert(id).second)
            return Refuse(peer, wire::Code::NotAllowed, "spawn of '" + msg.templateName + "' with view ids outside actor " +
                                                            std::to_string(peer.actor) + "'s range");
    // The buffer doubles as the list of live spawns, so one pass counts the sender's own and finds
    // ids still in use.
    size_t mine = 0;
    for (auto& b : room.buffer) {
        if (!b.spawn) continue;
        if (b.actor == peer.actor) ++mine;
        for (int id : b.viewIDs)
            if (ids.count(id)) return Refuse(peer, wire::Code::NotAllowed, "spawn reuses live view id " + std::to_string(id));
    }
    if (mine >= Limits::kMaxSpawnsPerActor || room.buffer.size() >= Limits::kMaxBufferedPerRoom)
        return Refuse(peer, wire::Code::TooLarge, "too many live spawns");
    std::string bytes = wire::Encode(wire::InstantiateEvent{peer.actor, msg});
    if (bytes.size() > wire::kMaxMessageBytes) return Refuse(peer, wire::Code::TooLarge, "spawn too large to relay");
    // Kept with all its view ids, so that a destroy of any one of them finds the spawn.
    room.buffer.push_back({true, peer.actor, msg.viewIDs, bytes});
    SendToMembers(room, bytes, peer.id);
}

void Server::RelayDestroy(Peer& peer, int viewID) {
    if (!peer.room) return Refuse(peer, NetError::OperationNotAllowedInCurrentState, "destroy outside a room");
    if (!OwnsView(peer, viewID))
        return Refuse(peer, wire::Code::NotAllowed,
                      "destroy of view " + std::to_string(viewID) + " that actor " + std::to_string(peer.actor) + " does not own");
    Room& room = *peer.room;
    // The spawn whose tree holds the view goes from the buffer, with the calls of its views.
    std::set<int> gone{viewID};
    // For a buffered spawn of views 2001 and 2002, destroying 2002 puts both in the set. The
    // second pass then drops the spawn and also a call buffered for 2001. Ids are gathered first
    // because a call may stand anywhere in the buffer.
    for (auto& b : room.buffer)
        if (b.spawn && std::find(b.viewIDs.begin(), b.viewIDs.end(), viewID) != b.viewIDs.end())
            gone.insert(b.viewIDs.begin(), b.viewIDs.end());
    room.buffer.erase(std::remove_if(room.buffer.begin(), room.buffer.end(),
                                     [&](const Buffered& b) {
                                         for (int id : b.viewIDs)
                                             if (gone.count(id)) return true;
                                         return false;
                                     }),
                      room.buffer.end());
    SendToMembers(room, wire::Encode(wire::DestroyEvent{peer.actor, viewID}), peer.id);
}

void Server::RelayLoadLevel(Peer& peer, const std::string& scene) {
    if (!peer.room) return Refuse(peer, NetError::OperationNotAllowedInCurrentState, "level load outside a room");
    if (peer.room->master != peer.actor) return Refuse(peer, wire::Code::NotAllowed, "only the master client loads levels for the room");
    if (scene.empty() || !ValidName(scene)) return Drop(peer, "bad scene name");
    // Remembered so that EnterRoom() can tell later joiners which scene the room is in.
    peer.room->syncedScene = scene;
    SendToMembers(*peer.room, wire::Encode(wire::LoadLevelEvent{peer.actor, scene}), peer.id);
}

// ---------------------------------------------------------------- cluster

void Server::Changed(Room& room) {
    // Only marks; Tick() does the sending, so several changes in one pass lead to one list and one
    // record.
    MarkLobbyDirty(room.lobbyKey);
    if (registry_) registryDirty_.insert(room.key);
}

std::string Server::RecordOf(const Room& room) const {
    RoomRecord rec;
    rec.name = room.name;
    rec.options.maxPlayers = room.maxPlayers;
    rec.options.isVisible = room.isVisible;
    rec.options.isOpen = room.isOpen;
    rec.options.customRoomProperties = room.props;
    rec.options.customRoomPropertiesForLobby = room.lobbyKeys;
    rec.options.playerTtl = room.playerTtl;
    rec.options.emptyRoomTtl = room.emptyRoomTtl;
    rec.options.cleanupCacheOnLeave = room.cleanupCache;
    rec.lobby = room.lobby;
    for (auto& u : room.expectedUsers) {
        // The expected users who are not members yet, so that other nodes count the kept seats in
        // RemoteRandom().
        bool in = false;
        for (auto& m : room.members) in |= m.userId == u;
        if (!in) rec.waitingUsers.push_back(u);
    }
    rec.players = (int32_t)room.members.size();
    rec.active = room.activeCount();
    rec.createdSec = room.createdSec;
    rec.createdMs = room.createdMs;
    std::string bytes = wire::Encode(rec);
    // Other nodes decode it with a client message's bounds. Kept seats are the first to go:
    // the room's own node still keeps them when a redirected client arrives.
    if (bytes.size() > wire::kMaxMessageBytes) {
        rec.waitingUsers.clear();
        bytes = wire::Encode(rec);
    }
    return bytes;
}

void Server::PublishRooms() {
    if (!registry_ || registryDirty_.empty()) return;
    // The set holds keys, not pointers, so a room removed since it was marked is simply not found.
    for (auto& key : registryDirty_)
        if (auto it = rooms_.find(key); it != rooms_.end()) registry_->PutRoom(key, RecordOf(*it->second));
    registryDirty_.clear();
}

// The answers that arrived, and the other nodes' rooms when they changed: a lobby is pushed
// again only when its share of them did.
void Server::SyncRemoteRooms() {
    // Runs the registry's waiting callbacks, which may make rooms or move peers into them.
    // Service() calls this before it handles events, so no handler is halfway through at that
    // moment.
    registry_->Poll();
    uint64_t version = registry_->roomsVersion();
    if (version == remoteVersion_) return;
    remoteVersion_ = version;
    auto rooms = registry_->remoteRooms();
    std::map<std::string, std::vector<const Registry::RemoteRoom*>> byLobby;
    for (auto& r : *rooms) byLobby[LobbyKeyOf(r->ns, r->record.lobby)].push_back(r.get());
    // The old rooms are still held here, so an unchanged room is the same object, and a new
    // one cannot be at an old one's address.
    for (auto& [lk, list] : byLobby)
        if (auto old = remoteByLobby_.find(lk); old == remoteByLobby_.end() || old->second != list) MarkLobbyDirty(lk);
    // The loop above cannot see lobbies that have lost their last remote room, so those are marked
    // here.
    for (auto& [lk, list] : remoteByLobby_)
        if (!byLobby.count(lk)) MarkLobbyDirty(lk);
    // byLobby points into these rooms, so remote_ has to keep them alive for as long as the index
    // is used.
    remote_ = std::move(rooms);
    remoteByLobby_ = std::move(byLobby);
}

// What the registry says of a room-service user of this node: online, and in which room.
void Server::UpdatePresence(const std::string& userKey) {
    if (!registry_) return;
    auto it = roomUsers_.find(userKey);
    // The last connection has gone. The registry is told only if it had been told of the user
    // before.
    if (it == roomUsers_.end()) {
        if (presence_.erase(userKey)) registry_->RemoveUser(userKey);
        return;
    }
    std::string room;
    for (uint32_t id : it->second)
        if (Peer* p = PeerById(id); p && p->room) {
            room = p->room->name;
            break;
        }
    auto old = presence_.find(userKey);
    // Several callers report the same state more than once, for instance on leaving a room and
    // then disconnecting; the registry hears only of real changes.
    if (old != presence_.end() && old->second == room) return;
    presence_[userKey] = room;
    registry_->PutUser(userKey, room);
}

// ---------------------------------------------------------------- timers

void Server::Tick() {
    double now = Now();
    if (now - lastSweep_ >= 1.0) {
        lastSweep_ = now;
        // A peer that has not said Hello gets the shorter of the fixed deadline and the configured
        // timeout, tested about once a second.
        double deadline = std::min(Limits::kHelloDeadline, cfg_.peerTimeoutMs / 1000.0);
        for (auto& [id, p] : peers_)
            if (!p->hello && !p->closing && now - p->connectedAt > deadline) Kick(*p, "no Hello in time");
    }
    // Seats whose time-to-live ran out, rooms kept empty past theirs.
    std::vector<Room*> check;
    for (auto& [k, r] : rooms_) {
        bool expired = false;
        for (auto& m : r->members) expired |= m.inactive && m.inactiveUntil <= now;
        if (expired) {
            // The numbers are gathered first, because RemoveMember() erases from the list being
            // walked.
            std::vector<int> actors;
            for (auto& m : r->members)
                if (m.inactive && m.inactiveUntil <= now) actors.push_back(m.actor);
            for (int a : actors) RemoveMember(*r, a);
            Changed(*r);
        }
        if (r->activeCount() == 0) check.push_back(r.get());
    }
    // Done after the walk over rooms_, since this may erase from it. For a room kept empty, this
    // is the call that finds its time is up.
    for (Room* r : check) RemoveRoomIfEmpty(*r);
    // Comes after the removals, so the records sent out are of rooms that still exist.
    PublishRooms();
    // Coalesced room lists.
    for (auto& [key, lobby] : lobbies_) {
        // A lobby changed too soon after its last list stays dirty, and a later pass sends one
        // list that covers everything up to then.
        if (!lobby.dirty || now - lobby.lastSent < Limits::kRoomListInterval) continue;
        lobby.dirty = false;
        lobby.lastSent = now;
        SendRoomList(key, std::vector<uint32_t>(lobby.peers.begin(), lobby.peers.end()));
    }
}

}  // namespace server
