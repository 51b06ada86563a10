#pragma once
#include "platform/net/NetTransport.h"
#include <vector>

namespace platform {

class Engine;

// Offline mode as a transport: a master server with one room of this client's own and no
// wire. Every request is answered inside the call (answersAtOnce), and NetworkService handles
// the answer before the request returns, whether or not the message queue runs, so offline
// reports stay synchronous.
class OfflineTransport : public NetTransport {
public:
    explicit OfflineTransport(Engine& engine) : engine_(&engine) {}

    bool Connect(const NetSettings& settings, const std::string& gameVersion, const AuthenticationValues& auth,
                 const std::string& nickName) override;
    void Disconnect() override;
    bool JoinLobby(const TypedLobby& lobby) override;
    bool LeaveLobby() override;
    bool CreateRoom(const std::string& name, const RoomOptions& options, const TypedLobby& lobby,
                    const std::vector<std::string>& expectedUsers) override;
    bool JoinRoom(const std::string& name, const std::vector<std::string>& expectedUsers) override;
    bool JoinRandomRoom(const PropertyTable& expectedProperties, int expectedMaxPlayers, const TypedLobby& lobby) override;
    bool JoinOrCreateRoom(const std::string& name, const RoomOptions& options, const TypedLobby& lobby,
                          const std::vector<std::string>& expectedUsers) override;
    bool LeaveRoom(bool becomeInactive) override;
    bool SetRoomProperties(const PropertyTable& changes) override;
    bool SetRoomFlags(bool, bool) override { return true; }
    bool SetPlayerProperties(int actorNumber, const PropertyTable& changes) override;
    bool SetNickName(const std::string& nickName) override;
    bool SetMasterClient(int actorNumber) override;
    bool FindFriends(const std::vector<std::string>& userIds) override;
    // Nobody else is in an offline room: what would go to the others goes nowhere.
    bool SendRpc(int, const std::string&, RpcTarget, const std::vector<NetValue>&) override { return true; }
    bool SendStream(int, const std::vector<NetValue>&) override { return true; }
    bool SendInstantiate(const InstantiateMessage&) override { return true; }
    bool SendDestroy(int) override { return true; }
    bool SendLoadLevel(const std::string&) override { return true; }

    void Flush() override {}
    void Poll(std::vector<NetEvent>& out) override;
    int RoundTripMs() const override { return 0; }
    std::string Region() const override { return ""; }
    bool answersAtOnce() const override { return true; }

private:
    void Answer(NetEvent ev) { answers_.push_back(std::move(ev)); }
    void Warn(const std::string& text) const;

    Engine* engine_;
    std::string nickName_;
    std::string userId_;
    std::vector<NetEvent> answers_;
};

}  // namespace platform
