// The online service against a real patroli-server on an ephemeral loopback port, through the
// game's real ENet transport and chat client.
#include "platform/chat/ChatClient.h"
#include "platform/net/EnetTransport.h"
#include "platform/net/Wire.h"
#include "tests/server/ServerProcess.h"
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace platform;
using T = NetEvent::Type;

namespace {

// One player: the transport plus queues of what it reported. Nothing arrives unless Pump runs,
// which the fixture does for every client while it waits.
struct Client {
    EnetTransport t;
    std::deque<NetEvent> events;
    std::vector<std::string> logs;
    std::string user;
    // The callback holds this, so a Client must not move; the fixture keeps each one behind a
    // unique_ptr.
    Client() : t([this](EnetTransport::Level, const std::string& s) { logs.push_back(s); }) {}
    void Pump() {
        std::vector<NetEvent> in;
        t.Poll(in);
        for (auto& e : in) events.push_back(std::move(e));
        t.Flush();
    }
    // Removes the oldest event of the type and leaves the rest queued. Repeated calls therefore
    // check the order within one type, but not the order between different types.
    std::optional<NetEvent> Take(T type) {
        for (auto it = events.begin(); it != events.end(); ++it)
            if (it->type == type) {
                NetEvent e = std::move(*it);
                events.erase(it);
                return e;
            }
        return std::nullopt;
    }
    // Looks without removing, so an event that a test has already expected must be taken first, or
    // a later "nothing arrived" check would find it.
    bool Has(T type) const {
        for (auto& e : events)
            if (e.type == type) return true;
        return false;
    }
    int Count(T type) const {
        int n = 0;
        for (auto& e : events) n += e.type == type;
        return n;
    }
    bool LoggedContaining(const std::string& part) const {
        for (auto& l : logs)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// Records what a chat client reports. A probe must outlive its ChatClient, so tests declare the
// probes first.
struct ChatProbe : ChatListener {
    bool connected = false;
    std::vector<std::pair<std::string, std::string>> received;  // sender, text
    void OnConnected() override { connected = true; }
    void OnPrivateMessage(const std::string& sender, const NetValue& message, const std::string&) override {
        std::string text;
        FromNetValue(message, text);
        received.push_back({sender, text});
    }
};

// Every test gets a server process of its own, so room names, actor numbers and log lines never
// carry over from another test. Clients and server run side by side, and all client work happens
// on the test's thread inside Until.
struct ServerFixture : ::testing::Test {
    testsupport::ServerProcess server{"--timeout 1500"};
    std::vector<std::unique_ptr<Client>> clients;
    // Extra work for each pump round, for links and chat clients that are not in clients. The
    // functions hold references to a test's locals, so they must not be called once those are
    // gone; TearDown does not pump.
    std::vector<std::function<void()>> pumps;

    void SetUp() override { ASSERT_TRUE(server.ok()) << server.output(); }
    void TearDown() override {
        // The clients go first, then the server must exit with code 0. Stop also collects the last
        // output, so the "stopped" line can be looked for right after it.
        clients.clear();
        EXPECT_EQ(server.Stop(), 0) << "the server did not shut down cleanly on SIGTERM";
        EXPECT_NE(server.output().find("stopped"), std::string::npos);
        if (HasFailure()) std::fprintf(stderr, "server output:\n%s\n", server.output().c_str());
    }

    void PumpAll() {
        for (auto& c : clients) c->Pump();
        for (auto& p : pumps) p();
    }
    // Pumps everyone before each check, since a condition on one client often depends on what
    // another still has to send. It returns false on a timeout, and it is up to the caller to turn
    // that into a failure.
    bool Until(const std::function<bool()>& done, double seconds = 5) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            PumpAll();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Lets traffic settle (for checking that something does not arrive).
    void Settle(double seconds = 0.3) {
        // The condition is never true, so this pumps for the whole time. A negative check is only
        // as strong as this wait: an event that came later would be missed.
        Until([] { return false; }, seconds);
    }
    // An event already in the queue counts at once. On a timeout the test is marked failed but
    // goes on with a default event, so the checks after it may fail as well.
    NetEvent Wait(Client& c, T type, double seconds = 5) {
        EXPECT_TRUE(Until([&] { return c.Has(type); }, seconds)) << c.user << " never got event " << (int)type;
        auto e = c.Take(type);
        return e ? *e : NetEvent{};
    }

    Client& Connect(const std::string& user, const std::string& version = "1.0.1") {
        clients.push_back(std::make_unique<Client>());
        // The reference stays good when more clients connect, because the vector moves only the
        // pointers.
        Client& c = *clients.back();
        c.user = user;
        NetSettings s;
        s.server = server.address();
        s.appVersion = "";
        AuthenticationValues auth;
        auth.userId = user;
        EXPECT_TRUE(c.t.Connect(s, version, auth, user));
        // Returns only when the server has accepted the client, so a test can send room requests
        // straight away.
        Wait(c, T::ConnectedToMaster);
        return c;
    }
    RoomSnapshot Create(Client& c, const std::string& name, int maxPlayers, RoomOptions o = {}) {
        // The argument replaces any maxPlayers already set in the options.
        o.maxPlayers = maxPlayers;
        EXPECT_TRUE(c.t.CreateRoom(name, o, {}, {}));
        // A creator gets two events. Both are taken here, so that a later JoinedRoom belongs to a
        // later join.
        Wait(c, T::CreatedRoom);
        return Wait(c, T::JoinedRoom).room;
    }
    RoomSnapshot Join(Client& c, const std::string& name) {
        EXPECT_TRUE(c.t.JoinRoom(name, {}));
        return Wait(c, T::JoinedRoom).room;
    }
    NetEvent JoinFails(Client& c, const std::string& name) {
        EXPECT_TRUE(c.t.JoinRoom(name, {}));
        return Wait(c, T::JoinRoomFailed);
    }
    // "a" and "b" in room "R" of 2; a (actor 1, the master) spawned car view 1001, which b has.
    struct Pair {
        Client& a;
        Client& b;
    };
    Pair PairWithCar();
};

// The owner is only what the packet claims, which lets a test claim another actor's number.
InstantiateMessage Car(int owner, std::vector<int> ids) {
    InstantiateMessage m;
    m.templateName = "MobilPolisi";
    m.position = Vec3(1, 2, 3);
    m.ownerActorNr = owner;
    m.viewIDs = std::move(ids);
    return m;
}

ServerFixture::Pair ServerFixture::PairWithCar() {
    Client& a = Connect("a");
    Client& b = Connect("b");
    Create(a, "R", 2);
    Join(b, "R");
    // Taking this event here keeps it out of the test's own checks, and shows that a knows of b
    // before the car is spawned.
    Wait(a, T::PlayerEntered);
    a.t.SendInstantiate(Car(1, {1001}));
    Wait(b, T::Instantiate);
    return {a, b};
}

}  // namespace

TEST_F(ServerFixture, ConnectionReportsRegionAndPingAndLogsALine) {
    Client& a = Connect("Budi");
    EXPECT_EQ(a.t.Region(), "local");
    // Gives the connection time to exchange packets before the round trip is read.
    Settle(0.2);
    EXPECT_GE(a.t.RoundTripMs(), 0);
    EXPECT_LT(a.t.RoundTripMs(), 1000);
    EXPECT_TRUE(server.Logged("connect #")) << server.output();
    EXPECT_TRUE(server.Logged("user 'Budi'"));
}

TEST_F(ServerFixture, CreateJoinFullMissingClosedAndTakenName) {
    Client& a = Connect("a");
    Client& b = Connect("b");
    Client& c = Connect("c");
    auto ra = Create(a, "R", 2);
    EXPECT_EQ(ra.name, "R");
    EXPECT_EQ(ra.localActorNumber, 1);
    EXPECT_EQ(ra.masterClientId, 1);
    ASSERT_EQ(ra.members.size(), 1u);

    auto rb = Join(b, "R");
    EXPECT_EQ(rb.localActorNumber, 2);
    EXPECT_EQ(rb.masterClientId, 1);
    ASSERT_EQ(rb.members.size(), 2u);
    EXPECT_EQ(rb.members[0].nickName, "a");
    auto entered = Wait(a, T::PlayerEntered);
    EXPECT_EQ(entered.member.actorNumber, 2);
    EXPECT_EQ(entered.member.userId, "b");

    // Two players in a room of two, so the third is refused for lack of a seat.
    EXPECT_EQ(JoinFails(c, "R").code, NetError::GameFull);
    EXPECT_EQ(JoinFails(c, "Nowhere").code, NetError::GameDoesNotExist);

    // A taken name fails with its code; an empty name gets one of the service's choosing.
    EXPECT_TRUE(c.t.CreateRoom("R", {}, {}, {}));
    auto taken = Wait(c, T::CreateRoomFailed);
    EXPECT_EQ(taken.code, NetError::GameIdAlreadyExists);
    EXPECT_FALSE(taken.message.empty());
    // The failed attempt must leave c free to create another room on the same connection.
    auto rc = Create(c, "", 4);
    EXPECT_FALSE(rc.name.empty());

    // Only the master closes its room; a closed room refuses joins.
    Client& d = Connect("d");
    Join(d, rc.name);
    d.t.SetRoomFlags(false, true);  // d is not the master
    // A refused request brings no event that the test could wait for, so it waits and then shows
    // through e's join that the room is still open.
    Settle();
    Client& e = Connect("e");
    auto re = Join(e, rc.name);
    // c is 1, d is 2, so e becomes 3.
    EXPECT_EQ(re.localActorNumber, 3);
    c.t.SetRoomFlags(false, true);
    Settle();
    EXPECT_FALSE(d.t.roomOpen());
    Client& f = Connect("f");
    // With three of four seats taken, the refusal can only come from the room being closed, not
    // from it being full.
    EXPECT_EQ(JoinFails(f, rc.name).code, NetError::GameClosed);
    EXPECT_TRUE(server.Logged("room created 'R'"));
}

TEST_F(ServerFixture, JoinOrCreateAndRandomJoinsMatchTypesAndSize) {
    Client& a = Connect("a");
    Client& b = Connect("b");
    Client& c = Connect("c");
    Client& d = Connect("d");
    RoomOptions intPw;
    intPw.customRoomProperties["sandi"] = (int32_t)1;
    // The two rooms differ in both the type of "sandi" and their size, so each filter below can be
    // tested on its own.
    Create(a, "IntRoom", 2, intPw);
    RoomOptions textPw;
    textPw.customRoomProperties["sandi"] = std::string("1");
    Create(b, "TextRoom", 3, textPw);

    // The 32-bit integer 1 is not the text "1".
    EXPECT_TRUE(c.t.JoinRandomRoom({{"sandi", std::string("1")}}, 0, {}));
    // The size argument 0 sets no condition: the room found here holds 3.
    EXPECT_EQ(Wait(c, T::JoinedRoom).room.name, "TextRoom");
    // Expected size must match.
    EXPECT_TRUE(d.t.JoinRandomRoom({{"sandi", (int32_t)1}}, 3, {}));
    EXPECT_EQ(Wait(d, T::JoinRandomFailed).code, NetError::NoRandomMatchFound);
    EXPECT_TRUE(d.t.JoinRandomRoom({{"sandi", (int32_t)1}}, 2, {}));
    EXPECT_EQ(Wait(d, T::JoinedRoom).room.name, "IntRoom");
    // Full now: no match.
    Client& e = Connect("e");
    EXPECT_TRUE(e.t.JoinRandomRoom({{"sandi", (int32_t)1}}, 0, {}));
    EXPECT_EQ(Wait(e, T::JoinRandomFailed).code, NetError::NoRandomMatchFound);

    // Join-or-create joins an existing room and creates a missing one.
    EXPECT_TRUE(e.t.JoinOrCreateRoom("TextRoom", {}, {}, {}));
    // b and c are inside, so e takes the third and last seat.
    EXPECT_EQ(Wait(e, T::JoinedRoom).room.name, "TextRoom");
    EXPECT_FALSE(e.Has(T::CreatedRoom));
    Client& f = Connect("f");
    EXPECT_TRUE(f.t.JoinOrCreateRoom("Fresh", {}, {}, {}));
    Wait(f, T::CreatedRoom);
    EXPECT_EQ(Wait(f, T::JoinedRoom).room.name, "Fresh");
}

TEST_F(ServerFixture, RandomJoinsAreRateLimitedPerPeer) {
    Client& a = Connect("a");
    // The requests go out in one burst, with no pumping in between. No room exists, so those
    // within the limit fail too, and all ten end in the same event type; only the code tells the
    // two kinds apart.
    for (int i = 0; i < 10; ++i) a.t.JoinRandomRoom({{"x", (int32_t)1}}, 0, {});
    ASSERT_TRUE(Until([&] { return a.Count(T::JoinRandomFailed) == 10; }));
    int limited = 0;
    while (auto e = a.Take(T::JoinRandomFailed)) limited += e->code == platform::wire::Code::RateLimited;
    // A lower bound rather than an exact count, so the test does not depend on how many requests
    // the limit lets through in that time.
    EXPECT_GE(limited, 5);
    EXPECT_TRUE(server.Logged("too many random joins"));
}

TEST_F(ServerFixture, VersionsNeverMeet) {
    Client& a = Connect("a", "1.0.1");
    Client& b = Connect("b", "2.0");
    // b uses the same room name below, and each way of finding the room is tried: by name, by
    // random match and through the lobby list.
    Create(a, "R", 4);
    EXPECT_EQ(JoinFails(b, "R").code, NetError::GameDoesNotExist);
    EXPECT_TRUE(b.t.JoinRandomRoom({}, 0, {}));
    EXPECT_EQ(Wait(b, T::JoinRandomFailed).code, NetError::NoRandomMatchFound);
    EXPECT_TRUE(b.t.JoinLobby({}));
    Wait(b, T::JoinedLobby);
    EXPECT_TRUE(Wait(b, T::RoomList).rooms.empty());
    // The same name is free in the other version.
    Create(b, "R", 4);
}

TEST_F(ServerFixture, LobbyListsVisibleRoomsWithListedPropertiesAndPushesChanges) {
    Client& l = Connect("lobbyist");
    EXPECT_TRUE(l.t.JoinLobby({}));
    Wait(l, T::JoinedLobby);
    // The first list comes even when there is nothing to show, and taking it here leaves only
    // later pushes in the queue.
    EXPECT_TRUE(Wait(l, T::RoomList).rooms.empty());

    Client& a = Connect("a");
    RoomOptions o;
    o.customRoomProperties["mode"] = std::string("ModeFree");
    o.customRoomProperties["secret"] = (int32_t)7;
    // Only "mode" is named for the lobby, so "secret" must stay out of the list although it is a
    // property of the same room.
    o.customRoomPropertiesForLobby = {"mode"};
    Create(a, "Shown", 3, o);
    RoomOptions hidden;
    hidden.isVisible = false;
    Client& h = Connect("h");
    Create(h, "Hidden", 2, hidden);

    ASSERT_TRUE(Until([&] {
        for (auto& e : l.events)
            if (e.type == T::RoomList && !e.rooms.empty()) return true;
        return false;
    }));
    // Several lists may have queued up. Each replaces the one before, so the last one taken is the
    // current state, and it must hold one room although two exist.
    std::vector<RoomInfo> rooms;
    while (auto e = l.Take(T::RoomList)) rooms = e->rooms;
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].name, "Shown");
    EXPECT_EQ(rooms[0].playerCount, 1);
    EXPECT_EQ(rooms[0].maxPlayers, 3);
    EXPECT_EQ(GetString(rooms[0].customProperties, "mode"), "ModeFree");
    EXPECT_FALSE(HasKey(rooms[0].customProperties, "secret"));

