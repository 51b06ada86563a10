// Several patroli-server nodes on one real redis-server, talked to by wire-level clients: the
// lobby of every node, joins moved to the room's node, names and seats decided once, friends
// and private messages across nodes, and nodes or Redis that go away.
#include "platform/net/Wire.h"
#include "tests/server/RedisProcess.h"
#include "tests/server/WireClient.h"
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>

using namespace platform;
namespace wire = platform::wire;
using wire::Msg;
using testsupport::WireClient;

namespace {

using Clock = std::chrono::steady_clock;
// A change reaches another node's lobby through the registry within one read of it (a tenth
// of a second) and the coalesced push (a quarter): well inside this bound.
constexpr double kOneReport = 1.5;

struct ClusterFixture : ::testing::Test {
    std::unique_ptr<testsupport::Cluster> cluster;
    std::vector<std::unique_ptr<WireClient>> clients;

    void SetUp() override {
        cluster = std::make_unique<testsupport::Cluster>(3);
        ASSERT_TRUE(cluster->ok()) << cluster->Output();
    }
    void TearDown() override {
        clients.clear();
        if (HasFailure()) std::fprintf(stderr, "%s\n", cluster->Output().c_str());
    }
    testsupport::ServerProcess& Node(size_t i) { return cluster->node(i); }

