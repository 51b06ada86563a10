// The networking service of real engines through the ENet transport and a real patroli-server:
// what the game sees of rooms, spawns, calls and synchronised level loads, and of joins that
// move it between the nodes of a cluster.
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Statics.h"
#include "platform/net/EnetTransport.h"
#include "platform/net/Network.h"
#include "tests/server/RedisProcess.h"
#include "tests/server/ServerProcess.h"
#include "tests/support/TestEngine.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace platform;

namespace {

// A car-like networked object: remote-call targets and a pose stream.
class Probe : public Behaviour, public RemoteCallable, public NetObservable {
    PATROLI_BEHAVIOUR(Probe)
public:
    std::vector<std::string> calls;  // method and the scene it ran in
    Vec3 received{0, 0, 0};
    void RPC_SirineAktif() { calls.push_back("RPC_SirineAktif in " + Engine::Current().activeSceneName()); }
    void RemoteCalls(RpcTable& t) override { PATROLI_RPC(t, RPC_SirineAktif); }
    void OnSerializeNetworkView(NetStream& s, bool isWriting) override {
        if (isWriting)
            s.SendNext(transform().position());
        else
            s.ReceiveNext(received);
    }
    PATROLI_FIELDS(received)
};

GameObject* BuildCar(Engine& e) {
    auto* root = e.CreateObject("Car");
    DontDestroyOnLoad(root);
    auto* view = root->AddComponent<NetworkView>();
    view->observed.push_back(root->AddComponent<Probe>());
    return root;
}

// The connection and join reports a client received, in order.
struct ReportLog : NetCallbacks {
    std::vector<std::string> seen;
    void OnConnectedToMaster() override { seen.push_back("connected"); }
    void OnConnectFailed(DisconnectCause) override { seen.push_back("connect failed"); }
    void OnDisconnected(DisconnectCause) override { seen.push_back("disconnected"); }
    void OnJoinedLobby() override { seen.push_back("joined lobby"); }
    void OnLeftLobby() override { seen.push_back("left lobby"); }
    void OnCreatedRoom() override { seen.push_back("created room"); }
    void OnJoinedRoom() override { seen.push_back("joined room"); }
    void OnJoinRoomFailed(short code, const std::string&) override { seen.push_back("join failed " + std::to_string(code)); }
    void OnJoinRandomFailed(short code, const std::string&) override {
        seen.push_back("random failed " + std::to_string(code));
    }
    void OnLeftRoom() override { seen.push_back("left room"); }
};

struct Player {
    testsupport::TempDir dir;
    ReportLog reports;
    std::unique_ptr<Engine> engine;
    NetworkService* net = nullptr;
    std::vector<std::string> warnings;

    Player(const std::string& name, const std::string& server) {
        engine = testsupport::MakeTestEngine(dir);
        engine->RegisterTemplate("Car", BuildCar);
        engine->RegisterScene("MenuAwal", 0, [](Engine& e) { e.CreateObject("Menu"); });
        engine->RegisterScene("Kota 1", 1, [](Engine& e) {
            e.CreateObject("World");
            // The world scene resumes the dispatch once it has loaded.
            Net::SetMessageQueueRunning(true);
        });
        engine->LoadSceneNow("MenuAwal");
        net = engine->GetService<NetworkService>();
        net->settings().server = server;
        net->autoJoinLobby = false;
        net->SetAuthValues({AuthType::None, name, ""});
        net->SetNickName(name);
        net->SetTransport(std::make_unique<EnetTransport>(
            [this](EnetTransport::Level, const std::string& s) { warnings.push_back(s); }));
        net->AddCallbackTarget(&reports);
    }
    EnetTransport& transport() { return *static_cast<EnetTransport*>(net->transport()); }
    Probe* CarOf(int actor) {
        for (auto* v : net->views())
            if (v->ownerActorNr == actor)
                if (auto* p = v->GetComponent<Probe>()) return p;
        return nullptr;
    }
};

struct Clients : ::testing::Test {
    std::vector<std::unique_ptr<Player>> players;