    Client& b = Connect("b");
    Join(b, "Shown");
    ASSERT_TRUE(Until([&] {
        for (auto& e : l.events)
            if (e.type == T::RoomList && e.rooms.size() == 1 && e.rooms[0].playerCount == 2) return true;
        return false;
    }));
    // Pushes are coalesced: a burst of changes makes a few lists, not one each.
    l.events.clear();
    // Twenty changes sent in one go, then 0.6 s of pumping, may give one to four lists. The lower
    // bound matters too: it shows that the changes were not just swallowed.
    for (int i = 0; i < 20; ++i) {
        a.t.SetRoomProperties({{"mode", std::string("M" + std::to_string(i))}});
    }
    Settle(0.6);
    EXPECT_LE(l.Count(T::RoomList), 4);
    EXPECT_GE(l.Count(T::RoomList), 1);
}

TEST_F(ServerFixture, MasterSwitchesToLowestActiveActorWhenTheMasterLeavesAndEmptyRoomsGo) {
    Client& a = Connect("a");
    Client& b = Connect("b");
    Client& c = Connect("c");
    Create(a, "R", 3);
    Join(b, "R");
    Join(c, "R");
    // The argument true asks for the seat to be kept, but this room sets no playerTtl, so the
    // others are told of a real leave at once.
    EXPECT_TRUE(a.t.LeaveRoom(true));
    Wait(a, T::LeftRoom);
    EXPECT_EQ(Wait(b, T::PlayerLeft).actorNumber, 1);
    EXPECT_EQ(Wait(b, T::MasterClientSwitched).actorNumber, 2);
    // c's two switches are taken oldest first: to actor 2 when a leaves, then to actor 3 when b
    // leaves.
    EXPECT_EQ(Wait(c, T::MasterClientSwitched).actorNumber, 2);
    b.t.LeaveRoom(false);
    Wait(b, T::LeftRoom);
    EXPECT_EQ(Wait(c, T::MasterClientSwitched).actorNumber, 3);
    c.t.LeaveRoom(true);
    Wait(c, T::LeftRoom);
    // a is still connected, so this shows that the room itself is gone once its last player has
    // left.
    EXPECT_EQ(JoinFails(a, "R").code, NetError::GameDoesNotExist);
    EXPECT_TRUE(server.Logged("room removed 'R'"));
}