    void PumpAll() {
        for (auto& c : clients) c->Pump();
    }
    bool Until(const std::function<bool()>& done, double seconds = 5) {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            PumpAll();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    template <class T>
    T Wait(WireClient& c, double seconds = 5) {
        EXPECT_TRUE(Until([&] { return c.Has(T::kType); }, seconds)) << c.user() << " never got " << wire::ToString(T::kType);
        return c.Take<T>().value_or(T{});
    }
    wire::Failed WaitFailed(WireClient& c, Msg type, double seconds = 5) {
        EXPECT_TRUE(Until([&] { return c.Has(type); }, seconds)) << c.user() << " never got " << wire::ToString(type);
        return c.TakeFailed(type).value_or(wire::Failed{});
    }

    // A room-service client of node `i`, greeted.
    WireClient& Connect(const std::string& user, size_t node, wire::ServiceKind kind = wire::ServiceKind::Rooms) {
        clients.push_back(std::make_unique<WireClient>(user, kind));
        WireClient& c = *clients.back();
        EXPECT_TRUE(c.Connect(Node(node).address()));
        if (kind == wire::ServiceKind::Chat) Wait<wire::ChatConnected>(c);
        else Wait<wire::Welcome>(c);
        return c;
    }
    // In the default lobby (its room lists are for ListWhere).
    WireClient& InLobby(const std::string& user, size_t node) {
        WireClient& c = Connect(user, node);
        c.Send(wire::JoinLobby{});
        Wait<wire::JoinedLobby>(c);
        return c;
    }
    static wire::CreateRoom Room(const std::string& name, int maxPlayers, PropertyTable props = {}) {
        wire::CreateRoom m;
        m.name = name;
        m.options.maxPlayers = maxPlayers;
        m.options.customRoomProperties = std::move(props);
        for (auto& [k, v] : m.options.customRoomProperties) m.options.customRoomPropertiesForLobby.push_back(k);
        return m;
    }
    void Create(WireClient& c, const std::string& name, int maxPlayers, PropertyTable props = {}) {
        c.Send(Room(name, maxPlayers, std::move(props)));
        Wait<wire::CreatedRoom>(c);
        Wait<wire::RoomJoinedEnd>(c);
    }
    // Does what the game's transport does with a Redirect: the same user on the room's node,
    // joining the room there.
    void Follow(WireClient& c, const wire::Redirect& r) {
        ASSERT_TRUE(c.Connect(r.address));
        Wait<wire::Welcome>(c);
        c.Send(wire::JoinRoom{r.roomName, {}});
    }
    // The rooms of the next complete room list `c` gets (waiting up to `seconds`) for which
    // `want` holds; nothing when none came.
    std::optional<std::vector<RoomInfo>> ListWhere(WireClient& c, const std::function<bool(const std::vector<RoomInfo>&)>& want,
                                                   double seconds) {
        std::vector<RoomInfo> acc;
        std::optional<std::vector<RoomInfo>> got;
        Until(
            [&] {
                while (auto part = c.Take<wire::RoomList>()) {
                    acc.insert(acc.end(), part->rooms.begin(), part->rooms.end());
                    if (part->last) {
                        if (want(acc)) got = acc;
                        acc.clear();
                    }
                }
                return got.has_value();
            },
            seconds);
        return got;
    }
    // A friend look-up, asked again (presence takes one flush of the registry to be seen
    // elsewhere) until `want` holds or the time is up; the last answer.
    std::vector<FriendInfo> Friends(WireClient& c, const std::vector<std::string>& ids,
                                    const std::function<bool(const std::vector<FriendInfo>&)>& want) {
        std::vector<FriendInfo> last;
        auto end = Clock::now() + std::chrono::duration<double>(kOneReport);
        while (Clock::now() < end) {
            c.Send(wire::FindFriends{ids});
            last = Wait<wire::FriendList>(c).friends;
            if (last.size() == ids.size() && want(last)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return last;
    }
    static const RoomInfo* Find(const std::vector<RoomInfo>& rooms, const std::string& name) {
        for (auto& r : rooms)
            if (r.name == name) return &r;
        return nullptr;
    }
};

}  // namespace

TEST_F(ClusterFixture, EveryLobbyListsTheRoomsOfEveryNodeAndTheirChanges) {
    WireClient& l1 = InLobby("l1", 1);
    WireClient& l2 = InLobby("l2", 2);
    WireClient& l0 = InLobby("l0", 0);
    WireClient& a = Connect("a", 0);
    Create(a, "Pos", 3, {{"map", std::string("desa")}});
    for (WireClient* l : {&l0, &l1, &l2}) {
        auto list = ListWhere(*l, [](auto& rooms) { return Find(rooms, "Pos") != nullptr; }, kOneReport);
        ASSERT_TRUE(list) << l->user() << " never listed the room of node 0";
        const RoomInfo* r = Find(*list, "Pos");
        EXPECT_EQ(r->playerCount, 1);
        EXPECT_EQ(r->maxPlayers, 3);
        EXPECT_EQ(r->customProperties.at("map"), NetValue(std::string("desa")));
    }
    // Rooms of several nodes in one list, each once.
    WireClient& b = Connect("b", 2);
    Create(b, "Jaga", 2);
    auto both = ListWhere(l1, [](auto& rooms) { return Find(rooms, "Pos") && Find(rooms, "Jaga"); }, kOneReport);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->size(), 2u);

    // A hidden room is not listed anywhere, and the count and the removal reach the others.
    a.Send(wire::SetRoomFlags{true, false});
    EXPECT_TRUE(ListWhere(l2, [](auto& rooms) { return !Find(rooms, "Pos"); }, kOneReport));
    a.Send(wire::SetRoomFlags{true, true});
    EXPECT_TRUE(ListWhere(l2, [](auto& rooms) { return Find(rooms, "Pos"); }, kOneReport));
    b.Send(wire::LeaveRoom{false});
    EXPECT_TRUE(ListWhere(l1, [](auto& rooms) { return !Find(rooms, "Jaga") && Find(rooms, "Pos"); }, kOneReport));
    EXPECT_TRUE(ListWhere(l0, [](auto& rooms) { return !Find(rooms, "Jaga"); }, kOneReport));
}

TEST_F(ClusterFixture, JoinByNameOfAnotherNodesRoomIsRedirectedThereAndTheRoomsNodeDecides) {
    WireClient& a = Connect("a", 0);
    Create(a, "R", 2);
    WireClient& b = Connect("b", 1);
    b.Send(wire::JoinRoom{"R", {}});
    auto r = Wait<wire::Redirect>(b);
    EXPECT_EQ(r.address, Node(0).address());
    EXPECT_EQ(r.op, (int32_t)Msg::JoinRoom);
    EXPECT_EQ(r.roomName, "R");
    EXPECT_FALSE(b.Has(Msg::RoomJoined)) << "a redirect is not a join";
    Follow(b, r);
    auto joined = Wait<wire::RoomJoined>(b);
    EXPECT_EQ(joined.name, "R");
    EXPECT_EQ(joined.localActorNumber, 2);
    EXPECT_EQ(Wait<wire::PlayerEntered>(a).member.userId, "b");

    // The room's node answers for its own rooms: full is full there, without a redirect.
    WireClient& c = Connect("c", 0);
    c.Send(wire::JoinRoom{"R", {}});
    EXPECT_EQ(WaitFailed(c, Msg::JoinFailed).code, NetError::GameFull);
    EXPECT_FALSE(c.Has(Msg::Redirect));
    // A name no node holds fails where it was asked.
    WireClient& d = Connect("d", 2);
    d.Send(wire::JoinRoom{"Nowhere", {}});
    EXPECT_EQ(WaitFailed(d, Msg::JoinFailed).code, NetError::GameDoesNotExist);

    // A name taken on another node: creating it fails as on one node; join-or-create moves,
    // and joins there with its own request. A hidden room is found by name as well.
    d.Send(Room("R", 4));
    EXPECT_EQ(WaitFailed(d, Msg::CreateFailed).code, NetError::GameIdAlreadyExists);
    wire::CreateRoom hidden = Room("Rahasia", 4);
    hidden.options.isVisible = false;
    c.Send(hidden);
    Wait<wire::RoomJoinedEnd>(c);
    wire::JoinOrCreate joc;
    joc.name = "Rahasia";
    joc.options.maxPlayers = 4;
    d.Send(joc);
    auto moved = Wait<wire::Redirect>(d);
    EXPECT_EQ(moved.address, Node(0).address());
    EXPECT_EQ(moved.op, (int32_t)Msg::JoinOrCreate);
    EXPECT_EQ(moved.roomName, "Rahasia");
    ASSERT_TRUE(d.Connect(moved.address));
    Wait<wire::Welcome>(d);
    d.Send(joc);
    EXPECT_EQ(Wait<wire::RoomJoined>(d).name, "Rahasia");
    EXPECT_FALSE(d.Has(Msg::CreatedRoom)) << "joined, not made again";
    EXPECT_TRUE(Node(2).Logged("redirect #")) << Node(2).output();
}

TEST_F(ClusterFixture, RandomJoinsPreferThisNodesRoomsThenMoveToAnothersMatchingRoom) {
    WireClient& host = Connect("host", 0);
    Create(host, "Sandi", 2, {{"sandi", (int32_t)42}});
    WireClient& other = Connect("other", 1);
    Create(other, "Lain", 2, {{"sandi", (int32_t)7}});
    WireClient& seeker = InLobby("seeker", 1);
    ASSERT_TRUE(ListWhere(seeker, [](auto& rooms) { return Find(rooms, "Sandi") != nullptr; }, kOneReport));

    // The password 42 is a room of node 0 only; 7 is here on node 1.
    seeker.Send(wire::JoinRandom{{{"sandi", (int32_t)42}}, 2, {}});
    auto r = Wait<wire::Redirect>(seeker);
    EXPECT_EQ(r.address, Node(0).address());
    EXPECT_EQ(r.op, (int32_t)Msg::JoinRandom);
    EXPECT_EQ(r.roomName, "Sandi");
    Follow(seeker, r);
    EXPECT_EQ(Wait<wire::RoomJoined>(seeker).name, "Sandi");

    WireClient& local = Connect("local", 1);
    local.Send(wire::JoinRandom{{{"sandi", (int32_t)7}}, 0, {}});
    EXPECT_EQ(Wait<wire::RoomJoined>(local).name, "Lain");
    EXPECT_FALSE(local.Has(Msg::Redirect));

    // Types count across nodes as on one: the text "42" is not the number 42; a full room of
    // another node is no match either.
    WireClient& late = InLobby("late", 2);
    ASSERT_TRUE(ListWhere(late, [](auto& rooms) { return Find(rooms, "Sandi") && Find(rooms, "Sandi")->playerCount == 2; }, kOneReport));
    late.Send(wire::JoinRandom{{{"sandi", std::string("42")}}, 0, {}});
    EXPECT_EQ(WaitFailed(late, Msg::JoinRandomFailed).code, NetError::NoRandomMatchFound);
    late.Send(wire::JoinRandom{{{"sandi", (int32_t)42}}, 0, {}});
    EXPECT_EQ(WaitFailed(late, Msg::JoinRandomFailed).code, NetError::NoRandomMatchFound) << "Sandi is full";
}

TEST_F(ClusterFixture, TwoNodesRacingForOneNameOrTheLastSeatGetOneWinner) {
    for (int round = 0; round < 5; ++round) {
        std::string name = "Race" + std::to_string(round);
        WireClient& x = Connect("x" + std::to_string(round), 1);
        WireClient& y = Connect("y" + std::to_string(round), 2);
        x.Send(Room(name, 2));
        y.Send(Room(name, 2));
        ASSERT_TRUE(Until([&] {
            return (x.Has(Msg::CreatedRoom) || x.Has(Msg::CreateFailed)) && (y.Has(Msg::CreatedRoom) || y.Has(Msg::CreateFailed));
        }));
        int won = x.Has(Msg::CreatedRoom) + y.Has(Msg::CreatedRoom);
        EXPECT_EQ(won, 1) << "round " << round;
        WireClient& loser = x.Has(Msg::CreatedRoom) ? y : x;
        EXPECT_EQ(loser.TakeFailed(Msg::CreateFailed).value_or(wire::Failed{}).code, NetError::GameIdAlreadyExists);
    }

    // The last seat of a room on node 0, wanted from nodes 1 and 2 at once: both are sent to
    // node 0, which seats one.
    WireClient& owner = Connect("owner", 0);
    Create(owner, "Kursi", 2);
    WireClient& p = Connect("p", 1);
    WireClient& q = Connect("q", 2);
    p.Send(wire::JoinRoom{"Kursi", {}});
    q.Send(wire::JoinRoom{"Kursi", {}});
    auto rp = Wait<wire::Redirect>(p);
    auto rq = Wait<wire::Redirect>(q);
    Follow(p, rp);
    Follow(q, rq);
    ASSERT_TRUE(Until([&] {
        return (p.Has(Msg::RoomJoined) || p.Has(Msg::JoinFailed)) && (q.Has(Msg::RoomJoined) || q.Has(Msg::JoinFailed));
    }));
    EXPECT_EQ(p.Has(Msg::RoomJoined) + q.Has(Msg::RoomJoined), 1);
    WireClient& loser = p.Has(Msg::RoomJoined) ? q : p;
    EXPECT_EQ(loser.TakeFailed(Msg::JoinFailed).value_or(wire::Failed{}).code, NetError::GameFull);
}

// Rooms the service names (the match launcher's) made at once on nodes started together: each
// node's names are its own, so no creation fails on another node's claim.
TEST_F(ClusterFixture, RoomsTheServiceNamesOnDifferentNodesNeverClash) {
    std::set<std::string> names;
    for (int round = 0; round < 3; ++round) {
        std::vector<WireClient*> makers;
        for (int n = 0; n < 3; ++n) makers.push_back(&Connect("maker" + std::to_string(round) + std::to_string(n), n));
        for (WireClient* c : makers) c->Send(Room("", 2));
        for (WireClient* c : makers) {
            ASSERT_TRUE(Until([&] { return c->Has(Msg::RoomJoined) || c->Has(Msg::CreateFailed); }));
            auto joined = c->Take<wire::RoomJoined>();
            ASSERT_TRUE(joined) << "a room the service named failed: "
                                << c->TakeFailed(Msg::CreateFailed).value_or(wire::Failed{}).message;
            EXPECT_TRUE(names.insert(joined->name).second) << joined->name << " made twice";
        }
    }
}

TEST_F(ClusterFixture, FriendsAreFoundOnAnyNodeAndPrivateMessagesReachThemInOrder) {
    WireClient& ani = Connect("Ani", 0);
    Create(ani, "Rumah", 4);
    WireClient& budi = Connect("Budi", 2);
    WireClient& asker = Connect("asker", 1);
    auto list = Friends(asker, {"Ani", "Budi", "Nobody"}, [](auto& f) { return f[0].isInRoom && f[1].isOnline; });
    ASSERT_EQ(list.size(), 3u) << "the friends of other nodes were not found";
    EXPECT_TRUE(list[0].isInRoom);
    EXPECT_EQ(list[0].room, "Rumah");
    EXPECT_TRUE(list[1].isOnline);
    EXPECT_FALSE(list[1].isInRoom);
    EXPECT_FALSE(list[2].isOnline);
    // Gone from its node: gone from every look-up.
    budi.Close();
    EXPECT_FALSE(Friends(asker, {"Budi"}, [](auto& f) { return !f[0].isOnline; }).at(0).isOnline);

    // Chat: Budi's chat link on node 2 and another on node 0, Ani writing from node 1.
    WireClient& budiChat = Connect("Budi", 2, wire::ServiceKind::Chat);
    WireClient& budiChat2 = Connect("Budi", 0, wire::ServiceKind::Chat);
    WireClient& aniChat = Connect("Ani", 1, wire::ServiceKind::Chat);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the subscriptions reach Redis
    for (int i = 0; i < 15; ++i) aniChat.Send(wire::ChatPrivate{"Budi", std::string("pesan " + std::to_string(i))});
    for (WireClient* c : {&budiChat, &budiChat2}) {
        std::vector<std::string> got;
        Until([&] {
            while (auto m = c->Take<wire::ChatPrivateEvent>()) {
                EXPECT_EQ(m->sender, "Ani");
                got.push_back(std::get<std::string>(m->message));
            }
            return got.size() >= 15;
        });
        ASSERT_EQ(got.size(), 15u) << "on " << c->address();
        for (int i = 0; i < 15; ++i) EXPECT_EQ(got[i], "pesan " + std::to_string(i));
    }
    EXPECT_FALSE(aniChat.Has(Msg::ChatPrivateEvent)) << "the sender gets no copy";
}

TEST_F(ClusterFixture, AKilledNodesRoomsAndUsersLeaveTheOthersWithinTheTimeToLiveAndTheRestPlayOn) {
    WireClient& doomedHost = Connect("doomed", 2);
    Create(doomedHost, "Hilang", 4);
    WireClient& a = Connect("a", 0);
    Create(a, "Tetap", 4);
    WireClient& b = Connect("b", 1);
    b.Send(wire::JoinRoom{"Tetap", {}});
    Follow(b, Wait<wire::Redirect>(b));
    Wait<wire::RoomJoinedEnd>(b);
    WireClient& l1 = InLobby("l1", 1);
    ASSERT_TRUE(ListWhere(l1, [](auto& rooms) { return Find(rooms, "Hilang") && Find(rooms, "Tetap"); }, kOneReport));

    Node(2).Kill();
    auto killed = Clock::now();
    auto list = ListWhere(l1, [](auto& rooms) { return !Find(rooms, "Hilang"); }, 1.5 + kOneReport);
    ASSERT_TRUE(list) << "the dead node's room stayed listed";
    EXPECT_TRUE(Find(*list, "Tetap"));
    double took = std::chrono::duration<double>(Clock::now() - killed).count();
    EXPECT_LT(took, 1.5 + kOneReport);

    // Its user is not online any more, and its room cannot be joined or found.
    WireClient& asker = Connect("asker", 0);
    auto friends = Friends(asker, {"doomed", "b"}, [](auto& f) { return !f[0].isOnline; });
    ASSERT_EQ(friends.size(), 2u);
    EXPECT_FALSE(friends[0].isOnline);
    EXPECT_TRUE(friends[1].isInRoom);
    asker.Send(wire::JoinRoom{"Hilang", {}});
    EXPECT_EQ(WaitFailed(asker, Msg::JoinFailed).code, NetError::GameDoesNotExist);

    // The room on node 0 keeps relaying between its members.
    a.Send(wire::Rpc{0 * 1000 + 5, "sendchat", (int32_t)RpcTarget::Others, {std::string("masih di sini")}});
    auto rpc = Wait<wire::RpcEvent>(b);
    EXPECT_EQ(rpc.method, "sendchat");
    // And the name of the dead node's room is free again once its claim ran out.
    WireClient& c = Connect("c", 1);
    c.Send(Room("Hilang", 2));
    EXPECT_TRUE(Until([&] { return c.Has(Msg::CreatedRoom); }, 3));
}

TEST_F(ClusterFixture, ANodeThatStallsPastTheTimeToLiveIsForgottenThenComesBackWithItsRooms) {
    WireClient& a = Connect("a", 0);
    Create(a, "Tidur", 4);
    WireClient& l1 = InLobby("l1", 1);
    ASSERT_TRUE(ListWhere(l1, [](auto& rooms) { return Find(rooms, "Tidur"); }, kOneReport));
    kill(Node(0).pid(), SIGSTOP);
    EXPECT_TRUE(ListWhere(l1, [](auto& rooms) { return !Find(rooms, "Tidur"); }, 1.5 + kOneReport)) << "a silent node stayed listed";
    kill(Node(0).pid(), SIGCONT);
    EXPECT_TRUE(ListWhere(l1, [](auto& rooms) { return Find(rooms, "Tidur"); }, kOneReport)) << "it did not come back";
    EXPECT_TRUE(Until([&] { return Node(0).Logged("lost this node's entries; registering again"); }, 1)) << Node(0).output();
    // Its room is its own again: taken for another node, found from there.
    WireClient& b = Connect("b", 1);
    b.Send(Room("Tidur", 2));
    EXPECT_EQ(WaitFailed(b, Msg::CreateFailed).code, NetError::GameIdAlreadyExists);
    b.Send(wire::JoinRoom{"Tidur", {}});
    EXPECT_EQ(Wait<wire::Redirect>(b).address, Node(0).address());
}

TEST_F(ClusterFixture, RedisGoingAwayLeavesEveryNodeServingItsOwnAndTheyComeBackToIt) {
    WireClient& a = Connect("a", 0);
    Create(a, "Sebelum", 2);
    cluster->redis().Kill();
    // Every node keeps its clients: rooms made, joined and relayed on one node.
    WireClient& b = Connect("b", 1);
    Create(b, "Sendiri", 2);
    WireClient& c = Connect("c", 1);
    c.Send(wire::JoinRoom{"Sendiri", {}});
    Wait<wire::RoomJoinedEnd>(c);
    WireClient& d = Connect("d", 2);
    d.Send(wire::JoinRoom{"Sebelum", {}});
    EXPECT_EQ(WaitFailed(d, Msg::JoinFailed).code, NetError::GameDoesNotExist) << "another node's room cannot be found";
    d.Send(wire::FindFriends{{"a"}});
    EXPECT_EQ(Wait<wire::FriendList>(d).friends.size(), 1u);
    for (size_t i = 0; i < cluster->size(); ++i) {
        EXPECT_TRUE(Node(i).alive());
        EXPECT_TRUE(Until([&] { return Node(i).Logged("serving this node's clients alone"); }, 3)) << Node(i).output();
    }

    // Back: every node registers again with its rooms, and the lobbies meet again.
    ASSERT_TRUE(cluster->redis().Restart());
    for (size_t i = 0; i < cluster->size(); ++i)
        EXPECT_TRUE(Until([&] {
            auto& out = Node(i).output();
            return out.rfind("registered with redis") > out.find("serving this node's clients alone");
        }, 4)) << Node(i).output();
    WireClient& l2 = InLobby("l2", 2);
    EXPECT_TRUE(ListWhere(l2, [](auto& rooms) { return Find(rooms, "Sebelum") && Find(rooms, "Sendiri"); }, kOneReport + 1));
}

TEST_F(ClusterFixture, ARedisThatStopsAnsweringNeverHoldsARoomsTraffic) {
    WireClient& a = Connect("a", 0);
    Create(a, "Jalan", 2);
    WireClient& b = Connect("b", 0);
    b.Send(wire::JoinRoom{"Jalan", {}});
    Wait<wire::RoomJoinedEnd>(b);
    cluster->redis().Pause();
    // A call every 20 ms for two and a half seconds: each arrives, none held up behind the
    // registry's wait for Redis. A room made meanwhile is made, if later.
    WireClient& c = Connect("c", 0);
    c.Send(Room("Baru", 2));
    double worst = 0;
    int got = 0;
    auto last = Clock::now();
    for (int i = 0; i < 125; ++i) {
        a.Send(wire::Rpc{5, "sendchat", (int32_t)RpcTarget::Others, {(int32_t)i}});
        auto next = Clock::now() + std::chrono::milliseconds(20);
        Until([&] {
            while (b.Take<wire::RpcEvent>()) {
                ++got;
                worst = std::max(worst, std::chrono::duration<double>(Clock::now() - last).count());
                last = Clock::now();
            }
            return Clock::now() >= next;
        });
    }
    EXPECT_TRUE(Until([&] { return got == 125; }, 1));
    EXPECT_EQ(got, 125);
    EXPECT_LT(worst, 0.5) << "the room's traffic waited for Redis";
    EXPECT_TRUE(Until([&] { return c.Has(Msg::RoomJoinedEnd); }, 3)) << "a create waited for Redis for good";
    cluster->redis().Resume();
    for (size_t i = 0; i < cluster->size(); ++i) EXPECT_TRUE(Node(i).alive());
    // Back to normal: another node finds the room made while Redis slept.
    WireClient& d = Connect("d", 2);
    EXPECT_TRUE(Until(
        [&] {
            if (!d.Has(Msg::Redirect) && !d.Has(Msg::JoinFailed)) d.Send(wire::JoinRoom{"Baru", {}});
            if (!Until([&] { return d.Has(Msg::Redirect) || d.Has(Msg::JoinFailed); }, 1)) return false;
            if (d.Take<wire::Redirect>()) return true;
            d.TakeFailed(Msg::JoinFailed);
            return false;
        },
        5));
}

TEST(ClusterNode, ANodeWhoseRedisIsDownAtStartServesAloneAndJoinsWhenItComesUp) {
    testsupport::RedisProcess redis;
    ASSERT_TRUE(redis.ok());
    redis.Kill();
    testsupport::ServerProcess node("--timeout 1500 --redis-ttl 1500 --redis " + redis.address() + " --public-address 127.0.0.1");
    ASSERT_TRUE(node.ok()) << node.output();
    auto until = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < until && !node.Logged("serving this node's clients alone"))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(node.Logged("cannot connect")) << node.output();
    WireClient a("a");
    ASSERT_TRUE(a.Connect(node.address()));
    a.Send(wire::CreateRoom{"Lokal", {}, {}, {}});
    until = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < until && !a.Has(Msg::RoomJoinedEnd)) {
        a.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(a.Has(Msg::RoomJoinedEnd)) << node.output();
    ASSERT_TRUE(redis.Restart());
    until = Clock::now() + std::chrono::seconds(4);
    while (Clock::now() < until && !node.Logged("registered with redis")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(node.Logged("registered with redis")) << node.output();
    EXPECT_EQ(node.Stop(), 0);
}

TEST(ClusterNode, RedisWithoutAPublicAddressOrAMalformedOneIsRefusedAtStart) {
    for (const char* args : {"--redis 127.0.0.1:1", "--redis localhost --public-address 127.0.0.1",
                             "--redis 127.0.0.1:99999 --public-address x", "--redis-ttl 5 --redis 127.0.0.1:1 --public-address x"}) {
        testsupport::ServerProcess node(args);
        EXPECT_FALSE(node.ok()) << args;
        EXPECT_NE(node.output().find("patroli-server: "), std::string::npos) << args << ": " << node.output();
    }
}
