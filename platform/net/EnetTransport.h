#pragma once
// The online transport: NetTransport over ENet to a patroli-server (or the game's embedded
// service on loopback), in the wire format of platform/net/Wire.h.
//
// Requests and events go reliable and in order on one channel; state streams are kept per view
// (the latest values of each) and sent batched, unreliable and sequenced, at each Flush (the
// service's send rate). Server messages are decoded strictly; one that fails is dropped with a
// log line. The server's refusals (rate limits, requests it does not allow) are logged as
// warnings.
//
// A server of several nodes answers a join whose room lives on another node with that node's
// address. The transport then moves by itself: it leaves this node, says Hello to the other,
// enters the lobby again if it was in one and makes the join there by the room's name. The
// game sees only the join's own answer. A node that cannot be reached fails the join, and the
// connection goes back to the node it came from so the game stays online.
#include "platform/net/EnetLink.h"
#include "platform/net/NetTransport.h"
#include "platform/net/Wire.h"
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform {

class EnetTransport : public NetTransport {
public:
    enum class Level { Info, Warning, Error };
    using LogFn = std::function<void(Level, const std::string&)>;

    explicit EnetTransport(LogFn log = {});
    ~EnetTransport() override;

    // Connects to settings.server ("host:port"; empty: 127.0.0.1:5055). The game version the
    // server sees is gameVersion, then "_" and settings.appVersion when that is set.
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
    bool SetRoomFlags(bool isOpen, bool isVisible) override;
    bool SetPlayerProperties(int actorNumber, const PropertyTable& changes) override;
    bool SetNickName(const std::string& nickName) override;
    bool SetMasterClient(int actorNumber) override;
    bool FindFriends(const std::vector<std::string>& userIds) override;
    bool SendRpc(int viewID, const std::string& method, RpcTarget target, const std::vector<NetValue>& args) override;
    bool SendStream(int viewID, const std::vector<NetValue>& values) override;
    bool SendInstantiate(const InstantiateMessage& message) override;
    bool SendDestroy(int viewID) override;
    bool SendLoadLevel(const std::string& sceneName) override;
    void Flush() override;
    void Poll(std::vector<NetEvent>& out) override;
    int RoundTripMs() const override;
    std::string Region() const override { return welcomed_ ? region_ : ""; }

    // Welcomed by the server (ConnectedToMaster reported).
    bool ready() const { return welcomed_; }
    const std::string& endpoint() const { return link_.endpoint(); }
    // The room's flags as the server last reported them.
    bool roomOpen() const { return roomOpen_; }
    bool roomVisible() const { return roomVisible_; }
    // A packet as it is, for tests of the server's input checks.
    bool SendRawForTest(const std::string& bytes, uint8_t channel = 0, bool reliable = true) {
        return link_.Send(bytes, channel, reliable);
    }
    // Vanishes without a goodbye (the server finds out by its timeout).
    void AbandonForTest() {
        link_.Abandon();
        welcomed_ = false;
    }
    // How many server messages were dropped as malformed.
    long droppedMessages() const { return dropped_; }

    int connectTimeoutMs = 5000;
    // Moves one join may make before it fails (a loop between nodes ends here).
    static constexpr int kMaxRedirects = 2;
    // A node address named by the server: "host:port", a bounded host of letters, digits, dots
    // and dashes, a port of 1 to 65535.
    static bool ValidNodeAddress(const std::string& address);
    // The connection is moving between nodes for a join.
    bool moving() const { return move_ != Move::None; }

private:
    // The join waiting for its answer, kept so it can be made again on another node.
    struct PendingJoin {
        wire::Msg op = wire::Msg::Hello;  // Hello: none
        std::string name;
        RoomOptions options;
        TypedLobby lobby;
        std::vector<std::string> expectedUsers;
    };
    enum class Move { None, ToRoomNode, BackHome };
    void Redirected(const wire::Redirect& m, std::vector<NetEvent>& out);
    void Welcomed(std::vector<NetEvent>& out);
    void FailJoin(short code, const std::string& message, std::vector<NetEvent>& out);
    void GoBack(short code, const std::string& message, std::vector<NetEvent>& out);
    bool OpenLink(const std::string& endpoint, std::string* error);
    void JoinAnswered() {
        join_ = {};
        hops_ = 0;
        move_ = Move::None;
    }

    template <class T>
    bool Request(const T& msg);
    void Handle(const std::string& data, std::vector<NetEvent>& out);
    void Log(Level l, const std::string& s) const;
    void Closed(const EnetLink::Event& e, std::vector<NetEvent>& out);

    LogFn log_;
    EnetLink link_;
    bool welcomed_ = false;
    bool closingByClient_ = false;
    std::string region_;
    // Hello, sent when ENet connects.
    std::string helloBytes_;
    std::deque<NetEvent> pending_;  // events made outside Poll (our own Disconnect)
    std::map<int, std::vector<NetValue>> streams_;  // latest values per view since the last Flush
    std::vector<RoomInfo> roomListParts_;
    bool joining_ = false;
    RoomSnapshot joiningRoom_;
    bool roomOpen_ = true, roomVisible_ = true;
    long dropped_ = 0;

    PendingJoin join_;
    Move move_ = Move::None;
    int hops_ = 0;
    std::string homeEndpoint_;   // the node a move started from
    NetEvent failure_;           // BackHome: reported once the home node has welcomed us again
    bool inLobby_ = false;
    bool lobbyOnMove_ = false;   // in the lobby when the move began: enter it on each node
    TypedLobby lobby_;
    int quietLobbyJoins_ = 0;    // lobby entries of a move, not reported
    unsigned linkGeneration_ = 0;
};

}  // namespace platform
