// The networking service of real engines through the ENet transport and a real patroli-server:
// what the game sees of rooms, spawns, calls and synchronised level loads.
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Statics.h"
#include "platform/net/EnetTransport.h"
#include "platform/net/Network.h"
#include "tests/server/ServerProcess.h"
#include "tests/support/TestEngine.h"
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <thread>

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
    bool Until(const std::function<bool()>& done, double seconds = 5) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            for (auto& p : players) p->engine->Tick(1.0 / 60);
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
