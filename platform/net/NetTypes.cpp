/*
 * Implements the value look-ups, log text and room and player calls declared in the header. The
 * look-ups and text functions are stateless and depend on their arguments alone. The player and
 * room methods change no fields themselves: they read the record, or pass a request to the owning
 * NetworkService, which is a friend of both classes and can write their private state.
 */
#include "platform/net/NetTypes.h"
#include "platform/net/NetworkService.h"

namespace platform {

int GetInt(const PropertyTable& t, const std::string& key, int def) {
    auto it = t.find(key);
    if (it == t.end()) return def;
    // The type match is exact, with no conversion: a key holding float 3.0 or bool true yields
    // `def`, not 3 or 1.
    if (auto p = std::get_if<int32_t>(&it->second)) return *p;
    return def;
}

std::string GetString(const PropertyTable& t, const std::string& key, const std::string& def) {
    auto it = t.find(key);
    if (it == t.end()) return def;
    if (auto p = std::get_if<std::string>(&it->second)) return *p;
    return def;
}

// Looks at the key alone, so it is true even where GetInt or GetString would fall back to the
// default because the type differs.
bool HasKey(const PropertyTable& t, const std::string& key) { return t.count(key) > 0; }

// The visitor picks the overload by the type held, so a type added to NetValue needs its own
// overload here. Floats print with six decimals, 1.5 as "float 1.500000", and quotes inside a
// string are not escaped.
std::string Describe(const NetValue& v) {
    struct V {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(bool b) const { return b ? "bool true" : "bool false"; }
        std::string operator()(int32_t i) const { return "int " + std::to_string(i); }
        std::string operator()(float f) const { return "float " + std::to_string(f); }
        std::string operator()(const std::string& s) const { return "string \"" + s + "\""; }
        std::string operator()(Vec3 p) const { return "vector " + ToString(p); }
        std::string operator()(Quat q) const { return "quaternion " + ToString(q); }
    };
    return std::visit(V{}, v);
}

const char* ToString(ClientState s) {
    switch (s) {
        case ClientState::Disconnected: return "Disconnected";
        case ClientState::ConnectingToMaster: return "ConnectingToMaster";
        case ClientState::ConnectedToMaster: return "ConnectedToMaster";
        case ClientState::JoiningLobby: return "JoiningLobby";
        case ClientState::JoinedLobby: return "JoinedLobby";
        case ClientState::Joining: return "Joining";
        case ClientState::Joined: return "Joined";
        case ClientState::Leaving: return "Leaving";
        case ClientState::Disconnecting: return "Disconnecting";
    }
    // Reached just for a value outside the enumerators, such as a bad cast. With no default case
    // above, compilers can warn when a new state lacks a name.
    return "?";
}

const char* ToString(DisconnectCause c) {
    switch (c) {
        case DisconnectCause::None: return "None";
        case DisconnectCause::DisconnectByClientLogic: return "DisconnectByClientLogic";
        case DisconnectCause::DisconnectByServerLogic: return "DisconnectByServerLogic";
        case DisconnectCause::ExceptionOnConnect: return "ExceptionOnConnect";
        case DisconnectCause::Exception: return "Exception";
        case DisconnectCause::ServerTimeout: return "ServerTimeout";
        case DisconnectCause::ClientTimeout: return "ClientTimeout";
        case DisconnectCause::InvalidAuthentication: return "InvalidAuthentication";
        case DisconnectCause::MaxPlayersReached: return "MaxPlayersReached";
    }
    return "?";
}

const char* ToString(RpcTarget t) {
    switch (t) {
        case RpcTarget::All: return "All";
        case RpcTarget::Others: return "Others";
        case RpcTarget::MasterClient: return "MasterClient";
        case RpcTarget::AllBuffered: return "AllBuffered";
        case RpcTarget::OthersBuffered: return "OthersBuffered";
        case RpcTarget::AllViaServer: return "AllViaServer";
        case RpcTarget::AllBufferedViaServer: return "AllBufferedViaServer";
    }
    return "?";
}

// Worked out from the room on each call, so no flag on the player needs updating when the master
// changes. Without an owner or a current room it is false.
bool NetPlayer::isMasterClient() const {
    auto* room = owner_ ? owner_->currentRoom() : nullptr;
    return room && room->masterClientId() == actorNumber_;
}

// False without an owner; otherwise the service's answer.
bool NetPlayer::SetCustomProperties(const PropertyTable& changes) {
    return owner_ && owner_->SetPlayerProperties(*this, changes);
}

// Null when no member has that number. The result shares ownership, so the record outlives its
// removal from the list while the caller holds it.
PlayerRef NetRoom::GetPlayer(int actorNumber) const {
    for (auto& p : players_)
        if (p->actorNumber() == actorNumber) return p;
    return nullptr;
}

// SetRoomFlags takes both flags, so the one not being changed goes along with its present value:
// closing a visible room passes (false, true). Unlike NetPlayer, the room does not check `owner_`,
// which must not be null.
void NetRoom::SetIsOpen(bool open) { owner_->SetRoomFlags(open, isVisible_); }
void NetRoom::SetIsVisible(bool visible) { owner_->SetRoomFlags(isOpen_, visible); }
bool NetRoom::SetCustomProperties(const PropertyTable& changes) { return owner_->SetRoomProperties(changes); }

}  // namespace platform