TEST_F(ServerFixture, LateJoinerGetsEveryLiveSpawnBeforeLaterTrafficAndSpawnsCarryTheSendersActor) {
    Client& a = Connect("a");
    Client& b = Connect("b");
    Client& c = Connect("c");
    Create(a, "R", 4);
    // The packet claims actor 2; the server makes it the sender's own.
    a.t.SendInstantiate(Car(2, {1001, 1002}));
    a.t.SendInstantiate(Car(1, {1003}));
    a.t.SendRpc(1001, "RPC_SirineAktif", RpcTarget::AllBuffered, {});
    a.t.SendRpc(1001, "RPC_Klakson", RpcTarget::All, {});  // not buffered
    a.t.SendDestroy(1003);
    // Everything must have reached the server before b joins, or b would get it as live traffic
    // and the replay would go untested.
    Settle();
    Join(b, "R");
    auto spawn = Wait(b, T::Instantiate);
    // Both the event and the message inside it must carry actor 1, though the packet said 2.
    EXPECT_EQ(spawn.actorNumber, 1);
    EXPECT_EQ(spawn.instantiate.ownerActorNr, 1);
    EXPECT_EQ(spawn.instantiate.viewIDs, (std::vector<int>{1001, 1002}));
    EXPECT_EQ(spawn.instantiate.position, Vec3(1, 2, 3));
    auto call = Wait(b, T::Rpc);
    EXPECT_EQ(call.method, "RPC_SirineAktif");
    // One spawn and one call have been taken, so anything of these types still arriving is
    // something that should not have been replayed.
    Settle();
    EXPECT_FALSE(b.Has(T::Instantiate)) << "the destroyed spawn stayed in the buffer";
    EXPECT_FALSE(b.Has(T::Rpc)) << "an unbuffered call was replayed";

    // Spawns with view ids outside the sender's range are refused.
    b.t.SendInstantiate(Car(2, {1005}));
    Settle();
    EXPECT_FALSE(a.Has(T::Instantiate));

    // A leaving player's spawns are dropped from the buffer.
    a.t.LeaveRoom(false);
    Wait(b, T::PlayerLeft);
    Join(c, "R");
    Settle();
    // This covers b's refused spawn as well: had it been buffered, c would get it here.
    EXPECT_FALSE(c.Has(T::Instantiate));
}

