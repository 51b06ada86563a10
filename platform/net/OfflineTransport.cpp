/*
 * Plays the server's part locally: a request builds the event or events that a server would send
 * and queues them through Answer, and Poll hands the queue over in order. The nickname and user id
 * kept by Connect fill in the single member of a room created later, so Connect has to come first.
 * Requests with nobody to serve them either queue a failure event or return false with nothing
 * queued.
 */
#include "platform/net/OfflineTransport.h"
#include "platform/core/Engine.h"
#include <cstdio>

namespace platform {

namespace {
NetEvent Event(NetEvent::Type type) {
    NetEvent ev;
    ev.type = type;
    return ev;
}
}  // namespace

void OfflineTransport::Warn(const std::string& text) const {
    engine_->Log(LogLevel::Warning, text);
}

void OfflineTransport::Poll(std::vector<NetEvent>& out) {
    // Appends behind whatever out already holds, oldest answer first. The moved-from events still
    // occupy the queue, so without the clear the next Poll would deliver them again.
    for (auto& ev : answers_) out.push_back(std::move(ev));
    answers_.clear();
}

bool OfflineTransport::Connect(const NetSettings&, const std::string&, const AuthenticationValues& auth,
                               const std::string& nickName) {
    nickName_ = nickName;
    userId_ = auth.userId;
    Answer(Event(NetEvent::Type::ConnectedToMaster));
    return true;
}

void OfflineTransport::Disconnect() {
    NetEvent ev = Event(NetEvent::Type::Disconnected);
    ev.cause = DisconnectCause::DisconnectByClientLogic;
    Answer(std::move(ev));
}

bool OfflineTransport::JoinLobby(const TypedLobby&) {
    Warn("JoinLobby not sent: there is no lobby in offline mode");
    return false;
}

bool OfflineTransport::LeaveLobby() { return false; }

bool OfflineTransport::CreateRoom(const std::string& name, const RoomOptions& options, const TypedLobby&,
                                  const std::vector<std::string>&) {
    NetEvent joined = Event(NetEvent::Type::JoinedRoom);
    RoomSnapshot& room = joined.room;
    room.name = name;
    // An unnamed room gets the low 32 bits of a random number as eight hex digits: 0x1a2b gives
    // "Room00001a2b".
    if (room.name.empty()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "Room%08llx", (unsigned long long)(engine_->rng()() & 0xffffffffull));
        room.name = buf;
    }
    room.maxPlayers = options.maxPlayers;
    room.isOpen = options.isOpen;
    room.isVisible = options.isVisible;
    // An entry holding monostate is left out, so the new room has no key for it.
    for (auto& [k, v] : options.customRoomProperties)
        if (!std::holds_alternative<std::monostate>(v)) room.customProperties[k] = v;
    room.propertiesListedInLobby = options.customRoomPropertiesForLobby;
    // Master, local actor and the one member below must share the same number, or this client
    // would not count as master of its own room.
    room.masterClientId = 1;
    room.localActorNumber = 1;
    room.members.push_back({1, nickName_, userId_, false, {}});
    // CreatedRoom is queued ahead of JoinedRoom, so creation is reported first. The room reference
    // points into joined and must not be used after the move.
    Answer(Event(NetEvent::Type::CreatedRoom));
    Answer(std::move(joined));
    return true;
}

bool OfflineTransport::JoinRoom(const std::string& name, const std::vector<std::string>&) {
    // No other room exists without a server.
    NetEvent ev = Event(NetEvent::Type::JoinRoomFailed);
    ev.code = NetError::GameDoesNotExist;
    ev.message = "Game does not exist: offline mode has no room '" + name + "'";
    Answer(std::move(ev));
    // True means the request was taken; the failure itself travels in the queued event.
    return true;
}

bool OfflineTransport::JoinRandomRoom(const PropertyTable&, int, const TypedLobby&) {
    NetEvent ev = Event(NetEvent::Type::JoinRandomFailed);
    ev.code = NetError::NoRandomMatchFound;
    ev.message = "No match found: offline mode has no open rooms";
    Answer(std::move(ev));
    return true;
}

bool OfflineTransport::JoinOrCreateRoom(const std::string& name, const RoomOptions& options, const TypedLobby& lobby,
                                        const std::vector<std::string>& expectedUsers) {
    // No room can already exist here, so the join half never applies and this is plain creation.
    return CreateRoom(name, options, lobby, expectedUsers);
}

bool OfflineTransport::LeaveRoom(bool) {
    Answer(Event(NetEvent::Type::LeftRoom));
    return true;
}

bool OfflineTransport::SetRoomProperties(const PropertyTable& changes) {
    NetEvent ev = Event(NetEvent::Type::RoomProperties);
    // The changes go back as given, monostate entries included; this class keeps no copy of the
    // room's properties.
    ev.properties = changes;
    Answer(std::move(ev));
    return true;
}

bool OfflineTransport::SetPlayerProperties(int actorNumber, const PropertyTable& changes) {
    NetEvent ev = Event(NetEvent::Type::PlayerProperties);
    ev.actorNumber = actorNumber;
    ev.properties = changes;
    Answer(std::move(ev));
    return true;
}

bool OfflineTransport::SetNickName(const std::string& nickName) {
    nickName_ = nickName;
    return true;
}

bool OfflineTransport::SetMasterClient(int actorNumber) {
    NetEvent ev = Event(NetEvent::Type::MasterClientSwitched);
    ev.actorNumber = actorNumber;
    Answer(std::move(ev));
    return true;
}

bool OfflineTransport::FindFriends(const std::vector<std::string>&) {
    Warn("FindFriends not sent: there are no friends to find in offline mode");
    return false;
}

}  // namespace platform
