#pragma once
// The online service of patroli: the room service (master server, lobbies, rooms, relay of
// remote calls, state streams, spawns and level loads), friend look-up and the chat service,
// in one ENet host. Runs on the thread that calls Service(); patroli-server calls it in a loop,
// the game calls it once per frame when it hosts the embedded default on loopback.
//
// The server decides, not the clients: streams, destroys and remote calls of a view are relayed
// only from the view's owner (the room's master for scene views), spawns carry the sender's own
// actor number, only the master changes the room's flags, properties, master and level, a
// client sets only its own player properties. Every message is at most wire::kMaxMessageBytes
// (ENet's own packet limit is set to match), tables and lists are bounded, each peer has rate
// limits, and a malformed message is dropped with a log line. A peer that vanishes leaves its
// room as if it had left.
//
// In a cluster (a Registry given) the node lists the rooms of every node in its lobbies, claims
// room names across the cluster before it creates a room, and answers a join for a room of
// another node with Redirect to that node. Friend look-ups and private messages reach users of
// any node.
#include "platform/net/Wire.h"
#include "server/Registry.h"
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;
typedef struct _ENetPacket ENetPacket;

namespace server {

using platform::RoomOptions;
using platform::TypedLobby;
namespace wire = platform::wire;

struct ServerConfig {
    std::string bind = "0.0.0.0";
    int port = 5055;         // 0: any free port (see Server::port())
    int maxClients = 4000;   // ENet's own limit is 4095 peers per host
    std::string region = "local";
    int peerTimeoutMs = 10000;  // a silent peer is dropped after this long
    // One line per connection, room created/removed, refusal and dropped message. Default:
    // standard output with the time.
    std::function<void(const std::string&)> log;
    // A node of a cluster: the registry it shares with the others (null: alone), and where
    // clients reach it ("host:port"; "host" alone: the port it listens on).
    std::shared_ptr<Registry> registry;
    std::string publicAddress;
};

// Limits of the service (beyond the wire format's own).
struct Limits {
    static constexpr int kMaxPlayersPerRoom = 255;
    static constexpr size_t kMaxRoomPropertyBytes = 2048;
    static constexpr size_t kMaxPlayerPropertyBytes = 1024;
    static constexpr size_t kMaxRoomProperties = 64;
    static constexpr size_t kMaxPlayerProperties = 32;
    static constexpr size_t kMaxRoomsPerLobbyReport = 200;
    static constexpr size_t kMaxBufferedPerRoom = 2000;
    static constexpr size_t kMaxSpawnsPerActor = 200;
    static constexpr size_t kMaxRpcArgs = 32;
    static constexpr size_t kMaxIdLength = 64;  // application ids and versions
    static constexpr double kRoomListInterval = 0.25;  // seconds between coalesced room lists
    // Token buckets: per second, burst.
    static constexpr double kRequestRate = 20, kRequestBurst = 40;
    static constexpr double kJoinRandomRate = 1, kJoinRandomBurst = 3;
    // A car's lamp groups announce their state with a call each, every frame (three calls a
    // frame at 60 frames a second), so calls get room for that and more.
    static constexpr double kRpcRate = 300, kRpcBurst = 600;
    static constexpr double kStreamRate = 60, kStreamBurst = 120;
    static constexpr double kChatRate = 10, kChatBurst = 20;
    // Abuse: each refusal adds to a peer's strikes, which decay; past the limit it is dropped.
    static constexpr double kStrikeDecayPerSecond = 5;
    static constexpr double kStrikeLimit = 100;
    // A connection that has not said who it is by then is dropped (it would hold a seat).
    static constexpr double kHelloDeadline = 10;
};

class Server {
public:
    explicit Server(ServerConfig cfg);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the host. False (error set) when the address is taken or ENet fails.
    bool Start(std::string* error = nullptr);
    bool running() const { return host_ != nullptr; }
    int port() const { return port_; }
    // Handles what arrived (waiting up to timeoutMs for the first event), then the timers
    // (coalesced room lists, expired seats and rooms), then sends.
    void Service(int timeoutMs);
    // Says goodbye to every peer and closes the host.
    void Shutdown();