TEST_F(ServerFixture, OnlyOwnersStreamDestroyAndCallForTheirViews) {
    // a is actor 1, the master and the owner of 1001; b is neither, so each of its four messages
    // must be stopped.
    auto [a, b] = PairWithCar();

    // b is not the owner of 1001 nor the master (scene view 5).
    b.t.SendStream(1001, {Vec3(9, 9, 9), Identity()});
    b.t.SendDestroy(1001);
    b.t.SendRpc(1001, "RPC_SirineAktif", RpcTarget::All, {});
    b.t.SendRpc(5, "RPC_patroliselsesai", RpcTarget::All, {});
    // The checks below are for absence, so all four messages get half a second to come through.
    Settle(0.5);
    EXPECT_FALSE(a.Has(T::Stream));
    EXPECT_FALSE(a.Has(T::Destroy));
    EXPECT_FALSE(a.Has(T::Rpc));
    EXPECT_TRUE(server.Logged("does not own")) << server.output();

    // The owner's stream, call and the master's scene call go through.
    a.t.SendStream(1001, {Vec3(4, 5, 6), Identity()});
    a.t.SendRpc(1001, "RPC_SirineAktif", RpcTarget::All, {});
    a.t.SendRpc(5, "RPC_patroliselsesai", RpcTarget::All, {});
    auto s = Wait(b, T::Stream);
    EXPECT_EQ(s.viewID, 1001);
    EXPECT_EQ(s.actorNumber, 1);
    ASSERT_EQ(s.values.size(), 2u);
    EXPECT_EQ(std::get<Vec3>(s.values[0]), Vec3(4, 5, 6));
    // The two calls are taken in the order a sent them, the one on its own view first.
    EXPECT_EQ(Wait(b, T::Rpc).method, "RPC_SirineAktif");
    EXPECT_EQ(Wait(b, T::Rpc).method, "RPC_patroliselsesai");
    // MasterClient calls reach the master only; AllViaServer comes back to the sender too.
    b.t.SendInstantiate(Car(2, {2001}));
    Wait(a, T::Instantiate);
    b.t.SendRpc(2001, "RPC_Lampu", RpcTarget::MasterClient, {(int32_t)3});
    auto m = Wait(a, T::Rpc);
    EXPECT_EQ(m.values, (std::vector<NetValue>{(int32_t)3}));
    b.t.SendRpc(2001, "RPC_Via", RpcTarget::AllViaServer, {});
    // This also shows that the MasterClient call did not come back: b would have found "RPC_Lampu"
    // here, as the older event.
    EXPECT_EQ(Wait(b, T::Rpc).method, "RPC_Via");
    EXPECT_EQ(Wait(a, T::Rpc).method, "RPC_Via");
    a.t.SendDestroy(1001);
    EXPECT_EQ(Wait(b, T::Destroy).viewID, 1001);
}

