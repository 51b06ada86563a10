/*
 * Exercises the network service through the static Net calls, with a whole engine running inside
 * the test process. The fixture sets up an engine with its templates and scenes for each test, and
 * a fake peer plays the other clients. Recorder components turn callbacks into strings in one
 * shared list, so tests can compare both content and order, while car probes keep what spawns,
 * remote calls and streams gave them. In offline mode the answers to the client's own requests
 * arrive inside the call; events from the scripted wire need a frame tick before they are
 * reported.
 */
#include "platform/core/Engine.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "tests/support/FakePeer.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Points at the running fixture's list from SetUp until TearDown and is null otherwise. Rec()
// dereferences it unchecked, so no recorder may report outside that span.
std::vector<std::string>* g_reports = nullptr;

// Writes every report it gets, prefixed with its id.
class ReportRecorder : public Behaviour, public NetCallbacks {
    PATROLI_BEHAVIOUR(ReportRecorder)
public:
    // Prefix that tells several recorders apart in the shared list.
    std::string id = "r";
    // Scene to load from inside the LeftRoom report; empty loads nothing.
    std::string loadOnLeftRoom;
    void Rec(const std::string& s) { g_reports->push_back(id + ":" + s); }
    void OnConnectedToMaster() override { Rec("ConnectedToMaster"); }
    void OnConnectFailed(DisconnectCause c) override { Rec(std::string("ConnectFailed ") + ToString(c)); }
    void OnDisconnected(DisconnectCause c) override { Rec(std::string("Disconnected ") + ToString(c)); }
    void OnJoinedLobby() override { Rec("JoinedLobby"); }
    void OnCreatedRoom() override { Rec("CreatedRoom"); }
    void OnJoinedRoom() override { Rec("JoinedRoom"); }
    // Keeps the code and drops the message text, so expectations depend on the NetError constants
    // and not on wording.
    void OnJoinRoomFailed(short code, const std::string&) override { Rec("JoinRoomFailed " + std::to_string(code)); }
    void OnJoinRandomFailed(short code, const std::string&) override { Rec("JoinRandomFailed " + std::to_string(code)); }
    // Records before asking for the scene, so the report is in the list whatever the load does to
    // this object.
    void OnLeftRoom() override {
        Rec("LeftRoom");
        if (!loadOnLeftRoom.empty()) SceneManager::LoadScene(loadOnLeftRoom);
    }
    void OnPlayerEnteredRoom(const PlayerRef& p) override { Rec("Entered " + p->nickName()); }
    void OnPlayerLeftRoom(const PlayerRef& p) override { Rec("Left " + p->nickName()); }
    void OnMasterClientSwitched(const PlayerRef& p) override { Rec("Master " + p->nickName()); }
    // Records the number of entries in the table and not their values; tests read the values back
    // from the player.
    void OnPlayerPropertiesUpdate(const PlayerRef& p, const PropertyTable& t) override {
        Rec("PlayerProps " + p->nickName() + " " + std::to_string(t.size()));
    }
};

// A car-like component: remote-call targets, a pose stream, and what it saw when it woke.
class CarProbe : public Behaviour, public RemoteCallable, public NetObservable {
    PATROLI_BEHAVIOUR(CarProbe)
public:
    // These three are copied once in Awake, so they show the view as it was at that moment. Later
    // changes of owner or master do not reach them. The -1 defaults can't be mistaken for an owner
    // or id that was really assigned.
    bool awakeMine = false;
    int awakeViewId = -1;
    int awakeOwner = -1;
    // Counts runs of RPC_SirineAktif, so a call that ran twice shows up as well as one that never
    // ran.
    int lamps = 0;
    std::string chat;
    int sum = 0;
    // Stream values land here and not in the transform, so a test can tell received state from the
    // car's own pose.
    Vec3 targetPos{0, 0, 0};
    Quat targetRot = Identity();
    std::vector<std::string>* calls = nullptr;

    // The view is dereferenced without a check, so a NetworkView must already sit on the same
    // object when the probe wakes. Both builders that add a probe add the view first.
    void Awake() override {
        auto* v = GetComponent<NetworkView>();
        awakeMine = v->IsMine();
        awakeViewId = v->viewID;
        awakeOwner = v->ownerActorNr;
    }
    void RPC_SirineAktif() { ++lamps; }
    void sendchat(const std::string& line) { chat += line; }
    // The float is cut to an int before adding: 2 and 3.0f make 5, and 3.9f would also add 3.
    void RPC_Add(int a, float b) { sum += a + (int)b; }
    // Makes the three methods callable by name. A method left out here can't be reached through
    // NetworkView::RPC, even if it exists on the class.
    void RemoteCalls(RpcTable& t) override {
        PATROLI_RPC(t, RPC_SirineAktif);
        PATROLI_RPC(t, sendchat);
        PATROLI_RPC(t, RPC_Add);
    }
    // Writes position then rotation and reads them back in the same order. The stream carries bare
    // values without names, so both branches must change together.
    void OnSerializeNetworkView(NetStream& s, bool isWriting) override {
        if (isWriting) {
            s.SendNext(transform().position());
            s.SendNext(transform().rotation());
        } else {
            s.ReceiveNext(targetPos);
            s.ReceiveNext(targetRot);
        }
    }
};

