#pragma once
// Values, options and records the networking service exchanges with the game.
#include "platform/math/Math.h"
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform {

class NetworkService;

// One value on the wire: property values, remote-call arguments, state-stream entries.
// An empty value (monostate) in a property update removes the key.
using NetValue = std::variant<std::monostate, bool, int32_t, float, std::string, Vec3, Quat>;
using PropertyTable = std::map<std::string, NetValue>;

inline NetValue ToNetValue(bool v) { return v; }
inline NetValue ToNetValue(int v) { return (int32_t)v; }
inline NetValue ToNetValue(float v) { return v; }
inline NetValue ToNetValue(double v) { return (float)v; }
inline NetValue ToNetValue(const char* v) { return std::string(v); }
inline NetValue ToNetValue(const std::string& v) { return v; }
inline NetValue ToNetValue(Vec3 v) { return v; }
inline NetValue ToNetValue(Quat v) { return v; }
inline NetValue ToNetValue(const NetValue& v) { return v; }

// Strict: false (and `out` unchanged) unless the value holds exactly that type.
template <class T>
bool FromNetValue(const NetValue& v, T& out) {
    using U = std::conditional_t<std::is_same_v<T, double>, float, T>;
    if (auto p = std::get_if<U>(&v)) {
        out = static_cast<T>(*p);
        return true;
    }
    return false;
}
inline bool FromNetValue(const NetValue& v, NetValue& out) {
    out = v;
    return true;
}

// Table look-ups with a default for absent or differently typed values.
int GetInt(const PropertyTable& t, const std::string& key, int def = 0);
std::string GetString(const PropertyTable& t, const std::string& key, const std::string& def = "");
bool HasKey(const PropertyTable& t, const std::string& key);
// "int 85", "string \"x\"", ... for logs and the console.
std::string Describe(const NetValue& v);

enum class ClientState {
    Disconnected,
    ConnectingToMaster,
    ConnectedToMaster,
    JoiningLobby,
    JoinedLobby,
    Joining,
    Joined,
    Leaving,
    Disconnecting,
};
const char* ToString(ClientState s);

enum class DisconnectCause {
    None,
    DisconnectByClientLogic,
    DisconnectByServerLogic,
    ExceptionOnConnect,
    Exception,
    ServerTimeout,
    ClientTimeout,
    InvalidAuthentication,
    MaxPlayersReached,
};
const char* ToString(DisconnectCause c);

// Who runs a remote call. The sender's own copy of All/AllBuffered runs at once, inside RPC();
// MasterClient runs at once when this client is the master.
enum class RpcTarget { All, Others, MasterClient, AllBuffered, OthersBuffered, AllViaServer, AllBufferedViaServer };
const char* ToString(RpcTarget t);

// Error codes of failed create/join reports.
namespace NetError {
constexpr short OperationNotAllowedInCurrentState = -3;
constexpr short InvalidOperation = -2;
constexpr short GameIdAlreadyExists = 32766;
constexpr short GameFull = 32765;
constexpr short GameClosed = 32764;
constexpr short GameDoesNotExist = 32758;
constexpr short NoRandomMatchFound = 32760;
// The node a server of several nodes named for the room could not be reached.
constexpr short NodeUnreachable = -4;
}  // namespace NetError

enum class AuthType : uint8_t { Custom = 0, None = 255 };

struct AuthenticationValues {
    AuthType authType = AuthType::None;
    std::string userId;
    std::string authParameters;  // never logged
};

struct TypedLobby {
    std::string name;  // empty: the default lobby
    int type = 0;
    bool isDefault() const { return name.empty(); }
    static TypedLobby Default() { return {}; }
};

struct RoomOptions {
    int maxPlayers = 0;  // 0: no limit
    bool isVisible = true;
    bool isOpen = true;
    PropertyTable customRoomProperties;
    // Keys of customRoomProperties that the lobby's room list carries, in this order.
    std::vector<std::string> customRoomPropertiesForLobby;
    int playerTtl = 0;       // ms an inactive player keeps its place; -1 forever
    int emptyRoomTtl = 0;    // ms an empty room stays
    bool cleanupCacheOnLeave = true;
    bool publishUserId = false;
};

// One entry of the lobby's room list.
struct RoomInfo {
    std::string name;
    bool isVisible = true;
    bool isOpen = true;
    int playerCount = 0;
    int maxPlayers = 0;
    PropertyTable customProperties;  // only the keys listed in the lobby
    bool removedFromList = false;
};

struct FriendInfo {
    std::string userId;
    bool isOnline = false;
    bool isInRoom = false;
    std::string room;
};

// A member of the current room (or the local player outside a room). Records keep their
// identity while the member stays, so the game may compare them by address.
class NetPlayer {
public:
    int actorNumber() const { return actorNumber_; }
    const std::string& nickName() const { return nickName_; }
    const std::string& userId() const { return userId_; }
    bool isLocal() const { return isLocal_; }
    bool isInactive() const { return isInactive_; }
    bool isMasterClient() const;
    const PropertyTable& customProperties() const { return props_; }
    // Merges into this player's properties (an empty value removes the key) and tells the room.
    bool SetCustomProperties(const PropertyTable& changes);

    // Filled by the service.
    NetPlayer(NetworkService* owner, int actor, bool local) : owner_(owner), actorNumber_(actor), isLocal_(local) {}

private:
    NetworkService* owner_;
    int actorNumber_;
    bool isLocal_;
    bool isInactive_ = false;
    std::string nickName_;
    std::string userId_;
    PropertyTable props_;
    friend class NetworkService;
};
using PlayerRef = std::shared_ptr<NetPlayer>;

// The room this client is in.
class NetRoom {
public:
    const std::string& name() const { return name_; }
    int playerCount() const { return (int)players_.size(); }
    int maxPlayers() const { return maxPlayers_; }
    bool isOpen() const { return isOpen_; }
    bool isVisible() const { return isVisible_; }
    bool isOffline() const { return offline_; }
    const PropertyTable& customProperties() const { return props_; }
    const std::vector<std::string>& propertiesListedInLobby() const { return lobbyProps_; }
    int masterClientId() const { return masterClientId_; }
    // Members in the order they joined.
    const std::vector<PlayerRef>& players() const { return players_; }
    PlayerRef GetPlayer(int actorNumber) const;

    void SetIsOpen(bool open);
    void SetIsVisible(bool visible);
    bool SetCustomProperties(const PropertyTable& changes);

    NetRoom(NetworkService* owner) : owner_(owner) {}

private:
    NetworkService* owner_;
    std::string name_;
    int maxPlayers_ = 0;
    bool isOpen_ = true;
    bool isVisible_ = true;
    bool offline_ = false;
    PropertyTable props_;
    std::vector<std::string> lobbyProps_;
    int masterClientId_ = 0;
    std::vector<PlayerRef> players_;
    friend class NetworkService;
};

// Connection settings of the app (server, identities, region).
struct NetSettings {
    std::string appIdRealtime = "patroli";
    std::string appIdChat = "patroli-chat";
    std::string appVersion;          // appended to the game version given at connect
    std::string server;              // "host:port"; empty: the embedded service on loopback
    std::string fixedRegion;         // empty: the best region
};

}  // namespace platform