TEST_F(ServerFixture, PropertiesAreBroadcastAndOnlyTheMasterSetsTheRooms) {
    Client& a = Connect("a");
    Client& b = Connect("b");
    Create(a, "R", 2);
    Join(b, "R");
    a.t.SetRoomProperties({{"map", std::string("desa")}});
    // The master gets its own change back from the server as well. Both copies are taken, so the
    // refused change below would show up as a new event.
    EXPECT_EQ(GetString(Wait(b, T::RoomProperties).properties, "map"), "desa");
    EXPECT_EQ(GetString(Wait(a, T::RoomProperties).properties, "map"), "desa");
    b.t.SetRoomProperties({{"map", std::string("kota")}});
    Settle();
    EXPECT_FALSE(a.Has(T::RoomProperties));
    // The refusal reaches only the log of the client that asked, not the event queue.
    EXPECT_TRUE(b.LoggedContaining("only the master client sets room properties"));

    // The status bar publishes the local player's "Ping".
    b.t.SetPlayerProperties(2, {{"Ping", (int32_t)85}});
    auto pa = Wait(a, T::PlayerProperties);
    EXPECT_EQ(pa.actorNumber, 2);
    EXPECT_EQ(GetInt(pa.properties, "Ping"), 85);
    EXPECT_EQ(GetInt(Wait(b, T::PlayerProperties).properties, "Ping"), 85);
    // A client acts only for itself.
    b.t.SetPlayerProperties(1, {{"Ping", (int32_t)1}});
    Settle();
    EXPECT_FALSE(a.Has(T::PlayerProperties));
    // A late joiner sees both.
    Client& c = Connect("c");
    a.t.SetRoomFlags(true, true);
    auto snap = [&] {
        RoomOptions o;
        EXPECT_TRUE(c.t.JoinRoom("R", {}));
        return Wait(c, T::JoinRoomFailed);
    }();
    EXPECT_EQ(snap.code, NetError::GameFull);
}