// Builds the car template: a root with view and probe, and one child with a view of its own. Spawn
// tests rely on this shape, since the root's view takes the owner's first free id and the wheel's
// the next, such as 1001 and 1002.
GameObject* BuildCar(Engine& e) {
    auto* root = e.CreateObject("Car");
    auto* view = root->AddComponent<NetworkView>();
    auto* probe = root->AddComponent<CarProbe>();
    // Only views with observed components write to the stream. The wheel's view gets none, which
    // the stream test uses to check that it stays silent.
    view->observed.push_back(probe);
    // A second view deeper in the tree gets the next id of the same owner.
    auto* wheel = e.CreateObject("Wheel", root);
    wheel->AddComponent<NetworkView>();
    return root;
}

struct NetFixture : ::testing::Test {
    testsupport::TempDir dir;
    // Target of g_reports. It belongs to the fixture, so every test starts with an empty list.
    std::vector<std::string> reports;
    std::unique_ptr<Engine> engine;
    // Borrowed from Net::Service() and not owned here; set again in SetUp for each test's engine.
    NetworkService* net = nullptr;
    std::unique_ptr<testsupport::FakePeer> peer;  // the room's other clients

    void SetUp() override {
        // Set first, so that a recorder has somewhere to write from the moment it exists.
        g_reports = &reports;
        EngineConfig cfg;
        cfg.dataDir = dir.str();
        cfg.seed = 7;
        engine = std::make_unique<Engine>(cfg);
        engine->log().echo = false;
        // The name is the key that both Net::Instantiate and the peer's Spawn look up.
        engine->RegisterTemplate("Car", BuildCar);
        engine->RegisterScene("MenuAwal", 0, [](Engine& e) { e.CreateObject("Menu"); });
        engine->RegisterScene("MenuLoading", 1, [](Engine& e) { e.CreateObject("Loading"); });
        // This scene's view is made by the scene builder and not by Instantiate, so no player owns
        // it and control follows the master.
        engine->RegisterScene("Kota 1", 2, [](Engine& e) {
            auto* lamp = e.CreateObject("SceneLamp");
            lamp->AddComponent<NetworkView>();
            lamp->AddComponent<CarProbe>();
        });
        engine->LoadSceneNow("MenuAwal");
        net = &Net::Service();
        net->SetNickName("Budi");
        // Built last because it works on the service taken from the engine above.
        peer = std::make_unique<testsupport::FakePeer>(*net);
    }
    // Tears down in reverse order: the peer refers to the service, so it goes before the engine.
    // The report list is detached last, so a report sent while the engine shuts down would still
    // have a valid target.
    void TearDown() override {
        peer.reset();
        engine.reset();
        g_reports = nullptr;
    }
    // Puts a recorder on its own root object that survives scene loads, so reports around a load
    // are not lost. The id is set after AddComponent, so anything reported during the add would
    // carry the default "r".
    ReportRecorder* Recorder(const std::string& id = "r") {
        auto* go = engine->CreateObject("Recorder " + id);
        DontDestroyOnLoad(go);
        auto* r = go->AddComponent<ReportRecorder>();
        r->id = id;
        return r;
    }
    void Frames(int n, double dt = 1.0 / 60) {
        for (int i = 0; i < n; ++i) engine->Tick(dt);
    }
    // Switches to offline mode and creates the room "Budi". With a recorder present this adds
    // ConnectedToMaster, CreatedRoom and JoinedRoom, or only the last two if offline mode was
    // already on. A failed ASSERT here returns from this helper only; the calling test carries on.
    void OfflineRoom(int maxPlayers) {
        ASSERT_TRUE(Net::SetOfflineMode(true));
        RoomOptions o;
        o.maxPlayers = maxPlayers;
        ASSERT_TRUE(Net::CreateRoom("Budi", o));
    }
    bool Logged(const std::string& text) const { return engine->log().Contains(text); }
    // Looks for the fragment inside each entry's text, for messages of which a test knows only a
    // part.
    bool LoggedContaining(const std::string& part) const {
        for (auto& e : engine->log().entries())
            if (e.text.find(part) != std::string::npos) return true;
        return false;
    }
};