    Player& AddOn(const std::string& name, const std::string& server) {
        players.push_back(std::make_unique<Player>(name, server));
        return *players.back();
    }
    // Steps every client's frames (or only those of `held` are left out) until `done`.
    bool Until(const std::function<bool()>& done, double seconds = 5, const std::vector<Player*>& held = {}) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            for (auto& p : players)
                if (std::find(held.begin(), held.end(), p.get()) == held.end()) p->engine->Tick(1.0 / 60);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    void Settle(double s) { Until([] { return false; }, s); }
};

struct Online : Clients {
    testsupport::ServerProcess server;
    Player& Add(const std::string& name) { return AddOn(name, server.address()); }
};

}  // namespace

TEST_F(Online, PausedMasterLoadsForTheRoomAndLateJoinersGetTheSceneAndTheCars) {
    ASSERT_TRUE(server.ok());
    Player& a = Add("Ani");
    Player& b = Add("Budi");
    for (auto* p : {&a, &b}) ASSERT_TRUE(p->net->ConnectUsingSettings("1.0.1"));
    ASSERT_TRUE(Until([&] { return a.net->connectedAndReady() && b.net->connectedAndReady(); }));
    EXPECT_EQ(a.net->cloudRegion(), "local");
    RoomOptions o;
    o.maxPlayers = 3;
    ASSERT_TRUE(a.net->CreateRoom("Duel", o));
    ASSERT_TRUE(Until([&] { return a.net->inRoom(); }));
    ASSERT_TRUE(b.net->JoinRoom("Duel"));
    ASSERT_TRUE(Until([&] { return b.net->inRoom() && a.net->currentRoom()->playerCount() == 2; }));
    EXPECT_TRUE(a.net->isMasterClient());
    EXPECT_EQ(b.net->masterClient()->nickName(), "Ani");

    // Each drives a car of its own; the cars cross.
    a.net->Instantiate("Car", {1, 0, 0}, Identity());
    b.net->Instantiate("Car", {2, 0, 0}, Identity());
    ASSERT_TRUE(Until([&] { return a.CarOf(2) && b.CarOf(1); }));

    // The master closes the room, pauses its dispatch and loads the world for the room.
    a.net->currentRoom()->SetIsOpen(false);
    a.net->automaticallySyncScene = true;
    b.net->automaticallySyncScene = true;
    a.net->SetMessageQueueRunning(false);
    a.net->LoadLevel("Kota 1");
    // While the master's dispatch waits, the other's call waits with it.
    b.CarOf(2)->GetComponent<NetworkView>()->RPC("RPC_SirineAktif", RpcTarget::Others);
    ASSERT_TRUE(Until([&] {
        return a.engine->activeSceneName() == "Kota 1" && b.engine->activeSceneName() == "Kota 1" && !a.CarOf(2)->calls.empty();
    }));
    EXPECT_EQ(a.CarOf(2)->calls[0], "RPC_SirineAktif in Kota 1");
    EXPECT_TRUE(b.net->isMessageQueueRunning());
    EXPECT_FALSE(b.net->currentRoom()->isOpen()) << "the room's flags reach every member";

    // The replica follows its owner's stream.
    a.CarOf(1)->transform().SetPosition({7, 8, 9});
    ASSERT_TRUE(Until([&] { return b.CarOf(1)->received == Vec3(7, 8, 9); }));

    // A closed room takes nobody; reopened, a late joiner loads the master's scene and sees both cars.
    Player& c = Add("Cici");
    c.net->automaticallySyncScene = true;
    ASSERT_TRUE(c.net->ConnectUsingSettings("1.0.1"));
    ASSERT_TRUE(Until([&] { return c.net->connectedAndReady(); }));
    a.net->currentRoom()->SetIsOpen(true);
    Settle(0.2);
    ASSERT_TRUE(c.net->JoinRoom("Duel"));
    ASSERT_TRUE(Until([&] { return c.engine->activeSceneName() == "Kota 1" && c.CarOf(1) && c.CarOf(2); }));
    EXPECT_EQ(c.CarOf(1)->transform().position(), Vec3(1, 0, 0)) << "spawned where it was spawned; the stream moves it after";

    // The master leaves: its car goes on every client, the next actor becomes the master.
    a.net->LeaveRoom(false);
    ASSERT_TRUE(Until([&] { return !b.CarOf(1) && !c.CarOf(1) && b.net->isMasterClient(); }));
    EXPECT_FALSE(c.net->isMasterClient());
    EXPECT_GT(b.net->GetPing(), 0);
}

// ---------------------------------------------------------------- several nodes