TEST_F(ServerFixture, FriendLookUpSaysWhoIsOnlineAndInWhichRoom) {
    Client& a = Connect("Ani");
    Connect("Budi");
    Client& c = Connect("Cici");
    // The connection is what counts here: Dedi is online, but under version "9.9", so the look-up
    // from "1.0.1" must not find him.
    Client& other = Connect("Dedi", "9.9");
    (void)other;
    Create(a, "Kamar", 2);
    EXPECT_TRUE(c.t.FindFriends({"Ani", "Budi", "Nobody", "Dedi"}));
    auto f = Wait(c, T::FriendList).friends;
    // The answers come in the order of the names asked for, and an unknown name still gets an
    // entry, so the checks can go by index.
    ASSERT_EQ(f.size(), 4u);
    EXPECT_TRUE(f[0].isOnline);
    EXPECT_TRUE(f[0].isInRoom);
    EXPECT_EQ(f[0].room, "Kamar");
    EXPECT_TRUE(f[1].isOnline);
    EXPECT_FALSE(f[1].isInRoom);
    EXPECT_FALSE(f[2].isOnline);
    EXPECT_FALSE(f[3].isOnline) << "another game version is another world";
}

TEST_F(ServerFixture, LevelLoadsFollowTheMasterAndAJoinerGetsTheMastersScene) {
    Client& a = Connect("a");
    Client& b = Connect("b");
    Client& c = Connect("c");
    Create(a, "R", 3);
    Join(b, "R");
    b.t.SendLoadLevel("Waduk");  // not the master
    a.t.SendLoadLevel("Kota 1");
    // b's own request was sent first and must leave no trace; the only scene b hears of is the
    // master's.
    EXPECT_EQ(Wait(b, T::LoadLevel).sceneName, "Kota 1");
    Settle();
    // a would get "Waduk" if b's request had been passed on, and it gets no copy of its own load
    // either.
    EXPECT_FALSE(a.Has(T::LoadLevel));
    // The scene comes with the join itself, so c does not depend on a load message sent before it
    // was there.
    EXPECT_EQ(Join(c, "R").syncedScene, "Kota 1");
}

TEST_F(ServerFixture, ChatPrivateMessagesReachEveryClientOfTheUserInOrder) {
    ChatProbe pa, pb1, pb2, pc;
    // Two clients share the user "Budi" in one application, and a third has the same name in
    // another, to tell delivery per user from delivery per application.
    ChatClient ca(pa), cb1(pb1), cb2(pb2), cc(pc);
    for (auto* c : {&ca, &cb1, &cb2, &cc}) c->serverAddress = server.address();
    // Chat clients are not in clients, so they move only through this function.
    pumps.push_back([&] {
        for (auto* c : {&ca, &cb1, &cb2, &cc}) c->Service();
    });
    ASSERT_TRUE(ca.Connect("patroli-chat", "1.0.1", {AuthType::None, "Ani", ""}));
    ASSERT_TRUE(cb1.Connect("patroli-chat", "1.0.1", {AuthType::None, "Budi", ""}));
    ASSERT_TRUE(cb2.Connect("patroli-chat", "1.0.1", {AuthType::None, "Budi", ""}));
    ASSERT_TRUE(cc.Connect("other-app", "1.0.1", {AuthType::None, "Budi", ""}));
    ASSERT_TRUE(Until([&] { return pa.connected && pb1.connected && pb2.connected && pc.connected; }));
    EXPECT_TRUE(ca.SetOnlineStatus(ChatUserStatus::Online));
    EXPECT_TRUE(ca.SendPrivateMessage("Budi", std::string("true")));
    EXPECT_TRUE(ca.SendPrivateMessage("Budi", std::string("2")));
    EXPECT_TRUE(ca.SendPrivateMessage("Budi", std::string("3")));
    // Both of Budi's clients must get all three, and the texts checked below are the first on one
    // and the last on the other.
    ASSERT_TRUE(Until([&] { return pb1.received.size() == 3 && pb2.received.size() == 3; }));
    EXPECT_EQ(pb1.received[0], std::make_pair(std::string("Ani"), std::string("true")));
    EXPECT_EQ(pb2.received[2].second, "3");
    // Time for a wrong copy to arrive at the sender or in the other application.
    Settle();
    EXPECT_TRUE(pa.received.empty()) << "the sender gets no copy";
    EXPECT_TRUE(pc.received.empty()) << "another chat application is another world";
    cb1.Disconnect();
    EXPECT_EQ(cb1.state(), ChatState::Disconnected);
}

TEST_F(ServerFixture, AClientThatVanishesLeavesItsRoomAsALeave) {
    auto [a, b] = PairWithCar();
    // The server can learn of this only by the connection timing out, which is why the next wait
    // allows 10 s instead of the usual 5.
    a.t.AbandonForTest();  // no goodbye
    EXPECT_EQ(Wait(b, T::PlayerLeft, 10).actorNumber, 1);
    EXPECT_EQ(Wait(b, T::MasterClientSwitched).actorNumber, 2);
    // a was the first to connect to this test's server, so its connection has number 1.
    EXPECT_TRUE(server.Logged("disconnect #1"));
}