// A wire that records requests and hands back the events a test queues.
class ScriptedTransport : public NetTransport {
public:
    // One string per request in call order, holding the verb and at most a few arguments, so a
    // test can compare the whole conversation at once.
    std::vector<std::string> requests;
    // Events wait here until the service polls. Tests push to it directly to play the server.
    std::vector<NetEvent> toDeliver;
    // Returning true means only that the request went out. The client counts as connected once a
    // ConnectedToMaster event has been polled.
    bool Connect(const NetSettings&, const std::string& v, const AuthenticationValues&, const std::string&) override {
        requests.push_back("Connect " + v);
        return true;
    }
    // Queues the answer and does not deliver it, as a server's reply would arrive later. The
    // Disconnected report therefore shows up in the next frame and not inside the call.
    void Disconnect() override {
        requests.push_back("Disconnect");
        NetEvent ev;
        ev.type = NetEvent::Type::Disconnected;
        ev.cause = DisconnectCause::DisconnectByClientLogic;
        toDeliver.push_back(ev);
    }
    bool JoinLobby(const TypedLobby&) override { return Req("JoinLobby"); }
    bool LeaveLobby() override { return Req("LeaveLobby"); }
    bool CreateRoom(const std::string& n, const RoomOptions&, const TypedLobby&, const std::vector<std::string>&) override {
        return Req("CreateRoom " + n);
    }
    bool JoinRoom(const std::string& n, const std::vector<std::string>&) override { return Req("JoinRoom " + n); }
    bool JoinRandomRoom(const PropertyTable&, int, const TypedLobby&) override { return Req("JoinRandomRoom"); }
    bool JoinOrCreateRoom(const std::string& n, const RoomOptions&, const TypedLobby&, const std::vector<std::string>&) override {
        return Req("JoinOrCreateRoom " + n);
    }
    bool LeaveRoom(bool inactive) override { return Req(std::string("LeaveRoom ") + (inactive ? "inactive" : "remove")); }
    bool SetRoomProperties(const PropertyTable&) override { return Req("SetRoomProperties"); }
    bool SetRoomFlags(bool, bool) override { return Req("SetRoomFlags"); }
    bool SetPlayerProperties(int, const PropertyTable&) override { return Req("SetPlayerProperties"); }
    bool SetNickName(const std::string&) override { return Req("SetNickName"); }
    bool SetMasterClient(int) override { return Req("SetMasterClient"); }
    bool FindFriends(const std::vector<std::string>&) override { return Req("FindFriends"); }
    bool SendRpc(int id, const std::string& m, RpcTarget t, const std::vector<NetValue>&) override {
        return Req("Rpc " + std::to_string(id) + " " + m + " " + ToString(t));
    }
    bool SendStream(int id, const std::vector<NetValue>&) override { return Req("Stream " + std::to_string(id)); }
    bool SendInstantiate(const InstantiateMessage& m) override { return Req("Instantiate " + m.templateName); }
    bool SendDestroy(int id) override { return Req("Destroy " + std::to_string(id)); }
    bool SendLoadLevel(const std::string& s) override { return Req("LoadLevel " + s); }
    void Flush() override {}
    // Appends to the caller's list and then empties the queue, so an event is handed over once.
    void Poll(std::vector<NetEvent>& out) override {
        for (auto& e : toDeliver) out.push_back(e);
        toDeliver.clear();
    }
    // Differs from the 0 of offline mode, so a ping check shows which side answered.
    int RoundTripMs() const override { return 42; }
    std::string Region() const override { return "asia"; }

private:
    // Records and accepts everything. A false result seen by a test with this wire therefore comes
    // from the service and not from here.
    bool Req(std::string s) {
        requests.push_back(std::move(s));
        return true;
    }
};

}  // namespace

// ---------------------------------------------------------------- offline switch and rooms

TEST_F(NetFixture, OfflineModeConnectsAndReportsOnTheMaster) {
    Recorder();
    EXPECT_FALSE(Net::IsConnected());
    // No frame runs in this test: the state and the report below must be there when the call
    // returns.
    EXPECT_TRUE(Net::SetOfflineMode(true));
    EXPECT_TRUE(Net::OfflineMode());
    EXPECT_TRUE(Net::IsConnected());
    EXPECT_TRUE(Net::IsConnectedAndReady());
    EXPECT_EQ(Net::NetworkClientState(), ClientState::ConnectedToMaster);
    EXPECT_EQ(Net::GetPing(), 0);
    // A second switch changes nothing and reports nothing.
    EXPECT_TRUE(Net::SetOfflineMode(true));
    EXPECT_EQ(reports, (std::vector<std::string>{"r:ConnectedToMaster"}));
    EXPECT_FALSE(Net::ConnectUsingSettings("1.0.1"));
}

TEST_F(NetFixture, OfflineModeCannotBeSwitchedOnWhileOnline) {
    // The service takes ownership through the unique_ptr; the raw pointer is kept to queue events
    // and read requests, and is valid only while the service holds this transport.
    auto* wire = new ScriptedTransport;
    net->SetTransport(std::unique_ptr<NetTransport>(wire));
    // Keeps lobby traffic out of the request list, which is compared in full at the end.
    net->autoJoinLobby = false;
    Recorder();
    ASSERT_TRUE(Net::ConnectUsingSettings("1.0.1"));
    EXPECT_TRUE(Net::IsConnecting());
    // Refused while the connection is still being made, and again below once it stands.
    EXPECT_FALSE(Net::SetOfflineMode(true));
    EXPECT_FALSE(Net::OfflineMode());

    // Online reports wait for the frame pump.
    wire->toDeliver.push_back({});  // ConnectedToMaster
    EXPECT_TRUE(reports.empty());
    Frames(1);
    EXPECT_EQ(reports, (std::vector<std::string>{"r:ConnectedToMaster"}));
    EXPECT_TRUE(Net::IsConnected());
    EXPECT_EQ(Net::GetPing(), 42);
    EXPECT_FALSE(Net::SetOfflineMode(true));

    // The client stops counting as connected at once, but the report waits for the event that the
    // wire queued, which the next frame polls.
    Net::Disconnect();
    EXPECT_FALSE(Net::IsConnected());
    Frames(1);
    EXPECT_EQ(reports.back(), "r:Disconnected DisconnectByClientLogic");
    EXPECT_TRUE(Net::SetOfflineMode(true));
    // The full list also proves that neither the refused nor the accepted offline switch sent
    // anything over the wire.
    EXPECT_EQ(wire->requests, (std::vector<std::string>{"Connect 1.0.1", "Disconnect"}));
}