// A node address comes from the server: only a bounded HOST:PORT is followed.
TEST(NodeAddress, OnlyABoundedHostAndPortIsFollowed) {
    struct Case {
        std::string address;
        bool ok;
    } cases[] = {
        {"127.0.0.1:5055", true},      {"node-2.example.org:1", true}, {"h:65535", true},
        {"", false},                   {"127.0.0.1", false},           {":5055", false},
        {"h:", false},                 {"h:0", false},                 {"h:65536", false},
        {"h:100000", false},           {"h:-1", false},                {"h:80a", false},
        {"[::1]:5055", false},         {"a b:1", false},               {"x;rm:1", false},
        {"x/y:1", false},              {"h:1\n", false},               {std::string(254, 'a') + ":1", false},
        {std::string(253, 'a') + ":1", true},
    };
    for (auto& c : cases) EXPECT_EQ(EnetTransport::ValidNodeAddress(c.address), c.ok) << c.address;
}

// A UDP port that takes packets and never answers: a node that has gone quiet.
struct SilentPort {
    int fd = -1;
    int port = 0;
    SilentPort() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd >= 0 && bind(fd, (sockaddr*)&a, sizeof a) == 0 && getsockname(fd, (sockaddr*)&a, &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~SilentPort() {
        if (fd >= 0) close(fd);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
};

// A client's join and the one report it must bring.
struct JoinCase {
    const char* name;
    std::function<bool(NetworkService&)> join;
    std::string report;
};

// Three nodes on one Redis; each client is on the node it was given.
struct OnCluster : Clients {
    testsupport::Cluster cluster{3};
    SilentPort silent;

    // A client of the node at `address`, in its lobby, its reports cleared.
    Player& InLobby(const std::string& name, const std::string& address) {
        Player& p = AddOn(name, address);
        EXPECT_TRUE(p.net->ConnectUsingSettings("1.0.1"));
        EXPECT_TRUE(Until([&] { return p.net->connectedAndReady(); }));
        EXPECT_TRUE(p.net->JoinLobby());
        EXPECT_TRUE(Until([&] { return p.net->inLobby(); }));
        p.reports.seen.clear();
        return p;
    }
    bool Lists(Player& p, const std::string& room) {
        return Until([&] {
            for (auto& r : p.net->roomList())
                if (r.name == room) return true;
            return false;
        });
    }
    // A room made by `owner` on the node at `address`, as its only member.
    Player& RoomOn(const std::string& address, const std::string& room, const std::string& owner) {
        Player& p = AddOn(owner, address);
        EXPECT_TRUE(p.net->ConnectUsingSettings("1.0.1"));
        EXPECT_TRUE(Until([&] { return p.net->connectedAndReady(); }));
        RoomOptions o;
        o.maxPlayers = 4;
        o.customRoomProperties = {{"mapclassic", 2}};
        o.customRoomPropertiesForLobby = {"mapclassic"};
        EXPECT_TRUE(p.net->CreateRoom(room, o));
        EXPECT_TRUE(Until([&] { return p.net->inRoom(); }));
        return p;
    }
    // Room "Far" on one more node, which names the silent port as where clients reach it.
    void RoomBehindTheSilentPort() {
        ASSERT_GT(silent.port, 0);
        RoomOn(cluster.AddNode("--redis-ttl 1500 --public-address " + silent.address()).address(), "Far", "Ani");
    }
};

// Joining a room of another node by name, by join-or-create and at random moves the client to
// that node; the game hears only that it joined. Room traffic, ping and the lobby work there.
TEST_F(OnCluster, EveryKindOfJoinMovesTheClientToTheRoomsNode) {
    ASSERT_TRUE(cluster.ok()) << cluster.Output();
    std::string home = cluster.node(0).address();
    Player& ani = RoomOn(home, "Duel", "Ani");
    JoinCase cases[] = {
        {"Budi", [](NetworkService& n) { return n.JoinRoom("Duel"); }, "joined room"},
        {"Cici", [](NetworkService& n) { return n.JoinOrCreateRoom("Duel", RoomOptions{}); }, "joined room"},
        {"Dodi", [](NetworkService& n) { return n.JoinRandomRoom({{"mapclassic", 2}}, 4); }, "joined room"},
    };
    std::vector<Player*> moved;
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto& c = cases[i];
        Player& p = InLobby(c.name, cluster.node(1 + i % 2).address());
        ASSERT_TRUE(Lists(p, "Duel")) << c.name << ": every node's lobby lists every room";
        ASSERT_TRUE(c.join(*p.net)) << c.name;
        ASSERT_TRUE(Until([&] { return p.net->inRoom(); })) << c.name << "\n" << cluster.Output();
        EXPECT_EQ(p.reports.seen, std::vector<std::string>{c.report}) << c.name;
        EXPECT_EQ(p.transport().endpoint(), home) << c.name;
        EXPECT_EQ(p.net->currentRoom()->name(), "Duel");
        moved.push_back(&p);
    }
    ASSERT_TRUE(Until([&] { return ani.net->currentRoom()->playerCount() == 4; }));

    // Room traffic reaches the moved clients, and they measure their ping on the new node.
    ani.net->currentRoom()->SetCustomProperties({{"round", 2}});
    for (Player* p : moved) {
        ASSERT_TRUE(Until([&] { return p->net->currentRoom()->customProperties().count("round") > 0; })) << p->net->nickName();
        ASSERT_TRUE(Until([&] { return p->net->GetPing() > 0; })) << p->net->nickName();
    }

    // Leaving, the client stays on that node, on its master, and can enter its lobby.
    Player& budi = *moved[0];
    budi.reports.seen.clear();
    ASSERT_TRUE(budi.net->LeaveRoom(false));
    ASSERT_TRUE(Until([&] { return !budi.net->inRoom() && budi.net->connectedAndReady(); }));
    ASSERT_TRUE(budi.net->JoinLobby());
    ASSERT_TRUE(Until([&] { return budi.net->inLobby(); }));
    EXPECT_EQ(budi.reports.seen, (std::vector<std::string>{"left room", "joined lobby"}));
    EXPECT_EQ(budi.transport().endpoint(), home);
    EXPECT_TRUE(Lists(budi, "Duel"));
}

// A node that names an address nobody answers on: the join fails (as the request the game
// made) and the client is back on its own node, in its lobby, usable.
TEST_F(OnCluster, ARoomNodeThatCannotBeReachedFailsTheJoinAndTheClientStaysOnline) {
    ASSERT_TRUE(cluster.ok()) << cluster.Output();
    RoomBehindTheSilentPort();
    std::string home = cluster.node(0).address();
    JoinCase cases[] = {
        {"Budi", [](NetworkService& n) { return n.JoinRoom("Far"); }, "join failed -4"},
        {"Cici", [](NetworkService& n) { return n.JoinRandomRoom({{"mapclassic", 2}}, 4); }, "random failed -4"},
    };
    for (auto& c : cases) {
        Player& p = InLobby(c.name, home);
        p.transport().connectTimeoutMs = 1000;
        ASSERT_TRUE(Lists(p, "Far"));
        ASSERT_TRUE(c.join(*p.net));
        ASSERT_TRUE(Until([&] { return !p.reports.seen.empty(); }, 10)) << c.name;
        EXPECT_EQ(p.reports.seen, std::vector<std::string>{c.report}) << c.name;
        EXPECT_TRUE(p.net->inLobby()) << c.name;
        EXPECT_EQ(p.transport().endpoint(), home) << c.name;
        // Still usable: a room of its own on its node.
        ASSERT_TRUE(p.net->CreateRoom(std::string(c.name) + "Room"));
        ASSERT_TRUE(Until([&] { return p.net->inRoom(); })) << c.name;
        EXPECT_EQ(p.reports.seen, (std::vector<std::string>{c.report, "created room", "joined room"})) << c.name;
        Settle(0.3);
        EXPECT_EQ(std::count(p.reports.seen.begin(), p.reports.seen.end(), "disconnected"), 0) << c.name;
    }
}

// The last seat taken while the client moves: the room's node refuses the join, reported as
// the request the game made, and the client is left in that node's lobby.
TEST_F(OnCluster, ASeatTakenDuringTheMoveFailsTheJoinAsTheGameAskedIt) {
    ASSERT_TRUE(cluster.ok()) << cluster.Output();
    std::string home = cluster.node(0).address();
    JoinCase cases[] = {
        {"Budi", [](NetworkService& n) { return n.JoinRoom("Pair0"); }, "join failed 32765"},
        {"Cici", [](NetworkService& n) { return n.JoinRandomRoom({{"seat", 1}}, 2); }, "random failed 32765"},
    };
    // Case i's room: "Pair<i>", with "seat" = i.
    for (int i = 0; i < (int)std::size(cases); ++i) {
        auto& c = cases[i];
        std::string room = "Pair" + std::to_string(i);
        Player& owner = AddOn("Owner" + std::to_string(i), home);
        ASSERT_TRUE(owner.net->ConnectUsingSettings("1.0.1"));
        ASSERT_TRUE(Until([&] { return owner.net->connectedAndReady(); }));
        RoomOptions o;
        o.maxPlayers = 2;
        o.customRoomProperties = {{"seat", i}};
        ASSERT_TRUE(owner.net->CreateRoom(room, o));
        ASSERT_TRUE(Until([&] { return owner.net->inRoom(); }));
        Player& p = InLobby(c.name, cluster.node(1).address());
        ASSERT_TRUE(Lists(p, room));
        ASSERT_TRUE(c.join(*p.net));
        ASSERT_TRUE(Until([&] { return p.transport().moving(); })) << c.name;
        // Held on its way, the client cannot finish connecting to the room's node; another takes the seat.
        Player& rival = AddOn("Rival" + std::to_string(i), home);
        ASSERT_TRUE(rival.net->ConnectUsingSettings("1.0.1"));
        ASSERT_TRUE(Until([&] { return rival.net->connectedAndReady(); }, 5, {&p}));
        ASSERT_TRUE(rival.net->JoinRoom(room));
        ASSERT_TRUE(Until([&] { return rival.net->inRoom(); }, 5, {&p}));
        ASSERT_TRUE(Until([&] { return !p.reports.seen.empty(); })) << c.name;
        EXPECT_EQ(p.reports.seen, std::vector<std::string>{c.report}) << c.name;
        EXPECT_TRUE(p.net->inLobby()) << c.name;
        EXPECT_EQ(p.transport().endpoint(), home) << c.name;
    }
}

// Nodes that keep naming each other: the client gives up after two moves and stays online.
TEST_F(OnCluster, ARedirectLoopEndsAfterTwoMoves) {
    ASSERT_TRUE(cluster.ok()) << cluster.Output();
    std::string home = cluster.node(0).address();
    // This node registers node 0's address as its own: node 0 sends its joiners back to itself.
    auto& liar = cluster.AddNode("--redis-ttl 1500 --public-address " + home);
    RoomOn(liar.address(), "Loop", "Ani");
    Player& budi = InLobby("Budi", home);
    ASSERT_TRUE(Lists(budi, "Loop"));
    ASSERT_TRUE(budi.net->JoinRoom("Loop"));
    ASSERT_TRUE(Until([&] { return !budi.reports.seen.empty(); }, 10));
    EXPECT_EQ(budi.reports.seen, std::vector<std::string>{"join failed -2"});
    EXPECT_TRUE(budi.net->inLobby());
    EXPECT_EQ(budi.transport().endpoint(), home);
    EXPECT_EQ(std::count_if(budi.warnings.begin(), budi.warnings.end(),
                            [](const std::string& w) { return w.find("moving there") != std::string::npos; }),
              EnetTransport::kMaxRedirects);
}

// With its own node gone as well, the failed join is followed by the loss of the connection.
TEST_F(OnCluster, WithNoNodeLeftToGoBackToTheJoinFailsThenTheConnectionIsLost) {
    ASSERT_TRUE(cluster.ok()) << cluster.Output();
    RoomBehindTheSilentPort();
    auto& home = cluster.AddNode();
    Player& budi = InLobby("Budi", home.address());
    budi.transport().connectTimeoutMs = 1000;
    ASSERT_TRUE(Lists(budi, "Far"));
    ASSERT_TRUE(budi.net->JoinRoom("Far"));
    ASSERT_TRUE(Until([&] { return budi.transport().moving(); }));
    home.Stop();
    ASSERT_TRUE(Until([&] { return budi.reports.seen.size() >= 2; }, 10));
    EXPECT_EQ(budi.reports.seen, (std::vector<std::string>{"join failed -4", "disconnected"}));
    EXPECT_EQ(budi.net->clientState(), ClientState::Disconnected);
}