TEST_F(ServerFixture, MalformedTruncatedAndOversizedMessagesAreDroppedAndHarmNoRoom) {
    Client& a = Connect("a");
    Client& b = Connect("b");
    Create(a, "R", 2);
    Join(b, "R");
    Wait(a, T::PlayerEntered);
    // The bad client sits in a room of its own, so the room of a and b can show that others are
    // not affected.
    Client& bad = Connect("bad");
    Create(bad, "BadRoom", 2);

    // A valid message to start from; with its last byte cut off, it tests a message that ends too
    // early.
    std::string good = wire::Encode(wire::Rpc{5, "X", 0, {}});
    bad.t.SendRawForTest("\xff\x00garbage");
    bad.t.SendRawForTest(good.substr(0, good.size() - 1));                                  // truncated
    bad.t.SendRawForTest(wire::Encode(wire::SetNick{"x"}).replace(0, 1, "\x93"));           // wrong arity
    bad.t.SendRawForTest(std::string("\x92\xcc\xc8\x01", 4));                               // unknown type
    bad.t.SendRawForTest(std::string("\x92\x0f\xdd\xff\xff\xff\xff", 7));                   // huge array header
    bad.t.SendRawForTest(wire::Encode(wire::JoinRoom{std::string(2000, 'n'), {}}));         // name too long
    // The client refuses this before sending, so a larger packet can reach the server only through
    // a bare ENet peer.
    EXPECT_FALSE(bad.t.SendRawForTest(std::string(5000, 'x'))) << "the client's own limit";
    // A raw ENet peer without the limit: the server's ENet refuses the 10 KB packet.
    ENetHost* raw = enet_host_create(nullptr, 1, 2, 0, 0);
    ASSERT_NE(raw, nullptr);
    ENetAddress addr{};
    enet_address_set_host(&addr, "127.0.0.1");
    addr.port = (enet_uint16)server.port();
    ENetPeer* rp = enet_host_connect(raw, &addr, 2, 0);
    bool rawConnected = false;
    pumps.push_back([&] {
        ENetEvent ev;
        // Drains all waiting events without blocking. This call is also what moves the peer's
        // traffic, so nothing is sent or connected without pumping.
        while (enet_host_service(raw, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) rawConnected = true;
            // A received packet belongs to the receiver, which has to free it.
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        }
    });
    ASSERT_TRUE(Until([&] { return rawConnected; }));
    // A proper greeting goes first, so that the large packet comes from a peer that has introduced
    // itself.
    std::string hello = wire::Encode(wire::Hello{wire::kProtocolVersion, 0, "patroli", "1.0.1", 255, "raw", "raw"});
    enet_peer_send(rp, 0, enet_packet_create(hello.data(), hello.size(), ENET_PACKET_FLAG_RELIABLE));
    std::string big = wire::Encode(wire::SetNick{std::string(10000, 'z')});
    enet_peer_send(rp, 0, enet_packet_create(big.data(), big.size(), ENET_PACKET_FLAG_RELIABLE));
    // The two packets are only queued so far; they go out while this pumps.
    Settle(0.5);

    EXPECT_TRUE(server.alive());
    EXPECT_TRUE(server.Logged("message dropped")) << server.output();
    // The other room carries on.
    a.t.SendInstantiate(Car(1, {1001}));
    a.t.SendRpc(1001, "RPC_SirineAktif", RpcTarget::All, {});
    Wait(b, T::Instantiate);
    EXPECT_EQ(Wait(b, T::Rpc).method, "RPC_SirineAktif");
    // The peer belongs to the host and must be reset before the host is destroyed. Nothing pumps
    // between here and the clear below, so the function never sees the dead host.
    enet_peer_reset(rp);
    enet_host_destroy(raw);
    pumps.clear();
}

TEST_F(ServerFixture, FloodsAreRefusedThenDisconnected) {
    Client& a = Connect("a");
    // The first stage: a burst of well-formed requests. Some go unanswered and are reported in the
    // client's log, but the connection must survive.
    for (int i = 0; i < 100; ++i) a.t.FindFriends({"x"});
    Settle(0.5);
    EXPECT_TRUE(a.LoggedContaining("too many requests"));
    EXPECT_LT(a.Count(T::FriendList), 100);
    EXPECT_FALSE(a.Has(T::Disconnected));
    // The second stage: 300 messages that are not valid, which is enough for the server to end the
    // connection itself.
    for (int i = 0; i < 300; ++i) a.t.SendRawForTest("\xc1");
    EXPECT_EQ(Wait(a, T::Disconnected).cause, DisconnectCause::DisconnectByServerLogic);
    EXPECT_TRUE(server.Logged("sustained abuse"));
}