TEST_F(NetFixture, OnlineOperationsWithoutTransportAreNotSentAndSayWhy) {
    // The fixture sets no transport, so the call must fail at once and leave a reason in the log.
    EXPECT_FALSE(Net::ConnectUsingSettings("1.0.1"));
    EXPECT_TRUE(Logged("ConnectUsingSettings not sent: no online transport is available"));
    EXPECT_FALSE(Net::IsConnected());
    // Nothing to create a room on.
    EXPECT_FALSE(Net::CreateRoom("x"));
    EXPECT_FALSE(Net::JoinLobby());
    EXPECT_FALSE(Net::FindFriends({"a"}));
    EXPECT_EQ(Net::CurrentRoom(), nullptr);
}

TEST_F(NetFixture, OfflineRoomHasItsOptionsAndThisClientAsMaster) {
    Recorder();
    ASSERT_TRUE(Net::SetOfflineMode(true));
    RoomOptions o;
    // Hidden, closed and with a single seat: none of this keeps out the creator, who is in the
    // room when CreateRoom returns.
    o.isVisible = false;
    o.isOpen = false;
    o.maxPlayers = 1;
    o.customRoomProperties["rahasia"] = 1;
    EXPECT_TRUE(Net::CreateRoom(Net::NickName(), o));
    // The reports ran inside the call, so the game can load a scene right after.
    EXPECT_EQ(reports, (std::vector<std::string>{"r:ConnectedToMaster", "r:CreatedRoom", "r:JoinedRoom"}));
    NetRoom* room = Net::CurrentRoom();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->name(), "Budi");
    EXPECT_EQ(room->playerCount(), 1);
    EXPECT_EQ(room->maxPlayers(), 1);
    EXPECT_FALSE(room->isOpen());
    EXPECT_FALSE(room->isVisible());
    EXPECT_EQ(GetInt(room->customProperties(), "rahasia"), 1);
    EXPECT_TRUE(Net::IsMasterClient());
    EXPECT_EQ(Net::LocalPlayer()->nickName(), "Budi");
    EXPECT_EQ(Net::MasterClient(), Net::LocalPlayer());
    EXPECT_EQ(Net::NetworkClientState(), ClientState::Joined);
    // One room at a time.
    EXPECT_FALSE(Net::CreateRoom("again"));
}

TEST_F(NetFixture, OfflineRoomWithoutNameGetsOne) {
    OfflineRoom(0);
    EXPECT_FALSE(Net::CurrentRoom()->name().empty());
}

TEST_F(NetFixture, OfflineJoinsFindNoRoomButJoinOrCreateCreates) {
    Recorder();
    ASSERT_TRUE(Net::SetOfflineMode(true));
    reports.clear();
    // True means that the request was accepted, not that a room was found. The failure comes as a
    // report with its code, and CurrentRoom stays null.
    EXPECT_TRUE(Net::JoinRandomRoom({{"mapduel", 3}}, 2));
    EXPECT_TRUE(Net::JoinRoom("Andi"));
    EXPECT_EQ(Net::CurrentRoom(), nullptr);
    EXPECT_TRUE(Net::JoinOrCreateRoom("Andi"));
    EXPECT_EQ(reports, (std::vector<std::string>{"r:JoinRandomFailed " + std::to_string(NetError::NoRandomMatchFound),
                                                 "r:JoinRoomFailed " + std::to_string(NetError::GameDoesNotExist),
                                                 "r:CreatedRoom", "r:JoinedRoom"}));
    // Unlike the joins above, these are refused by the return value, since offline mode has no
    // lobby or friends to ask.
    EXPECT_FALSE(Net::JoinLobby());
    EXPECT_FALSE(Net::FindFriends({"Andi"}));
}

TEST_F(NetFixture, LeavingReportsInOrderForEveryPath) {
    struct Case {
        const char* name;
        // Runs with the client in a fresh offline room; `expected` lists just the reports made
        // during this call.
        std::function<void()> leave;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases = {
        {"leave then disconnect", [] { Net::LeaveRoom(); Net::Disconnect(); },
         {"r:LeftRoom", "r:Disconnected DisconnectByClientLogic"}},
        {"leave removing the player", [] { Net::LeaveRoom(false); }, {"r:LeftRoom"}},
        {"disconnect from the room", [] { Net::Disconnect(); }, {"r:LeftRoom", "r:Disconnected DisconnectByClientLogic"}},
        {"offline switched off", [] { Net::SetOfflineMode(false); },
         {"r:LeftRoom", "r:Disconnected DisconnectByClientLogic"}},
    };
    auto* rec = Recorder();
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        OfflineRoom(1);
        // Drops the reports from entering the room, so the comparison sees only the leaving.
        reports.clear();
        c.leave();
        EXPECT_EQ(reports, c.expected);
        EXPECT_FALSE(Net::InRoom());
        // A second leave or disconnect has nothing to report.
        reports.clear();
        EXPECT_FALSE(Net::LeaveRoom());
        // Only paths that ended offline mode have nothing left to disconnect. After a plain
        // LeaveRoom offline mode can still be on, and a Disconnect would then rightly report.
        if (!Net::OfflineMode()) {
            Net::Disconnect();
            EXPECT_TRUE(reports.empty());
            EXPECT_FALSE(Net::IsConnected());
        }
        // Brings every path to the same disconnected state, and the clear discards what this may
        // report, so the next case starts level.
        Net::Disconnect();
        reports.clear();
    }
    (void)rec;
}

