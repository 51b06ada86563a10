#pragma once
// What the nodes of a cluster share: which rooms each node holds (names unique across the
// cluster), who is online where, and private messages to users of other nodes. The server
// calls it from its own thread and is never made to wait: requests are queued, and their
// answers (and messages from other nodes) run on the server's thread inside Poll().
//
// The server library knows only this interface; the Redis implementation (RedisRegistry)
// lives in a library of its own that only patroli-server links, so the game's embedded server
// never carries a Redis client.
#include "platform/net/Wire.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace server {

// A room as the registry carries it. Encoded as a wire message (a create request's tag), so
// what another node wrote is decoded with the same strict bounds as a client's message.
struct RoomRecord {
    static constexpr platform::wire::Msg kType = platform::wire::Msg::CreateRoom;
    std::string name;
    platform::RoomOptions options;           // customRoomProperties: all of the room's properties
    platform::TypedLobby lobby;
    std::vector<std::string> waitingUsers;   // expected users not in the room yet (their seats are kept)
    int32_t players = 0;                     // members, inactive ones too (as the lobby counts them)
    int32_t active = 0;
    int32_t createdSec = 0, createdMs = 0;   // wall clock, for one creation order across nodes
    template <class IO> void Visit(IO& io) {
        io(name); io(options); io(lobby); io(waitingUsers); io(players); io(active); io(createdSec); io(createdMs);
    }
};

class Registry {
public:
    virtual ~Registry() = default;

    struct Hooks {
        std::function<void(const std::string&)> log;
        // A private message (a wire ChatPrivateEvent) for the user `userKey` from another node.
        std::function<void(const std::string& userKey, const std::string& event)> privateMessage;
    };
    // Starts talking to the registry (and keeps retrying when it cannot). `publicAddress` is
    // where clients reach this node ("host:port").
    virtual void Start(const std::string& publicAddress, Hooks hooks) = 0;
    virtual void Stop() = 0;
    virtual const std::string& nodeId() const = 0;

    // Runs the answers and messages that arrived, on the caller's thread.
    virtual void Poll() = 0;

    // The rooms of the other live nodes, as last read; a room's object is made anew only when
    // it changed (the server compares them by address). `roomsVersion` changes when they do.
    struct RemoteRoom {
        std::string key;      // namespace + '\x1f' + name, as the server keys its rooms
        std::string ns;
        std::string node, address;
        std::string bytes;    // the record as stored
        RoomRecord record;
    };
    virtual uint64_t roomsVersion() const = 0;
    using RemoteRooms = std::vector<std::shared_ptr<const RemoteRoom>>;
    virtual std::shared_ptr<const RemoteRooms> remoteRooms() const = 0;

    // This node's rooms: the record of a room (whose name it claimed), or its removal (the name
    // stays claimed until ReleaseName).
    virtual void PutRoom(const std::string& key, const std::string& record) = 0;
    virtual void RemoveRoom(const std::string& key) = 0;

    // The cluster-wide claim of a room name, decided once across nodes.
    struct Claim {
        enum State { Claimed, Taken, Unavailable } state = Unavailable;
        std::string address;  // Taken: the node that holds it, when known
    };
    virtual void ClaimName(const std::string& key, std::function<void(const Claim&)> done) = 0;
    // Gives up a claimed name that no room of this node uses.
    virtual void ReleaseName(const std::string& key) = 0;
    // The address of the other node that holds the room, or nothing (no such room, this node's
    // own, or the registry cannot say).
    virtual void Locate(const std::string& key, std::function<void(const std::optional<std::string>&)> done) = 0;

    // Presence of this node's room-service users: online, in `room` (empty: in none).
    virtual void PutUser(const std::string& userKey, const std::string& room) = 0;
    virtual void RemoveUser(const std::string& userKey) = 0;
    // Per key, as other nodes know it: nothing (not online there) or the room ("" for none).
    virtual void FindUsers(const std::vector<std::string>& userKeys,
                           std::function<void(const std::vector<std::optional<std::string>>&)> done) = 0;

    // Private messages: this node hears those for the users it subscribed, and sends to a user
    // wherever they are.
    virtual void Subscribe(const std::string& userKey) = 0;
    virtual void Unsubscribe(const std::string& userKey) = 0;
    virtual void Publish(const std::string& userKey, const std::string& event) = 0;
};

}  // namespace server