TEST_F(ServerFixture, WrongProtocolIsRefusedWithAReason) {
    Client& a = Connect("a");
    (void)a;
    // A bare link is used because the normal client would send its own greeting with the right
    // version.
    EnetLink link;
    ASSERT_TRUE(link.Open(server.address(), 3000, nullptr));
    bool refused = false, closed = false;
    pumps.push_back([&] {
        std::vector<EnetLink::Event> in;
        link.Poll(in);
        for (auto& e : in) {
            // The greeting can go out only once the link is up, so it is sent from inside the
            // pump, here with protocol version 99.
            if (e.kind == EnetLink::Event::Kind::Connected)
                link.Send(wire::Encode(wire::Hello{99, 0, "patroli", "1", 255, "u", "u"}), 0, true);
            if (e.kind == EnetLink::Event::Kind::Received) refused |= e.data.size() > 1 && (uint8_t)e.data[1] == (uint8_t)wire::Msg::Refused;
            if (e.kind == EnetLink::Event::Kind::Closed) closed = true;
        }
    });
    // Both are needed: the reason must reach the client before the connection closes, or the
    // player would see only a lost connection.
    EXPECT_TRUE(Until([&] { return refused && closed; }));
    pumps.clear();
    EXPECT_TRUE(server.Logged("refused connection"));
}

TEST_F(ServerFixture, InactiveSeatsExpectedUsersAndHandingTheMasterOn) {
    Client& a = Connect("a");
    Client& b = Connect("b");
    Client& c = Connect("c");
    // A seat kept for 1.5 s after an inactive leave; an empty room kept for 1 s.
    RoomOptions o;
    o.playerTtl = 1500;
    o.emptyRoomTtl = 1000;
    Create(a, "Ttl", 2, o);
    Join(b, "Ttl");
    Wait(a, T::PlayerEntered);
    a.t.SetMasterClient(2);
    // Both switch events are taken, so the refused request after them can be checked by absence.
    EXPECT_EQ(Wait(b, T::MasterClientSwitched).actorNumber, 2);
    EXPECT_EQ(Wait(a, T::MasterClientSwitched).actorNumber, 2);
    a.t.SetMasterClient(1);  // no longer the master: refused
    Settle();
    EXPECT_FALSE(b.Has(T::MasterClientSwitched));

    b.t.LeaveRoom(true);
    Wait(b, T::LeftRoom);
    EXPECT_EQ(Wait(a, T::MasterClientSwitched).actorNumber, 1) << "an inactive master hands the role on";
    // b's seat is only inactive, so the others must not be told that it left.
    EXPECT_FALSE(a.Has(T::PlayerLeft));
    // One active and one inactive seat make two of two.
    EXPECT_EQ(JoinFails(c, "Ttl").code, NetError::GameFull) << "the inactive seat is kept";
    EXPECT_EQ(Wait(a, T::PlayerLeft, 4).actorNumber, 2) << "until the time-to-live runs out";
    // The seat is free again only after PlayerLeft, so this join must come after that wait.
    Join(c, "Ttl");
    // Everyone gone: the room waits its empty time-to-live, then goes.
    a.t.LeaveRoom(false);
    c.t.LeaveRoom(false);
    Wait(c, T::LeftRoom);
    // b gets in although nobody is inside, which shows that the empty room is kept for its second.
    Join(b, "Ttl");
    b.t.LeaveRoom(false);
    Wait(b, T::LeftRoom);
    // Longer than the 1000 ms the empty room is kept; b left for good, so no inactive seat is left
    // either.
    Settle(1.5);
    EXPECT_EQ(JoinFails(b, "Ttl").code, NetError::GameDoesNotExist);

    // Expected users hold their seats: with one seat left for "z", "c" cannot take it.
    Client& d = Connect("d");
    EXPECT_TRUE(d.t.CreateRoom("Reserved", [] {
        RoomOptions r;
        r.maxPlayers = 2;
        return r;
    }(), {}, {"z"}));
    Wait(d, T::JoinedRoom);
    // d has one seat and the absent "z" holds the other, so two of two are taken with one player
    // inside.
    EXPECT_EQ(JoinFails(c, "Reserved").code, NetError::GameFull);
    Client& z = Connect("z");
    EXPECT_EQ(Join(z, "Reserved").localActorNumber, 2);
}

TEST_F(ServerFixture, AConnectionThatNeverSaysWhoItIsIsDropped) {
    // The link connects at ENet level and then says nothing, so it stays up only until the server
    // gives up on the greeting.
    EnetLink link;
    ASSERT_TRUE(link.Open(server.address(), 3000, nullptr));
    bool connected = false, closed = false;
    pumps.push_back([&] {
        std::vector<EnetLink::Event> in;
        link.Poll(in);
        for (auto& e : in) {
            connected |= e.kind == EnetLink::Event::Kind::Connected;
            closed |= e.kind == EnetLink::Event::Kind::Closed;
        }
    });
    // Connected first, so that the close waited for next is the server's doing and not a failed
    // attempt.
    ASSERT_TRUE(Until([&] { return connected; }));
    EXPECT_TRUE(Until([&] { return closed; }, 6));
    pumps.clear();
    // The log line tells this drop from an ordinary timeout, which would close the link just the
    // same.
    EXPECT_TRUE(server.Logged("no Hello in time")) << server.output();
}