TEST_F(NetFixture, GameLeavesThroughRoomLeftReportAndCarGoesWithTheRoom) {
    auto* rec = Recorder();
    // Starts the chain under test: LeaveRoom reports LeftRoom, and the recorder's handler asks for
    // this scene from inside that report.
    rec->loadOnLeftRoom = "MenuLoading";
    OfflineRoom(1);
    engine->LoadScene("Kota 1");
    Frames(1);
    GameObject* car = Net::Instantiate("Car", {6693.08f, 11, 3155.93f}, Identity());
    ASSERT_NE(car, nullptr);
    // Scene loads now spare the car, so its disappearance below can come only from leaving the
    // room.
    DontDestroyOnLoad(car);
    // A handle turns false when its object is destroyed, which a raw pointer could not show.
    Handle<GameObject> carHandle(car);

    Net::LeaveRoom();
    Net::Disconnect();
    // The requested load takes effect during a frame, so the scene name is checked after it.
    Frames(1);
    EXPECT_EQ(engine->activeSceneName(), "MenuLoading");
    // The room's objects do not outlive it, so the next game spawns a fresh car.
    EXPECT_FALSE(carHandle);
    EXPECT_FALSE(Net::IsConnected());
}

// ---------------------------------------------------------------- players

TEST_F(NetFixture, RoomOfThreeMasterSwitchAndDeparture) {
    auto* rec = Recorder();
    OfflineRoom(3);
    reports.clear();
    PlayerRef andi = peer->AddPlayer("Andi", "Andi");
    PlayerRef citra = peer->AddPlayer("Citra");
    ASSERT_TRUE(andi && citra);
    EXPECT_EQ(peer->AddPlayer("Dewi"), nullptr);  // full
    EXPECT_EQ(Net::CurrentRoom()->playerCount(), 3);
    auto list = Net::PlayerList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], Net::LocalPlayer());
    EXPECT_EQ(list[1], andi);
    EXPECT_EQ(Net::PlayerListOthers().size(), 2u);
    EXPECT_TRUE(Net::IsMasterClient());
    EXPECT_FALSE(andi->isMasterClient());

    // Owned by Andi, so that his departure below must take the car with him.
    GameObject* andisCar = peer->Spawn("Car", {}, Identity(), andi->actorNumber());
    ASSERT_NE(andisCar, nullptr);
    Handle<GameObject> h(andisCar);

    EXPECT_TRUE(Net::SetMasterClient(andi));
    EXPECT_FALSE(Net::IsMasterClient());
    EXPECT_TRUE(andi->isMasterClient());
    // Only the master hands the role on.
    EXPECT_FALSE(Net::SetMasterClient(Net::LocalPlayer()));

    // Andi holds the master role when he goes, so it must pass on. It returns to the local player
    // and not to Citra, and Left is reported before the new Master.
    EXPECT_TRUE(peer->RemovePlayer(andi->actorNumber()));
    EXPECT_TRUE(Net::IsMasterClient());
    Frames(1);
    EXPECT_FALSE(h);
    // The exact list also shows that the rejected fourth player and the refused handover reported
    // nothing.
    EXPECT_EQ(reports, (std::vector<std::string>{"r:Entered Andi", "r:Entered Citra", "r:Master Andi", "r:Left Andi",
                                                 "r:Master Budi"}));
    (void)rec;
}

TEST_F(NetFixture, PlayerPropertiesReadBackAtOnce) {
    Recorder();
    OfflineRoom(1);
    reports.clear();
    EXPECT_TRUE(Net::LocalPlayer()->SetCustomProperties({{"Ping", Net::GetPing()}}));
    // The default of -1 separates a stored 0, the offline ping, from a missing key.
    EXPECT_EQ(GetInt(Net::LocalPlayer()->customProperties(), "Ping", -1), 0);
    Net::LocalPlayer()->SetCustomProperties({{"Ping", 85}});
    EXPECT_EQ(GetInt(Net::LocalPlayer()->customProperties(), "Ping"), 85);
    // An empty value removes the key instead of storing a blank. It still counts as an update,
    // which makes three reports in all.
    Net::LocalPlayer()->SetCustomProperties({{"Ping", NetValue{}}});
    EXPECT_FALSE(HasKey(Net::LocalPlayer()->customProperties(), "Ping"));
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0], "r:PlayerProps Budi 1");
}

// ---------------------------------------------------------------- spawning and ownership