    size_t peerCount() const { return peers_.size(); }
    size_t roomCount() const { return rooms_.size(); }
    struct Counters {
        uint64_t received = 0, sent = 0, dropped = 0, refused = 0, relayedStreams = 0, relayedRpcs = 0;
    };
    const Counters& counters() const { return counters_; }

private:
    struct Bucket {
        double tokens = 0, rate = 0, burst = 0, last = 0;
        void Init(double r, double b, double now) {
            rate = r;
            burst = b;
            tokens = b;
            last = now;
        }
        bool Take(double now) {
            tokens = std::min(burst, tokens + (now - last) * rate);
            last = now;
            if (tokens < 1) return false;
            tokens -= 1;
            return true;
        }
    };
    struct Room;
    struct Peer {
        uint32_t id = 0;
        ENetPeer* enet = nullptr;
        std::string address;
        bool hello = false;
        bool closing = false;
        wire::ServiceKind kind = wire::ServiceKind::Rooms;
        std::string ns;  // application id and version: clients of different versions never meet
        std::string appId, gameVersion, userId, nickName;
        int authType = 255;
        std::string lobbyKey;  // empty: not in a lobby
        Room* room = nullptr;
        bool pending = false;  // a create or join waits for the registry's answer
        int actor = 0;
        int chatStatus = 0;
        std::string chatMessage;
        Bucket requests, joinRandom, rpcs, streams, chat;
        double connectedAt = 0;
        double strikes = 0, strikeTime = 0;
        double lastLog = -1e9, lastNotice = -1e9;
        int suppressedLogs = 0;
    };
    struct Member {
        int actor = 0;
        uint32_t peer = 0;  // 0 while inactive
        std::string nickName, userId;
        platform::PropertyTable props;
        bool inactive = false;
        double inactiveUntil = 0;
    };
    struct Buffered {
        bool spawn = false;
        int actor = 0;
        std::vector<int> viewIDs;  // a spawn's tree; a remote call's view
        std::string bytes;         // the event as sent
    };
    struct Room {
        std::string key, ns, name, lobbyKey;
        TypedLobby lobby;
        uint64_t order = 0;
        int32_t createdSec = 0, createdMs = 0;  // wall clock: one creation order across nodes
        int maxPlayers = 0;
        bool isOpen = true, isVisible = true;
        platform::PropertyTable props;
        std::vector<std::string> lobbyKeys;
        int playerTtl = 0, emptyRoomTtl = 0;
        bool cleanupCache = true;
        std::vector<std::string> expectedUsers;
        int nextActor = 1;
        std::vector<Member> members;
        int master = 0;
        std::string syncedScene;
        std::deque<Buffered> buffer;
        double emptyUntil = -1;  // kept empty until then (emptyRoomTtl)
        Member* Find(int actor);
        int activeCount() const;
    };
    struct Lobby {
        std::set<uint32_t> peers;
        bool dirty = false;
        double lastSent = -1e9;
    };

    double Now() const;
    void Log(const std::string& line);
    void OnConnect(ENetPeer* p);
    void OnReceive(Peer& peer, uint8_t channel, const uint8_t* data, size_t size);
    void OnDisconnect(Peer& peer, const char* why);
    void Tick();

    // Sending.
    void Send(Peer& peer, const std::string& bytes, uint8_t channel = wire::kReliableChannel, bool reliable = true);
    template <class T>
    void Send(Peer& peer, const T& msg) {
        Send(peer, wire::Encode(msg));
    }
    void SendToMembers(Room& room, const std::string& bytes, uint32_t except = 0, uint8_t channel = wire::kReliableChannel,
                       bool reliable = true);
    void Refuse(Peer& peer, short code, const std::string& why, double strikes = 1);
    void Drop(Peer& peer, const std::string& why);
    void Strike(Peer& peer, double amount);
    void Kick(Peer& peer, const std::string& why);
    Peer* PeerById(uint32_t id);

