#pragma once
// The wire format of the online service, shared by the game's ENet transport, its chat client
// and patroli-server. Every ENet packet is one MessagePack array: the message type, then the
// message's fields in the order its Visit lists them. Values keep their types on the wire
// (the 32-bit integer 1 and the text "1" stay different); vectors and quaternions are
// MessagePack extension values of 12 and 16 bytes (little-endian floats).
//
// Decoding is strict and bounded: the MessagePack parser is given limits on array, map, text
// and nesting sizes, every field must have exactly its type, every list and table has a
// maximum count, and a packet over kMaxMessageBytes is refused before it is parsed. A message
// that fails any check decodes to false and is dropped by the caller.
#include "platform/net/NetTransport.h"
#include "platform/net/NetTypes.h"
#include <cstdint>
#include <string>
#include <vector>

namespace platform::wire {

constexpr int kProtocolVersion = 1;
// One message at most; ENet's own packet limit is set to the same on both ends.
constexpr size_t kMaxMessageBytes = 4096;
// ENet channels: requests and events, reliable and in order; state streams, unreliable and
// sequenced.
constexpr uint8_t kReliableChannel = 0;
constexpr uint8_t kStreamChannel = 1;
constexpr size_t kChannelCount = 2;

// Bounds of decoded values (the server applies tighter ones where the service says so).
constexpr size_t kMaxText = 1024;       // any text value
constexpr size_t kMaxName = 128;        // room, template, method, scene, user, nick names and keys
constexpr size_t kMaxProperties = 64;   // keys of one property table
constexpr size_t kMaxListedKeys = 16;   // room properties listed in the lobby
constexpr size_t kMaxUsers = 64;        // expected users, friend look-ups
constexpr size_t kMaxValues = 256;      // remote-call arguments, stream values
constexpr size_t kMaxViewIds = 64;      // view ids of one spawned tree
constexpr size_t kMaxStreamsPerPacket = 64;
constexpr size_t kMaxRoomsPerPacket = 100;
// View ids: actor * kViewIdsPerActor + n (NetworkView::kMaxViewsPerActor); below it, scene views.
constexpr int kViewIdsPerActor = 1000;

// Which service a connection speaks to (chosen in Hello).
enum class ServiceKind : int32_t { Rooms = 0, Chat = 1 };

// Codes of Refused and Notice.
namespace Code {
constexpr short BadProtocol = -10;
constexpr short BadApplication = -11;
constexpr short ServerFull = -12;
constexpr short RateLimited = -13;
constexpr short NotAllowed = -14;
constexpr short Malformed = -15;
constexpr short TooLarge = -16;
}  // namespace Code

enum class Msg : uint8_t {
    // client -> server
    Hello = 1,
    JoinLobby,
    LeaveLobby,
    CreateRoom,
    JoinRoom,
    JoinRandom,
    JoinOrCreate,
    LeaveRoom,
    SetRoomProps,
    SetRoomFlags,
    SetPlayerProps,
    SetNick,
    SetMaster,
    FindFriends,
    Rpc,
    Streams,
    Instantiate,
    Destroy,
    LoadLevel,
    ChatStatus,
    ChatPrivate,
    // server -> client
    Welcome = 64,
    Refused,
    Notice,
    JoinedLobby,
    LeftLobby,
    RoomList,
    CreatedRoom,
    CreateFailed,
    JoinFailed,
    JoinRandomFailed,
    RoomJoined,     // the room's header; its members follow as RoomMember, then RoomJoinedEnd
    RoomMember,
    RoomJoinedEnd,
    LeftRoom,
    PlayerEntered,
    PlayerLeft,
    MasterSwitched,
    RoomProps,
    RoomFlags,
    PlayerProps,
    FriendList,
    RpcEvent,
    StreamsEvent,
    InstantiateEvent,
    DestroyEvent,
    LoadLevelEvent,
    ChatConnected,
    ChatPrivateEvent,
    Redirect,  // the room lives on another node: reconnect there and join it
};
const char* ToString(Msg m);

struct StreamEntry {
    int32_t viewID = 0;
    std::vector<NetValue> values;
};

// ---------------------------------------------------------------- client -> server

struct Hello {
    static constexpr Msg kType = Msg::Hello;
    int32_t protocol = kProtocolVersion;
    int32_t service = (int32_t)ServiceKind::Rooms;
    std::string appId;
    std::string gameVersion;  // the chat service's app version for ServiceKind::Chat
    int32_t authType = (int32_t)AuthType::None;
    std::string userId;
    std::string nickName;
    template <class IO> void Visit(IO& io) { io(protocol); io(service); io(appId); io(gameVersion); io(authType); io(userId); io(nickName); }
};
struct JoinLobby {
    static constexpr Msg kType = Msg::JoinLobby;
    TypedLobby lobby;
    template <class IO> void Visit(IO& io) { io(lobby); }
};
struct LeaveLobby {
    static constexpr Msg kType = Msg::LeaveLobby;
    template <class IO> void Visit(IO&) {}
};
struct CreateRoom {
    static constexpr Msg kType = Msg::CreateRoom;
    std::string name;
    RoomOptions options;
    TypedLobby lobby;
    std::vector<std::string> expectedUsers;
    template <class IO> void Visit(IO& io) { io(name); io(options); io(lobby); io(expectedUsers); }
};
struct JoinRoom {
    static constexpr Msg kType = Msg::JoinRoom;
    std::string name;
    std::vector<std::string> expectedUsers;
    template <class IO> void Visit(IO& io) { io(name); io(expectedUsers); }
};
struct JoinRandom {
    static constexpr Msg kType = Msg::JoinRandom;
    PropertyTable expected;
    int32_t expectedMaxPlayers = 0;
    TypedLobby lobby;
    template <class IO> void Visit(IO& io) { io(expected); io(expectedMaxPlayers); io(lobby); }
};
struct JoinOrCreate {
    static constexpr Msg kType = Msg::JoinOrCreate;
    std::string name;
    RoomOptions options;
    TypedLobby lobby;
    std::vector<std::string> expectedUsers;
    template <class IO> void Visit(IO& io) { io(name); io(options); io(lobby); io(expectedUsers); }
};
struct LeaveRoom {
    static constexpr Msg kType = Msg::LeaveRoom;
    bool becomeInactive = true;
    template <class IO> void Visit(IO& io) { io(becomeInactive); }
};
struct SetRoomProps {
    static constexpr Msg kType = Msg::SetRoomProps;
    PropertyTable changes;
    template <class IO> void Visit(IO& io) { io(changes); }
};
struct SetRoomFlags {
    static constexpr Msg kType = Msg::SetRoomFlags;
    bool isOpen = true;
    bool isVisible = true;
    template <class IO> void Visit(IO& io) { io(isOpen); io(isVisible); }
};
struct SetPlayerProps {
    static constexpr Msg kType = Msg::SetPlayerProps;
    int32_t actorNumber = 0;
    PropertyTable changes;
    template <class IO> void Visit(IO& io) { io(actorNumber); io(changes); }
};
struct SetNick {
    static constexpr Msg kType = Msg::SetNick;
    std::string nickName;
    template <class IO> void Visit(IO& io) { io(nickName); }
};
struct SetMaster {
    static constexpr Msg kType = Msg::SetMaster;
    int32_t actorNumber = 0;
    template <class IO> void Visit(IO& io) { io(actorNumber); }
};
struct FindFriends {
    static constexpr Msg kType = Msg::FindFriends;
    std::vector<std::string> userIds;
    template <class IO> void Visit(IO& io) { io(userIds); }
};
struct Rpc {
    static constexpr Msg kType = Msg::Rpc;
    int32_t viewID = 0;
    std::string method;
    int32_t target = 0;  // RpcTarget
    std::vector<NetValue> args;
    template <class IO> void Visit(IO& io) { io(viewID); io(method); io(target); io(args); }
};
struct Streams {
    static constexpr Msg kType = Msg::Streams;
    std::vector<StreamEntry> entries;
    template <class IO> void Visit(IO& io) { io(entries); }
};
struct Instantiate {
    static constexpr Msg kType = Msg::Instantiate;
    InstantiateMessage msg;
    template <class IO> void Visit(IO& io) { io(msg); }
};
struct Destroy {
    static constexpr Msg kType = Msg::Destroy;
    int32_t viewID = 0;
    template <class IO> void Visit(IO& io) { io(viewID); }
};
struct LoadLevel {
    static constexpr Msg kType = Msg::LoadLevel;
    std::string sceneName;
    template <class IO> void Visit(IO& io) { io(sceneName); }
};
struct ChatStatus {
    static constexpr Msg kType = Msg::ChatStatus;
    int32_t status = 0;
    std::string message;
    template <class IO> void Visit(IO& io) { io(status); io(message); }
};
struct ChatPrivate {
    static constexpr Msg kType = Msg::ChatPrivate;
    std::string target;
    NetValue message;
    template <class IO> void Visit(IO& io) { io(target); io(message); }
};

// ---------------------------------------------------------------- server -> client

struct Welcome {
    static constexpr Msg kType = Msg::Welcome;
    std::string region;
    std::string userId;  // as the server knows it (assigned when the client gave none)
    template <class IO> void Visit(IO& io) { io(region); io(userId); }
};
struct Refused {
    static constexpr Msg kType = Msg::Refused;
    int32_t code = 0;
    std::string message;
    template <class IO> void Visit(IO& io) { io(code); io(message); }
};
// A request the server did not carry out (not allowed, rate-limited, too large).
struct Notice {
    static constexpr Msg kType = Msg::Notice;
    int32_t code = 0;
    std::string message;
    template <class IO> void Visit(IO& io) { io(code); io(message); }
};
struct JoinedLobby {
    static constexpr Msg kType = Msg::JoinedLobby;
    template <class IO> void Visit(IO&) {}
};
struct LeftLobby {
    static constexpr Msg kType = Msg::LeftLobby;
    template <class IO> void Visit(IO&) {}
};
// One part of a room list; the list is complete with the part whose `last` is set.
struct RoomList {
    static constexpr Msg kType = Msg::RoomList;
    bool last = true;
    std::vector<RoomInfo> rooms;
    template <class IO> void Visit(IO& io) { io(last); io(rooms); }
};
struct CreatedRoom {
    static constexpr Msg kType = Msg::CreatedRoom;
    template <class IO> void Visit(IO&) {}
};
struct Failed {  // CreateFailed, JoinFailed, JoinRandomFailed share the shape
    Msg type = Msg::JoinFailed;
    int32_t code = 0;
    std::string message;
    template <class IO> void Visit(IO& io) { io(code); io(message); }
};
struct RoomJoined {
    static constexpr Msg kType = Msg::RoomJoined;
    std::string name;
    int32_t maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    PropertyTable customProperties;
    std::vector<std::string> propertiesListedInLobby;
    int32_t masterClientId = 0;
    int32_t localActorNumber = 0;
    std::string syncedScene;
    template <class IO> void Visit(IO& io) {
        io(name); io(maxPlayers); io(isOpen); io(isVisible); io(customProperties); io(propertiesListedInLobby);
        io(masterClientId); io(localActorNumber); io(syncedScene);
    }
};
struct RoomMember {
    static constexpr Msg kType = Msg::RoomMember;
    RoomSnapshot::Member member;
    template <class IO> void Visit(IO& io) { io(member); }
};
struct RoomJoinedEnd {
    static constexpr Msg kType = Msg::RoomJoinedEnd;
    template <class IO> void Visit(IO&) {}
};
struct LeftRoom {
    static constexpr Msg kType = Msg::LeftRoom;
    template <class IO> void Visit(IO&) {}
};
struct PlayerEntered {
    static constexpr Msg kType = Msg::PlayerEntered;
    RoomSnapshot::Member member;
    template <class IO> void Visit(IO& io) { io(member); }
};
struct PlayerLeft {
    static constexpr Msg kType = Msg::PlayerLeft;
    int32_t actorNumber = 0;
    template <class IO> void Visit(IO& io) { io(actorNumber); }
};
struct MasterSwitched {
    static constexpr Msg kType = Msg::MasterSwitched;
    int32_t actorNumber = 0;
    template <class IO> void Visit(IO& io) { io(actorNumber); }
};
struct RoomProps {
    static constexpr Msg kType = Msg::RoomProps;
    PropertyTable changes;
    template <class IO> void Visit(IO& io) { io(changes); }
};
struct RoomFlags {
    static constexpr Msg kType = Msg::RoomFlags;
    bool isOpen = true;
    bool isVisible = true;
    template <class IO> void Visit(IO& io) { io(isOpen); io(isVisible); }
};
struct PlayerProps {
    static constexpr Msg kType = Msg::PlayerProps;
    int32_t actorNumber = 0;
    PropertyTable changes;
    template <class IO> void Visit(IO& io) { io(actorNumber); io(changes); }
};
struct FriendList {
    static constexpr Msg kType = Msg::FriendList;
    std::vector<FriendInfo> friends;
    template <class IO> void Visit(IO& io) { io(friends); }
};
struct RpcEvent {
    static constexpr Msg kType = Msg::RpcEvent;
    int32_t sender = 0;
    int32_t viewID = 0;
    std::string method;
    std::vector<NetValue> args;
    template <class IO> void Visit(IO& io) { io(sender); io(viewID); io(method); io(args); }
};
struct StreamsEvent {
    static constexpr Msg kType = Msg::StreamsEvent;
    int32_t sender = 0;
    std::vector<StreamEntry> entries;
    template <class IO> void Visit(IO& io) { io(sender); io(entries); }
};
struct InstantiateEvent {
    static constexpr Msg kType = Msg::InstantiateEvent;
    int32_t sender = 0;
    InstantiateMessage msg;
    template <class IO> void Visit(IO& io) { io(sender); io(msg); }
};
struct DestroyEvent {
    static constexpr Msg kType = Msg::DestroyEvent;
    int32_t sender = 0;
    int32_t viewID = 0;
    template <class IO> void Visit(IO& io) { io(sender); io(viewID); }
};
struct LoadLevelEvent {
    static constexpr Msg kType = Msg::LoadLevelEvent;
    int32_t sender = 0;
    std::string sceneName;
    template <class IO> void Visit(IO& io) { io(sender); io(sceneName); }
};
struct ChatConnected {
    static constexpr Msg kType = Msg::ChatConnected;
    std::string userId;
    template <class IO> void Visit(IO& io) { io(userId); }
};
struct ChatPrivateEvent {
    static constexpr Msg kType = Msg::ChatPrivateEvent;
    std::string sender;
    NetValue message;
    std::string channelName;
    template <class IO> void Visit(IO& io) { io(sender); io(message); io(channelName); }
};

// The answer to a JoinRoom, JoinRandom or JoinOrCreate whose room lives on another node of the
// cluster: the client connects to `address`, says Hello as before and joins `roomName` there
// (with JoinOrCreate and its own options when `op` is JoinOrCreate, else with JoinRoom).
struct Redirect {
    static constexpr Msg kType = Msg::Redirect;
    std::string address;  // "host:port" of the room's node
    int32_t op = 0;       // (int32_t)Msg of the request it answers
    std::string roomName;
    template <class IO> void Visit(IO& io) { io(address); io(op); io(roomName); }
};

// ---------------------------------------------------------------- encoding and decoding

using Bytes = std::string;

// Field-by-field writer and reader; Encode and Decode drive them through a message's Visit.
class Packer;
class Reader;
Bytes EncodeWith(Msg type, size_t fieldCount, void (*visit)(Packer&, const void*), const void* msg);

template <class T>
Bytes Encode(const T& msg);
Bytes Encode(const Failed& msg);

// A parsed packet whose fields are read by Decode. Holds the parsed tree.
class Packet {
public:
    Packet();
    ~Packet();
    Packet(Packet&&) noexcept;
    Packet& operator=(Packet&&) noexcept;
    // False (with `error` set) for an oversized, malformed or unknown packet.
    bool Parse(const void* data, size_t size);
    Msg type() const { return type_; }
    const std::string& error() const { return error_; }
    // Reads the fields into `msg`; false (error set) when any field is missing, of another type
    // or out of bounds, or when fields are left over.
    template <class T>
    bool Decode(T& msg);
    bool Decode(Failed& msg);

private:
    bool DecodeWith(void (*visit)(Reader&, void*), void* msg);
    struct Impl;
    Impl* impl_;
    Msg type_ = Msg::Hello;
    std::string error_;
};

// ---------------------------------------------------------------- visitors

class Packer {
public:
    explicit Packer(void* pk) : pk_(pk) {}
    void operator()(const bool& v);
    void operator()(const int32_t& v);
    void operator()(const float& v);
    void operator()(const std::string& v);
    void operator()(const NetValue& v);
    void operator()(const PropertyTable& v);
    void operator()(const std::vector<std::string>& v);
    void operator()(const std::vector<NetValue>& v);
    void operator()(const std::vector<int>& v);
    void operator()(const Vec3& v);
    void operator()(const Quat& v);
    void operator()(const TypedLobby& v);
    void operator()(const RoomOptions& v);
    void operator()(const RoomInfo& v);
    void operator()(const RoomSnapshot::Member& v);
    void operator()(const FriendInfo& v);
    void operator()(const InstantiateMessage& v);
    void operator()(const StreamEntry& v);
    template <class T>
    void operator()(const std::vector<T>& v) {
        ArrayHeader(v.size());
        for (auto& e : v) (*this)(e);
    }
    void ArrayHeader(size_t n);

private:
    void* pk_;
};

class Reader {
public:
    explicit Reader(const void* array) : array_(array) {}
    void operator()(bool& v);
    void operator()(int32_t& v);
    void operator()(float& v);
    void operator()(std::string& v);
    void operator()(NetValue& v);
    void operator()(PropertyTable& v);
    void operator()(std::vector<std::string>& v);
    void operator()(std::vector<NetValue>& v);
    void operator()(std::vector<int>& v);
    void operator()(Vec3& v);
    void operator()(Quat& v);
    void operator()(TypedLobby& v);
    void operator()(RoomOptions& v);
    void operator()(RoomInfo& v);
    void operator()(RoomSnapshot::Member& v);
    void operator()(FriendInfo& v);
    void operator()(InstantiateMessage& v);
    void operator()(StreamEntry& v);
    void operator()(std::vector<RoomInfo>& v) { List(v, kMaxRoomsPerPacket); }
    void operator()(std::vector<FriendInfo>& v) { List(v, kMaxUsers); }
    void operator()(std::vector<StreamEntry>& v) { List(v, kMaxStreamsPerPacket); }

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    void Fail(const std::string& why) {
        if (error_.empty()) error_ = why;
    }
    bool Finish();  // every field read

private:
    template <class T>
    void List(std::vector<T>& v, size_t max) {
        size_t n = 0;
        if (!EnterArray(n, max)) return;
        v.clear();
        v.resize(n);
        for (auto& e : v) {
            (*this)(e);
            if (!ok()) break;
        }
        LeaveArray();
    }
    const void* Next();  // the next field of the current array, or null (error set)
    bool EnterArray(size_t& n, size_t max);
    void LeaveArray();
    struct Frame {
        const void* array;
        size_t next;
    };
    const void* array_;
    size_t next_ = 1;  // field 0 is the type
    std::vector<Frame> stack_;
    std::string error_;
};

// Counts the fields a Visit lists.
struct FieldCounter {
    size_t n = 0;
    template <class V>
    void operator()(const V&) { ++n; }
};

template <class T>
Bytes Encode(const T& msg) {
    FieldCounter c;
    const_cast<T&>(msg).Visit(c);
    return EncodeWith(T::kType, c.n,
                      [](Packer& p, const void* m) { const_cast<T*>(static_cast<const T*>(m))->Visit(p); }, &msg);
}

template <class T>
bool Packet::Decode(T& msg) {
    if (type_ != T::kType) {
        error_ = std::string("expected ") + ToString(T::kType) + ", got " + ToString(type_);
        return false;
    }
    return DecodeWith([](Reader& r, void* m) { static_cast<T*>(m)->Visit(r); }, &msg);
}

// The reports a transport makes of decoded server messages.
NetEvent::Type FailedEventType(Msg m);

}  // namespace platform::wire