TEST_F(NetFixture, SpawnSetsOwnerAndViewIdsBeforeAwake) {
    OfflineRoom(3);
    PlayerRef andi = peer->AddPlayer("Andi");
    // The last argument is spawn data; its single value must arrive in the view's
    // instantiationData.
    GameObject* mine = Net::Instantiate("Car", {1, 2, 3}, Euler(0, 90, 0), 0, {ToNetValue(7)});
    GameObject* theirs = peer->Spawn("Car", {4, 5, 6}, Identity(), andi->actorNumber());
    ASSERT_TRUE(mine && theirs);

    auto* p = mine->GetComponent<CarProbe>();
    EXPECT_TRUE(p->awakeMine);
    EXPECT_EQ(p->awakeOwner, 1);
    // View ids are the owner's actor number times 1000 plus a running index: actor 1 gets 1001 for
    // the root and 1002 for the wheel, and an actor 2 would start at 2001.
    EXPECT_EQ(p->awakeViewId, 1001);
    EXPECT_EQ(mine->transform().GetChild(0)->gameObject().GetComponent<NetworkView>()->viewID, 1002);
    EXPECT_EQ(mine->transform().position(), Vec3(1, 2, 3));
    EXPECT_EQ(mine->GetComponent<NetworkView>()->instantiationData.size(), 1u);

    auto* q = theirs->GetComponent<CarProbe>();
    EXPECT_FALSE(q->awakeMine);
    EXPECT_EQ(q->awakeOwner, andi->actorNumber());
    EXPECT_EQ(q->awakeViewId, andi->actorNumber() * 1000 + 1);
    EXPECT_EQ(net->GetView(1001), mine->GetComponent<NetworkView>());

    // A second car of the same owner takes the next free ids.
    GameObject* second = Net::Instantiate("Car", {}, Identity());
    // The first car still holds 1001 and 1002, so the next root takes 1003.
    EXPECT_EQ(second->GetComponent<NetworkView>()->viewID, 1003);
}

TEST_F(NetFixture, SpawnNeedsARoomAndAKnownTemplate) {
    // The template exists, so the missing room alone causes this failure. Once in a room, an
    // unknown template name fails on its own.
    EXPECT_EQ(Net::Instantiate("Car", {}, Identity()), nullptr);
    EXPECT_TRUE(Logged("Instantiate of Car failed: the client is not in a room"));
    OfflineRoom(1);
    EXPECT_EQ(Net::Instantiate("Truk", {}, Identity()), nullptr);
    EXPECT_TRUE(Logged("Instantiate of Truk failed: no template of that name"));
    EXPECT_EQ(peer->Spawn("Car", {}, Identity(), 5), nullptr);  // not a member
}

TEST_F(NetFixture, SceneViewsBelongToTheMaster) {
    OfflineRoom(2);
    engine->LoadSceneNow("Kota 1");
    auto* lamp = engine->FindPath("SceneLamp")->GetComponent<NetworkView>();
    EXPECT_TRUE(lamp->isSceneView());
    // Scene views are numbered from 1, below the player ranges that begin at 1001, so the two
    // can't collide.
    EXPECT_EQ(lamp->viewID, 1);
    EXPECT_TRUE(lamp->IsMine());
    PlayerRef andi = peer->AddPlayer("Andi");
    // Control moves with the role while the view stays the same, so game code must ask IsMine()
    // again and not keep an old answer.
    Net::SetMasterClient(andi);
    EXPECT_FALSE(lamp->IsMine());
    EXPECT_EQ(lamp->controllerActorNr(), andi->actorNumber());
}

// ---------------------------------------------------------------- remote calls

TEST_F(NetFixture, RemoteCallsRunTheSendersCopyByTarget) {
    struct Case {
        RpcTarget target;
        // Whether the local client should hold the master role when the call is made.
        bool master;
        // Runs expected on the sender's own copy; nothing is checked here about other clients.
        int expectedLocal;
    };
    // Cases with the master role come first, because the local client can give the role away but
    // not take it back.
    const Case cases[] = {
        {RpcTarget::All, true, 1},          {RpcTarget::AllBuffered, true, 1}, {RpcTarget::AllViaServer, true, 1},
        {RpcTarget::Others, true, 0},       {RpcTarget::MasterClient, true, 1}, {RpcTarget::MasterClient, false, 0},
        {RpcTarget::All, false, 1},
    };
    OfflineRoom(2);
    PlayerRef andi = peer->AddPlayer("Andi");
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(ToString(c.target)) + (c.master ? " master" : " other"));
        // Acts once, at the first case without the role. The ASSERT_FALSE stops the test if a
        // later row asks for the role again.
        if (Net::IsMasterClient() != c.master) {
            ASSERT_FALSE(c.master);
            ASSERT_TRUE(Net::SetMasterClient(andi));
        }
        // A new car per case, so its lamp count starts at 0.
        GameObject* car = Net::Instantiate("Car", {}, Identity());
        auto* probe = car->GetComponent<CarProbe>();
        car->GetComponent<NetworkView>()->RPC("RPC_SirineAktif", c.target);
        EXPECT_EQ(probe->lamps, c.expectedLocal);  // already, before any frame
        // The call is listed as sent for every target, even for Others, where nothing runs
        // locally.
        EXPECT_EQ(net->sentRpcs().back().method, "RPC_SirineAktif");
        EXPECT_EQ(net->sentRpcs().back().target, c.target);
    }
}