    // Requests.
    void HandleHello(Peer& peer, wire::Packet& pk);
    void HandleRooms(Peer& peer, wire::Packet& pk);
    void HandleChat(Peer& peer, wire::Packet& pk);
    void JoinLobby(Peer& peer, const TypedLobby& lobby);
    void LeaveLobby(Peer& peer, bool report);
    void CreateRoom(Peer& peer, const std::string& name, const RoomOptions& options, const TypedLobby& lobby,
                    const std::vector<std::string>& expectedUsers, bool joinOrCreate, int generatedTries = 0);
    void MakeRoom(Peer& peer, const std::string& name, const RoomOptions& options, const TypedLobby& lobby,
                  const std::vector<std::string>& expectedUsers);
    void ClaimAnswered(uint32_t peerId, const std::string& key, const std::string& name, const RoomOptions& options, const TypedLobby& lobby,
                       const std::vector<std::string>& expectedUsers, bool joinOrCreate, int generatedTries,
                       const Registry::Claim& claim);
    void JoinRoom(Peer& peer, const std::string& name, bool fromJoinOrCreate);
    void JoinLocal(Peer& peer, Room& room);
    void JoinRandom(Peer& peer, const wire::JoinRandom& req);
    // Code 0 when the peer may join; else the failure code and message.
    short CanJoin(const Room& room, const Peer& peer, std::string& message) const;
    void EnterRoom(Peer& peer, Room& room);
    void LeaveRoom(Peer& peer, bool becomeInactive, bool report);
    void RemoveMember(Room& room, int actor);
    void PickMaster(Room& room);
    void RemoveRoomIfEmpty(Room& room);
    void SetRoomProps(Peer& peer, const platform::PropertyTable& changes);
    void SetPlayerProps(Peer& peer, int actor, const platform::PropertyTable& changes);
    void FindFriends(Peer& peer, const std::vector<std::string>& ids);
    void SendFriends(Peer& peer, const std::vector<std::string>& ids, const std::vector<std::optional<std::string>>& remote);
    void DeliverPrivate(const std::string& userKey, const std::string& bytes);

    // Cluster.
    void Changed(Room& room);  // the lobby and the registry learn of it
    void PublishRooms();
    std::string RecordOf(const Room& room) const;
    void SyncRemoteRooms();
    void UpdatePresence(const std::string& userKey);
    void Redirect(Peer& peer, const std::string& address, wire::Msg op, const std::string& name);
    const Registry::RemoteRoom* RemoteRandom(const Peer& peer, const std::string& lobbyKey, const wire::JoinRandom& req) const;
    static bool MemberCall(const wire::Rpc& rpc);
    bool OwnsView(const Peer& peer, int viewID) const;
    void RelayRpc(Peer& peer, wire::Rpc& rpc);
    void RelayStreams(Peer& peer, wire::Streams& s);
    void RelayInstantiate(Peer& peer, wire::Instantiate& in);
    void RelayDestroy(Peer& peer, int viewID);
    void RelayLoadLevel(Peer& peer, const std::string& scene);
    void SendRoomList(const std::string& lobbyKey, const std::vector<uint32_t>& to);
    void MarkLobbyDirty(const std::string& lobbyKey);
    std::string UniqueRoomName(const std::string& ns);
    static std::string LobbyKeyOf(const std::string& ns, const TypedLobby& lobby);

    ServerConfig cfg_;
    ENetHost* host_ = nullptr;
    int port_ = 0;
    uint32_t nextPeerId_ = 1;
    uint64_t nextRoomOrder_ = 1;
    uint64_t nameCounter_ = 0;
    uint64_t nameSeed_ = 0;  // drawn once per process: nodes started together make different names
    std::unordered_map<uint32_t, std::unique_ptr<Peer>> peers_;
    std::map<std::string, std::unique_ptr<Room>> rooms_;  // by ns + name
    std::map<std::string, Lobby> lobbies_;
    // Chat users, and room-service users, by namespace and user id; rooms by lobby (so look-ups
    // and lists never walk every peer or room of the server).
    std::map<std::string, std::set<uint32_t>> chatUsers_;
    std::map<std::string, std::set<uint32_t>> roomUsers_;
    std::map<std::string, std::set<Room*>> lobbyRooms_;
    Counters counters_;
    // Cluster: the rooms of other nodes by lobby (and what each lobby's share looked like, to
    // push a lobby only when it changed), rooms to write to the registry, name claims under
    // way, and the presence last written.
    std::shared_ptr<Registry> registry_;
    std::string publicAddress_;
    uint64_t remoteVersion_ = 0;
    std::shared_ptr<const Registry::RemoteRooms> remote_;
    std::map<std::string, std::vector<const Registry::RemoteRoom*>> remoteByLobby_;
    std::set<std::string> registryDirty_;
    std::map<std::string, int> pendingClaims_;
    std::map<std::string, std::string> presence_;
    double start_ = 0;
    double lastSweep_ = 0;
};

}  // namespace server