TEST_F(NetFixture, RemoteCallArgumentsAndUnknownNames) {
    OfflineRoom(1);
    GameObject* car = Net::Instantiate("Car", {}, Identity());
    auto* view = car->GetComponent<NetworkView>();
    auto* probe = car->GetComponent<CarProbe>();

    view->RPC("sendchat", RpcTarget::All, "\nBudi:halo");
    view->RPC("RPC_Add", RpcTarget::All, 2, 3.0f);
    EXPECT_EQ(probe->chat, "\nBudi:halo");
    EXPECT_EQ(probe->sum, 5);

    // Counted first, so the check below can prove that three bad calls add exactly one log entry
    // each.
    size_t errorsBefore = engine->log().entries().size();
    view->RPC("RPC_TidakAda", RpcTarget::All);
    view->RPC("RPC_Add", RpcTarget::All, "dua", 3.0f);  // wrong types
    view->RPC("RPC_Add", RpcTarget::All, 2);            // too few
    EXPECT_EQ(probe->sum, 5);
    EXPECT_EQ(probe->lamps, 0);
    EXPECT_TRUE(LoggedContaining("RPC 'RPC_TidakAda' dropped: no component of Car"));
    EXPECT_TRUE(LoggedContaining("argument types do not match"));
    EXPECT_TRUE(LoggedContaining("expects 2 arguments, got 1"));
    EXPECT_EQ(engine->log().entries().size(), errorsBefore + 3);
    // Two good calls plus three dropped ones: a call counts as sent even if no local method could
    // run it.
    EXPECT_EQ(net->sentRpcCount(), 5);
}

TEST_F(NetFixture, ReceivedRemoteCallsAreCheckedBySender) {
    OfflineRoom(2);
    PlayerRef andi = peer->AddPlayer("Andi");
    GameObject* replica = peer->Spawn("Car", {}, Identity(), andi->actorNumber());
    auto* probe = replica->GetComponent<CarProbe>();
    int id = replica->GetComponent<NetworkView>()->viewID;

    peer->Rpc(id, "RPC_SirineAktif", {}, andi->actorNumber());
    EXPECT_EQ(probe->lamps, 1);
    // The view and method are valid here, so only the unknown sender can cause the drop. The next
    // call reverses this, with a known sender and an unknown view.
    peer->Rpc(id, "RPC_SirineAktif", {}, 9);  // nobody in the room
    peer->Rpc(777, "RPC_SirineAktif", {}, andi->actorNumber());
    EXPECT_EQ(probe->lamps, 1);
    EXPECT_TRUE(LoggedContaining("the sender is not in the room"));
    EXPECT_TRUE(LoggedContaining("no view 777"));
}

// ---------------------------------------------------------------- state streams

TEST_F(NetFixture, StreamsAreWrittenAtTheSerializationRate) {
    struct Case {
        int rate;
        double dt;
        int frames;
        long expectedTicks;
    };
    // Each row spans one second. At 60 frames of 1/60 s, a rate of 20 gives 20 ticks. Five frames
    // of 0.2 s would owe 20 as well, but with one tick per frame only 5 happen.
    const Case cases[] = {
        {20, 1.0 / 60, 60, 20},
        {10, 1.0 / 60, 60, 10},
        {20, 1.0 / 30, 30, 20},
        {20, 0.2, 5, 5},  // slow frames: one tick each, never a burst
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " per second at dt " + std::to_string(c.dt));
        OfflineRoom(2);
        PlayerRef andi = peer->AddPlayer("Andi");
        Net::SetSerializationRate(c.rate);
        GameObject* car = Net::Instantiate("Car", {1, 2, 3}, Identity());
        GameObject* replica = peer->Spawn("Car", {}, Identity(), andi->actorNumber());
        // The counter runs on across cases, so only the difference is compared.
        long before = net->serializationTicks();
        Frames(c.frames, c.dt);
        EXPECT_EQ(net->serializationTicks() - before, c.expectedTicks);
        auto* view = car->GetComponent<NetworkView>();
        EXPECT_EQ(view->writeCount(), c.expectedTicks);
        // Two values in the order that the probe sends them: position, then rotation.
        ASSERT_EQ(view->lastWritten().size(), 2u);
        EXPECT_EQ(std::get<Vec3>(view->lastWritten()[0]), Vec3(1, 2, 3));
        EXPECT_TRUE(std::holds_alternative<Quat>(view->lastWritten()[1]));
        // Replicas are read, never written; views without observed components write nothing.
        EXPECT_EQ(replica->GetComponent<NetworkView>()->writeCount(), 0);
        EXPECT_EQ(car->transform().GetChild(0)->gameObject().GetComponent<NetworkView>()->writeCount(), 0);
        // Leaves the room and lets a frame pass, so the next case starts without these cars and
        // players.
        Net::Disconnect();
        Frames(1);
    }
    // Outside a room there is nobody to write for.
    long before = net->serializationTicks();
    // Half a second at the last rate of 20 would be about 10 ticks inside a room.
    Frames(30);
    EXPECT_EQ(net->serializationTicks(), before);
}

TEST_F(NetFixture, ReplicaReadsItsOwnersStreamOnly) {
    OfflineRoom(3);
    PlayerRef andi = peer->AddPlayer("Andi");
    PlayerRef citra = peer->AddPlayer("Citra");
    GameObject* replica = peer->Spawn("Car", {}, Identity(), andi->actorNumber());
    auto* probe = replica->GetComponent<CarProbe>();
    int id = replica->GetComponent<NetworkView>()->viewID;
    Quat turned = Euler(0, 45, 0);

    // No sender is given, and the stream is accepted as coming from the car's owner.
    peer->Stream(id, {Vec3(10, 0, 5), turned});
    EXPECT_EQ(probe->targetPos, Vec3(10, 0, 5));
    EXPECT_FLOAT_EQ(Angle(probe->targetRot, turned), 0);
    EXPECT_EQ(replica->GetComponent<NetworkView>()->readCount(), 1);

    // Someone else's stream for Andi's car, a stream for our own car, and a bad one: dropped or unchanged.
    peer->Stream(id, {Vec3(99, 0, 0), turned}, citra->actorNumber());
    EXPECT_EQ(probe->targetPos, Vec3(10, 0, 5));
    GameObject* mine = Net::Instantiate("Car", {}, Identity());
    // Andi is in the room but does not control this car, so the probe's target must keep its
    // default of zero.
    peer->Stream(mine->GetComponent<NetworkView>()->viewID, {Vec3(5, 5, 5), turned}, andi->actorNumber());
    EXPECT_EQ(mine->GetComponent<CarProbe>()->targetPos, Vec3(0, 0, 0));
    // The number of values is right but the types are not: a float stands where a Vec3 is read.
    // The last good position must survive and the mismatch must be logged.
    peer->Stream(id, {1.5f, std::string("x")});
    EXPECT_EQ(probe->targetPos, Vec3(10, 0, 5));
    EXPECT_TRUE(LoggedContaining("did not match its readers"));
    EXPECT_TRUE(LoggedContaining("that client does not control it"));
}

// ---------------------------------------------------------------- report targets and dispatch

TEST_F(NetFixture, ReportsReachOnlyActiveBehaviours) {
    auto* active = Recorder("active");
    auto* disabled = Recorder("disabled");
    // Three ways to be silent are covered: the component is switched off, its own object is
    // inactive, or only a parent is inactive.
    disabled->SetEnabled(false);
    auto* hidden = Recorder("hidden");
    hidden->gameObject().SetActive(false);
    auto* parent = engine->CreateObject("Parent");
    auto* child = engine->CreateObject("Child", parent);
    // Added by hand because Recorder() creates root objects, and this one must sit under a parent.
    child->AddComponent<ReportRecorder>()->id = "child";
    parent->SetActive(false);

    OfflineRoom(1);
    EXPECT_EQ(reports, (std::vector<std::string>{"active:ConnectedToMaster", "active:CreatedRoom", "active:JoinedRoom"}));

    reports.clear();
    // The change counts from the very next report. The hidden and child recorders stay silent
    // throughout.
    disabled->SetEnabled(true);
    active->SetEnabled(false);
    Net::LeaveRoom();
    EXPECT_EQ(reports, (std::vector<std::string>{"disabled:LeftRoom"}));
}

TEST_F(NetFixture, PausedDispatchWaitsUntilTheRoomLevelHasLoaded) {
    OfflineRoom(2);
    PlayerRef andi = peer->AddPlayer("Andi");
    GameObject* replica = peer->Spawn("Car", {}, Identity(), andi->actorNumber());
    // The replica must live through the level load below; otherwise the waiting calls would lose
    // their target and `probe` would dangle.
    DontDestroyOnLoad(replica);
    auto* probe = replica->GetComponent<CarProbe>();
    int id = replica->GetComponent<NetworkView>()->viewID;

    Net::SetMessageQueueRunning(false);
    peer->Rpc(id, "RPC_SirineAktif", {}, andi->actorNumber());
    peer->Rpc(id, "sendchat", {std::string("a")}, andi->actorNumber());
    // Frames alone must not release the waiting calls while dispatch is paused.
    Frames(2);
    EXPECT_EQ(probe->lamps, 0);

    Net::SetAutomaticallySyncScene(true);
    Net::LoadLevel("Kota 1");
    Frames(1);  // the load happens at the end of this frame
    EXPECT_EQ(engine->activeSceneName(), "Kota 1");
    // Nothing in the test switches dispatch back on; finishing the level load does it.
    EXPECT_TRUE(Net::IsMessageQueueRunning());
    // The held calls run in the frame after the load, and both arrive, so none was lost while
    // waiting.
    Frames(1);
    EXPECT_EQ(probe->lamps, 1);
    EXPECT_EQ(probe->chat, "a");
}

TEST_F(NetFixture, OfflineAnswersStayInsideTheCallWhileDispatchIsPaused) {
    Recorder();
    // Paused before anything else, so every answer below comes in spite of the pause.
    Net::SetMessageQueueRunning(false);
    ASSERT_TRUE(Net::SetOfflineMode(true));
    RoomOptions o;
    o.maxPlayers = 2;
    ASSERT_TRUE(Net::CreateRoom("Budi", o));
    EXPECT_EQ(reports, (std::vector<std::string>{"r:ConnectedToMaster", "r:CreatedRoom", "r:JoinedRoom"}));

    // What another client sends waits for dispatch; this client's own requests do not.
    peer->AddPlayer("Andi");
    // Andi's entry is still queued, so the room holds only the local player.
    EXPECT_EQ(Net::CurrentRoom()->playerCount(), 1);
    reports.clear();
    Net::LocalPlayer()->SetCustomProperties({{"Ping", 3}});
    Net::LeaveRoom();
    EXPECT_EQ(reports, (std::vector<std::string>{"r:PlayerProps Budi 1", "r:LeftRoom"}));
    EXPECT_FALSE(Net::InRoom());
    Net::SetMessageQueueRunning(true);
    Frames(1);  // the waiting entry has no room to enter any more
    // Still the same two reports: Andi's late entry is dropped and does not appear as Entered.
    EXPECT_EQ(reports.size(), 2u);
}
