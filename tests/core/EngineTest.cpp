/*
 * Runs the engine core through its lifecycle, frame phases, services, delayed calls, coroutines,
 * scenes, preferences and random numbers, and compares what happened with an exact expected order.
 * Probe behaviours and services append a label for each hook to a vector that a global points to,
 * so the order of the labels is the order of the calls. The global has to be set before a probe's
 * first hook and stay valid until its last, since teardown calls hooks too. Time moves only
 * through Tick with fixed lengths, so results can be pinned to a frame number: 0.02 s gives one
 * physics step, and the fixture's Frames uses 1/60 s.
 */
#include "platform/core/Engine.h"
#include "platform/core/Statics.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <random>

using namespace platform;

namespace {

// Recorder and Ordered write through this without a null test, so it has to point at a living
// vector as long as one of them can still be called.
std::vector<std::string>* g_calls = nullptr;

// Writes "id.Hook" for each lifecycle hook. Outside a build batch Awake and OnEnable run inside
// AddComponent, before a test can set id, so they appear under the default "r".
class Recorder : public Behaviour {
    PATROLI_BEHAVIOUR(Recorder)
public:
    std::string id = "r";
    void Rec(const std::string& s) { g_calls->push_back(id + "." + s); }
    void Awake() override { Rec("Awake"); }
    void OnEnable() override { Rec("OnEnable"); }
    void OnDisable() override { Rec("OnDisable"); }
    void Start() override { Rec("Start"); }
    void FixedUpdate() override { Rec("FixedUpdate"); }
    void Update() override { Rec("Update"); }
    void LateUpdate() override { Rec("LateUpdate"); }
    void OnSceneLoaded(const std::string& n) override { Rec("OnSceneLoaded " + n); }
    void OnDestroy() override { Rec("OnDestroy"); }
};

// Counts before it throws, so the count shows that the engine keeps calling it after an exception.
class Thrower : public Behaviour {
    PATROLI_BEHAVIOUR(Thrower)
public:
    int updates = 0;
    void Update() override {
        ++updates;
        throw std::runtime_error("boom");
    }
};

class Blinker : public Behaviour {
    PATROLI_BEHAVIOUR(Blinker)
public:
    int phase = 1;
    // Holds frame numbers from two sources told apart by sign: SetLater adds them as positive,
    // Later as negative.
    std::vector<long> changes;
    Routine SetLater(int v) {
        co_await WaitForSeconds(0.2);
        phase = v;
        changes.push_back(Time::frameCount());
    }
    void Later() { changes.push_back(-Time::frameCount()); }
};

// Delayed-call targets that note which component ran what.
class Ticker : public Behaviour {
    PATROLI_BEHAVIOUR(Ticker)
public:
    std::string id;
    // Has to be set before a delayed call of A or B comes due, and the vector must outlive those
    // calls.
    std::vector<std::string>* ran = nullptr;
    void A() { ran->push_back(id + "A"); }
    void B() { ran->push_back(id + "B"); }
    void Boom() { throw std::runtime_error("late boom"); }
};

// Null except in the one test that reads it. The probes are registered for the whole program, so
// each engine made here has them, and their Rec tests for null.
std::vector<std::string>* g_serviceCalls = nullptr;

// Services of the engine's own slots; this program links no real ones. Each notes what it is
// called for, so the frame's order shows.
template <char Id>
class ProbeService : public Service {
public:
    // Runs while the Engine is being constructed, so "made" is only noted if the global was set
    // before that.
    explicit ProbeService(Engine&) { Rec("made"); }
    void Rec(const char* what) {
        if (g_serviceCalls) g_serviceCalls->push_back(std::string(1, Id) + "." + what);
    }
    void OnPhysicsStep(double) override { Rec("PhysicsStep"); }
    void OnTriggerReports() override { Rec("TriggerReports"); }
    void OnFramePump() override { Rec("FramePump"); }
    void OnSceneLoaded(const std::string&) override { Rec("SceneLoaded"); }
    void OnRender() override { Rec("Render"); }
    void OnEndOfFrame() override { Rec("EndOfFrame"); }
};
// Registered against their slots' order: the slots decide.
const ServiceMaker<ProbeService<'n'>> kNetworkProbe(ServiceSlot::Network);
// Registered after the network probe, yet expected first in each pair of calls.
const ServiceMaker<ProbeService<'p'>> kPhysicsProbe(ServiceSlot::Physics);

// Notes its Update and LateUpdate, and runs `act` in its Update.
class Ordered : public Behaviour {
    PATROLI_BEHAVIOUR(Ordered)
public:
    std::string id;
    std::function<void()> act;
    // Notes itself before running act, so its own label comes ahead of whatever act causes.
    void Update() override {
        g_calls->push_back(id);
        if (act) act();
    }
    void LateUpdate() override { g_calls->push_back(id + ".late"); }
};

// Gives each test a fresh engine on its own data folder with a fixed seed. The folder is declared
// before the engine, so it is also removed after it.
struct EngineFixture : ::testing::Test {
    testsupport::TempDir dir;
    std::vector<std::string> calls;
    std::unique_ptr<Engine> engine;
    void SetUp() override {
        g_calls = &calls;
        EngineConfig cfg;
        cfg.dataDir = dir.str();
        cfg.seed = 1;
        engine = std::make_unique<Engine>(cfg);
        engine->log().echo = false;
    }
    void TearDown() override {
        // The engine goes first, because destroying it can still call OnDisable and OnDestroy on
        // recorders, which write through g_calls.
        engine.reset();
        g_calls = nullptr;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine->Tick(1.0 / 60);
    }
};

}  // namespace

TEST_F(EngineFixture, LifecycleRunsInFrameOrder) {
    auto* go = engine->CreateObject("A");
    go->AddComponent<Recorder>();
    EXPECT_EQ(calls, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
    calls.clear();
    // Start is put off until the first frame, where it comes ahead of the physics step, while
    // Awake and OnEnable have already run inside AddComponent.
    engine->Tick(0.02);  // exactly one physics step
    EXPECT_EQ(calls, (std::vector<std::string>{"r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate"}));
    calls.clear();
    // Switching the object off and on takes effect at once, without a Tick, and brings neither a
    // second Awake nor a second Start.
    go->SetActive(false);
    go->SetActive(true);
    EXPECT_EQ(calls, (std::vector<std::string>{"r.OnDisable", "r.OnEnable"}));
}

TEST(EngineServices, MadeAtStartInSlotOrderAndCalledInTheFrameOrder) {
    std::vector<std::string> calls;
    // Set before the engine is built, since the services note "made" in their constructors.
    g_calls = g_serviceCalls = &calls;
    testsupport::TempDir dir;
    EngineConfig cfg;
    cfg.dataDir = dir.str();
    Engine engine(cfg);
    engine.log().echo = false;
    EXPECT_EQ(calls, (std::vector<std::string>{"p.made", "n.made"}));
    ASSERT_NE(engine.GetService<ProbeService<'p'>>(), nullptr);
    engine.RegisterScene("Next", 0, [](Engine& e) { e.CreateObject("X"); });
    engine.CreateObject("A")->AddComponent<Recorder>();
    // Uses up the recorder's Start and first frame, so the list below holds only a settled frame
    // plus the scene change.
    engine.Tick(0.02);
    calls.clear();
    // Only queues the load. The old scene still gets its full frame up to LateUpdate, then its
    // objects go, the services hear of the new scene, and rendering already belongs to that scene.
    engine.LoadScene("Next");
    engine.Tick(0.02);  // one physics step
    EXPECT_EQ(calls, (std::vector<std::string>{"r.FixedUpdate", "p.PhysicsStep", "n.PhysicsStep", "p.TriggerReports",
                                               "n.TriggerReports", "p.FramePump", "n.FramePump", "r.Update", "r.LateUpdate",
                                               "r.OnDisable", "r.OnDestroy", "p.SceneLoaded", "n.SceneLoaded", "p.Render",
                                               "n.Render", "p.EndOfFrame", "n.EndOfFrame"}));
    // The only Recorder went with the old scene, so the engine's teardown at the end of this test
    // has none left to write through g_calls.
    g_calls = g_serviceCalls = nullptr;
}

TEST_F(EngineFixture, PhasesKeepCreationOrderThroughEnableChangesInsideAPass) {
    std::vector<Ordered*> o;
    for (const char* id : {"a", "b", "c", "d"}) {
        o.push_back(engine->CreateObject(id)->AddComponent<Ordered>());
        o.back()->id = id;
    }
    Frames(1);
    // Switched off and on again between frames: back in its place, not at the end.
    o[0]->SetEnabled(false);
    // Done outside a pass, so the component must keep the place its creation gave it rather than
    // being appended like a new one.
    o[0]->SetEnabled(true);
    calls.clear();
    Frames(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c", "d", "a.late", "b.late", "c.late", "d.late"}));

    struct Case {
        const char* name;
        std::function<void()> setUp;  // before the frame
        std::function<void()> act;    // in b's Update
        std::vector<std::string> expected;
    };
    // The destroying case has to stay last: its object is really gone afterwards, and the loop
    // below touches all four components at the start of each case.
    std::vector<Case> cases = {
        // One further on, switched off and on by b, is still called in this pass, once.
        {"later one off then on", [] {}, [&] { o[2]->SetEnabled(false); o[2]->SetEnabled(true); },
         {"a", "b", "c", "d", "a.late", "b.late", "c.late", "d.late"}},
        // One already passed, switched on again, waits for the next pass.
        {"earlier one switched on", [&] { o[0]->SetEnabled(false); }, [&] { o[0]->SetEnabled(true); },
         {"b", "c", "d", "a.late", "b.late", "c.late", "d.late"}},
        // Switched off, or its object destroyed, by b: nothing more this frame.
        {"later one off", [] {}, [&] { o[2]->SetEnabled(false); }, {"a", "b", "d", "a.late", "b.late", "d.late"}},
        {"later object destroyed", [] {}, [&] { engine->Destroy(&o[3]->gameObject()); },
         {"a", "b", "c", "a.late", "b.late", "c.late"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous case switched off. It has to come before setUp, which may
        // switch one off again for this case.
        for (auto* x : o) x->SetEnabled(true);
        c.setUp();
        o[1]->act = c.act;
        calls.clear();
        Frames(1);
        // Cleared so that b does not repeat the action in a later frame.
        o[1]->act = nullptr;
        EXPECT_EQ(calls, c.expected);
    }
}

TEST_F(EngineFixture, BuildBatchDefersAwakeUntilFieldsAreSet) {
    // Between BeginBuild and EndBuild components are attached without being woken, so Awake sees
    // the fields the builder set; here it already notes "set" rather than "r".
    engine->BeginBuild();
    auto* go = engine->CreateObject("A");
    auto* r = go->AddComponent<Recorder>();
    r->id = "set";
    auto* child = engine->CreateObject("B", go);
    // Switched off inside the batch, so EndBuild passes this child over and its Awake waits for
    // the first activation.
    child->SetActive(false);
    child->AddComponent<Recorder>()->id = "inactive";
    EXPECT_TRUE(calls.empty());
    engine->EndBuild();
    EXPECT_EQ(calls, (std::vector<std::string>{"set.Awake", "set.OnEnable"}));
    calls.clear();
    child->SetActive(true);  // awakes on first activation
    EXPECT_EQ(calls, (std::vector<std::string>{"inactive.Awake", "inactive.OnEnable"}));
}

TEST_F(EngineFixture, HandlesTestFalseAfterDestroyAtEndOfFrame) {
    auto* go = engine->CreateObject("A");
    auto* r = go->AddComponent<Recorder>();
    Handle<GameObject> hg(go);
    Handle<Recorder> hr(r);
    // Destroy only marks the object. Until the frame ends, handles and pointers to it still work;
    // after that the handles test false and raw pointers such as go and r must not be used.
    engine->Destroy(go);
    EXPECT_TRUE(hg);  // still there until the frame ends
    Frames(1);
    EXPECT_FALSE(hg);
    EXPECT_FALSE(hr);
    EXPECT_EQ(calls.back(), "r.OnDestroy");
    EXPECT_EQ(engine->FindPath("A"), nullptr);
}

TEST_F(EngineFixture, TransformsConvertBetweenLocalAndWorld) {
    auto* parent = engine->CreateObject("P");
    auto* child = engine->CreateObject("C", parent);
    parent->transform().SetPosition({10, 0, 0});
    parent->transform().SetRotation(Euler(0, 90, 0));  // forward now +x
    // The parent's forward is +x after the quarter turn, so 2 units ahead of it is x = 10 + 2 = 12
    // in the world, and the inverse gives z = 2 again.
    child->transform().SetLocalPosition({0, 0, 2});
    Vec3 w = child->transform().position();
    EXPECT_NEAR(w.x, 12, 1e-4);
    EXPECT_NEAR(w.z, 0, 1e-4);
    Vec3 back = parent->transform().InverseTransformPoint(w);
    EXPECT_NEAR(back.z, 2, 1e-4);
    // Reparenting keeps the world pose.
    child->transform().SetParent(nullptr);
    EXPECT_NEAR(child->transform().position().x, 12, 1e-4);
    struct Angles {
        float x, y, z;
    } cases[] = {{10, 200, 30}, {89.5f, 30, 60}, {-45, 90, 0}, {0, 359, 1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.x);
        Vec3 e = EulerAngles(Euler(c.x, c.y, c.z));
        // Compared as rotations, because different angle triples can describe the same turn. The y
        // angle alone is also expected back as it was given.
        EXPECT_LT(Angle(Euler(e), Euler(c.x, c.y, c.z)), 0.05f);
        EXPECT_NEAR(e.y, c.y, 0.05f);
    }
    // Straight up or down, right stays +x.
    for (float dir : {1.f, -1.f}) EXPECT_NEAR((LookRotation({0, dir, 0}) * Vec3(1, 0, 0)).x, 1, 1e-4);
}

TEST_F(EngineFixture, HierarchyActiveAndTags) {
    auto* root = engine->CreateObject("R");
    auto* child = engine->CreateObject("C", root);
    child->SetTag("Player");
    EXPECT_EQ(engine->FindWithTag("Player"), child);
    // Switching the parent off leaves the child's own flag alone but makes it inactive in the
    // hierarchy. The tag search then passes it over, while the path search still finds it.
    root->SetActive(false);
    EXPECT_TRUE(child->activeSelf());
    EXPECT_FALSE(child->activeInHierarchy());
    EXPECT_EQ(engine->FindWithTag("Player"), nullptr);
    EXPECT_EQ(engine->FindPath("R/C"), child);
}

TEST_F(EngineFixture, ThrowingBehaviourIsLoggedAndFrameGoesOn) {
    // Created before the recorder, so its exception comes earlier in the same Update pass and
    // would stop the recorder's Update if it were not caught for each component.
    auto* t = engine->CreateObject("T")->AddComponent<Thrower>();
    engine->CreateObject("A")->AddComponent<Recorder>();
    calls.clear();
    Frames(2);
    EXPECT_EQ(t->updates, 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "r.Update"), 2);
    EXPECT_TRUE(engine->log().Contains("Exception in Thrower.Update: boom"));
}

TEST_F(EngineFixture, DelayedCallsAndRoutinesWaitGameTime) {
    auto* b = engine->CreateObject("B")->AddComponent<Blinker>();
    // This frame makes the frame count 1. The routine then resumes 12 frames later, in frame 13,
    // and the 0.5 s call runs 30 frames later, in frame 31, noted as -31.
    Frames(1);
    b->StartCoroutine(b->SetLater(2));
    b->Invoke(&Blinker::Later, 0.5);
    Frames(11);  // 11/60 s < 0.2 s
    EXPECT_EQ(b->phase, 1);
    Frames(1);  // 12/60 = 0.2 s
    EXPECT_EQ(b->phase, 2);
    ASSERT_EQ(b->changes.size(), 1u);
    EXPECT_EQ(b->changes[0], 13);
    Frames(18);
    ASSERT_EQ(b->changes.size(), 2u);
    EXPECT_EQ(b->changes[1], -31);
}

// Delayed calls run in the order they fall due, ties in the order they were made; a call made
// while others run waits for the next frame, one cancelled by an earlier call of the same frame
// does not run, and calls of a destroyed owner neither run nor count as pending.
TEST_F(EngineFixture, DelayedCallsRunInTheOrderTheyFallDue) {
    auto* b = engine->CreateObject("B")->AddComponent<Blinker>();
    auto* gone = engine->CreateObject("Gone")->AddComponent<Blinker>();
    Frames(1);
    std::vector<std::pair<std::string, long>> ran;
    auto note = [&](const char* what) { return [&ran, what] { ran.push_back({what, Time::frameCount()}); }; };
    engine->AddInvoke(b, note("c"), 0.30, "");
    // Falls due together with a2 and x but was made first, so it runs first and can still cancel
    // x. The zero-delay call it makes is already due, yet has to wait for the next frame.
    engine->AddInvoke(b, [&] {
        ran.push_back({"a", Time::frameCount()});
        engine->CancelInvokes(b, "x");
        engine->AddInvoke(b, [&] { ran.push_back({"made by a", Time::frameCount()}); }, 0, "");
    }, 0.10, "");
    engine->AddInvoke(b, note("b"), 0.20, "");
    engine->AddInvoke(b, note("a2"), 0.10, "");
    engine->AddInvoke(b, note("x"), 0.10, "x");
    engine->AddInvoke(gone, note("gone"), 0.15, "");
    // These are c, a, b, a2, x and gone. The call made by a does not exist yet.
    EXPECT_EQ(engine->pendingInvokes(), 6u);
    engine->Destroy(&gone->gameObject());
    Frames(1);
    EXPECT_EQ(engine->pendingInvokes(), 5u);
    // Half a second, well past the last due time of 0.30 s.
    Frames(30);
    const std::vector<std::string> order = {"a", "a2", "made by a", "b", "c"};
    ASSERT_EQ(ran.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(ran[i].first, order[i]);
    EXPECT_EQ(ran[1].second, ran[0].second) << "a2 falls due with a";
    EXPECT_EQ(ran[2].second, ran[0].second + 1) << "made while a ran: the next frame";
    EXPECT_LT(ran[2].second, ran[3].second);
    EXPECT_EQ(engine->pendingInvokes(), 0u);
}

// Thousands of calls pending at once, made with delays that fall due out of the order they are
// made, cancelled by method, by key and all at once, one owner destroyed with calls pending: the
// calls wrap round the end of their store, grow it while wrapped and are shifted across its end,
// and what runs, in which frame and order, and what counts as pending must be what a plain list
// sorted by due time says.
TEST_F(EngineFixture, ManyDelayedCallsKeepTheirOrderThroughCancelsAndDestroys) {
    std::vector<std::string> ran;
    std::vector<Ticker*> owners;
    for (int i = 0; i < 4; ++i) {
        auto* t = engine->CreateObject("T" + std::to_string(i))->AddComponent<Ticker>();
        t->id = std::to_string(i);
        t->ran = &ran;
        owners.push_back(t);
    }
    Frames(1);
    // One entry of the plain list that the engine is measured against. Entries stay in the list
    // and are only marked done, so an index keeps the order of making.
    struct Call {
        double due;
        int owner;
        std::string label;  // what it notes when it runs
        std::string key;    // a callable's key; empty for a method
        bool done = false;  // ran or cancelled
    };
    std::vector<Call> model;  // in the order made
    std::vector<std::string> expected;
    bool ownerGone = false;
    // An empty label or key matches everything, so one helper mirrors all three ways of
    // cancelling: by method (label), by key, and all calls of an owner.
    auto cancel = [&](int owner, const std::string& label, const std::string& key) {
        for (auto& c : model)
            if (!c.done && c.owner == owner && (label.empty() || c.label == label) && (key.empty() || c.key == key)) c.done = true;
    };
    // The repeated 5.0 keeps many calls pending and gives ties. The value just under it makes a
    // later call fall due ahead of earlier ones, and the negative one counts as no delay, as the
    // max with 0 in the model says.
    const double delays[] = {5.0, 5.0, 5.0, 0.0, 1.0 / 60, 0.5, 2.0, 7.25, 3.0, 5.0 - 1e-3, -1.0};
    // A fixed seed, so a failure comes back in the same frame each time.
    std::mt19937 rng(7);
    for (int frame = 0; frame < 600; ++frame) {
        // Due times count from the time before the Tick, so a call without delay is due in the
        // very next frame.
        double now = engine->time().time;
        for (int k = 0; k < 12; ++k) {
            int o = (int)(rng() % 4);
            if (o == 0 && ownerGone) continue;
            double d = delays[rng() % std::size(delays)];
            std::string id = std::to_string(o);
            switch (rng() % 3) {
                case 0:
                    owners[o]->Invoke(&Ticker::A, d);
                    model.push_back({now + std::max(0.0, d), o, id + "A", ""});
                    break;
                case 1:
                    owners[o]->Invoke(&Ticker::B, d);
                    model.push_back({now + std::max(0.0, d), o, id + "B", ""});
                    break;
                default: {
                    std::string key = rng() % 2 ? "k" : "j";
                    std::string label = id + key;
                    engine->AddInvoke(owners[o], [&ran, label] { ran.push_back(label); }, d, key);
                    model.push_back({now + std::max(0.0, d), o, label, key});
                }
            }
        }
        if (frame % 37 == 36) {
            // Cancels by method, so only owner 1's B calls go; its A calls and keyed calls stay
            // pending.
            owners[1]->CancelInvoke(&Ticker::B);
            cancel(1, "1B", "");
        }
        if (frame % 53 == 52) {
            engine->CancelInvokes(owners[2], "k");
            cancel(2, "", "k");
        }
        if (frame == 150) {
            // Drops the calls owner 3 has pending at this moment. It goes on making new ones in
            // later frames.
            owners[3]->CancelInvoke();
            cancel(3, "", "");
        }
        // The object lives until the end of the frame, so the model drops owner 0's calls only
        // after this frame's due calls have been moved to expected.
        if (frame == 200) engine->Destroy(&owners[0]->gameObject());
        Frames(1);
        // What falls due this frame runs in due order, ties in the order made.
        std::vector<size_t> due;
        for (size_t i = 0; i < model.size(); ++i)
            if (!model[i].done && model[i].due <= engine->time().time + 1e-9) due.push_back(i);
        // The sort has to be stable: due holds indices in the order of making, and equal due times
        // must keep that order.
        std::stable_sort(due.begin(), due.end(), [&](size_t a, size_t b) { return model[a].due < model[b].due; });
        for (size_t i : due) {
            expected.push_back(model[i].label);
            model[i].done = true;
        }
        if (frame == 200) {  // its calls due in that frame still ran: it goes at the frame's end
            ownerGone = true;
            cancel(0, "", "");
        }
        size_t pending = std::count_if(model.begin(), model.end(), [](const Call& c) { return !c.done; });
        // Checked every frame with ASSERT, so the test stops at the first frame in which engine
        // and model part.
        ASSERT_EQ(engine->pendingInvokes(), pending) << "after frame " << frame;
        ASSERT_EQ(ran.size(), expected.size()) << "after frame " << frame;
    }
    // Makes sure the comparison covered a large number of calls and did not pass on two short
    // lists.
    EXPECT_GT(expected.size(), 3000u);
    EXPECT_EQ(ran, expected);
}

// A running call may make thousands of calls (moving the list under the frame's other due calls),
// cancel a later one of the same frame and throw; the frame's other due calls still run in order,
// and what it made runs the next frame in the order made.
TEST_F(EngineFixture, CallsMadeByARunningCallMoveNothingUnderTheFrame) {
    auto* t = engine->CreateObject("T")->AddComponent<Ticker>();
    std::vector<std::string> ran;
    t->id = "t";
    t->ran = &ran;
    Frames(1);
    std::vector<long> frames;
    auto note = [&](const std::string& what) {
        return [&, what] {
            ran.push_back(what);
            frames.push_back(Time::frameCount());
        };
    };
    // Run and gone before the running call fills the store: its calls no longer start at its start.
    int early = 0;
    // These fall due in the first of the frames below, while the 0.1 s calls come due in the
    // sixth.
    for (int i = 0; i < 200; ++i) engine->AddInvoke(t, [&] { ++early; }, 0, "");
    // The 0.1 s calls run in the order made: this one, second, late, Boom, B. This one makes 3001
    // new calls, cancels late and then throws; the calls it made before throwing stay.
    engine->AddInvoke(t, [&] {
        note("first")();
        for (int i = 0; i < 3000; ++i) engine->AddInvoke(t, note("made" + std::to_string(i)), 0, "");
        t->Invoke(&Ticker::A, 0);
        engine->CancelInvokes(t, "late");
        throw std::runtime_error("first boom");
    }, 0.1, "");
    engine->AddInvoke(t, note("second"), 0.1, "");
    auto held = std::make_shared<int>(0);
    engine->AddInvoke(t, [held, late = note("late")] { late(); }, 0.1, "late");
    t->Invoke(&Ticker::Boom, 0.1);
    t->Invoke(&Ticker::B, 0.1);
    engine->AddInvoke(t, note("after"), 0.2, "");
    Frames(6);  // 0.1 s
    EXPECT_EQ(early, 200);
    // Only the local variable still owns the value, so the cancelled callable was destroyed and
    // not just skipped.
    EXPECT_EQ(held.use_count(), 1) << "a cancelled call lets go of what it holds";
    ASSERT_EQ(ran, (std::vector<std::string>{"first", "second", "tB"}));
    EXPECT_TRUE(engine->log().Contains("Exception in Ticker.Invoke: first boom"));
    EXPECT_TRUE(engine->log().Contains("Exception in Ticker.Invoke: late boom"));
    // The 3000 made calls, the A made after them, and "after", which is due at 0.2 s.
    EXPECT_EQ(engine->pendingInvokes(), 3002u);
    Frames(1);
    // The 3 labels from the frame before plus 3000 made calls plus tA. The made ones therefore
    // start at index 3, and tA comes last because it was made last.
    ASSERT_EQ(ran.size(), 3004u);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(ran[3 + i], "made" + std::to_string(i));
    EXPECT_EQ(ran.back(), "tA");
    EXPECT_EQ(frames.back(), frames.front() + 1) << "made while the frame's calls ran: the next frame";
    Frames(6);
    EXPECT_EQ(ran.back(), "after");
    EXPECT_EQ(engine->pendingInvokes(), 0u);
}

TEST_F(EngineFixture, RoutinesEndWithTheirObject) {
    auto* go = engine->CreateObject("B");
    auto* b = go->AddComponent<Blinker>();
    Frames(1);
    b->StartCoroutine(b->SetLater(2));
    b->Invoke(&Blinker::Later, 0.1);
    // The routine counts as running while it waits for its 0.2 s.
    EXPECT_EQ(engine->runningRoutines(), 1u);
    engine->Destroy(go);
    // Half a second, beyond both waits, so a routine or call that outlived its object would have
    // come due by now.
    Frames(30);
    EXPECT_EQ(engine->runningRoutines(), 0u);
    EXPECT_EQ(engine->pendingInvokes(), 0u);
}

TEST_F(EngineFixture, SceneLoadsReplaceObjectsExceptSurvivors) {
    // The scene function sets id after AddComponent, and the checks below look for "new.Awake", so
    // Awake is held back until the function is done, as in a build batch.
    engine->RegisterScene("One", 0, [](Engine& e) {
        e.CreateObject("Stay")->AddComponent<Recorder>()->id = "stay";
        e.CreateObject("Go")->AddComponent<Recorder>()->id = "go";
    });
    engine->RegisterScene("Two", 1, [](Engine& e) { e.CreateObject("New")->AddComponent<Recorder>()->id = "new"; });
    engine->LoadSceneNow("One");
    Handle<GameObject> stay(engine->FindPath("Stay"));
    // Exempts this object from the teardown of the next load. It is not woken again, but it does
    // hear OnSceneLoaded.
    engine->DontDestroyOnLoad(stay.get());
    Handle<GameObject> go(engine->FindPath("Go"));
    calls.clear();
    engine->LoadScene(1);
    EXPECT_EQ(engine->activeSceneName(), "One");  // between frames only
    Frames(1);
    EXPECT_EQ(engine->activeSceneName(), "Two");
    EXPECT_EQ(engine->activeSceneBuildIndex(), 1);
    EXPECT_TRUE(stay);
    EXPECT_FALSE(go);
    // Gives the position of a label's first occurrence, or the size of the list if it is absent,
    // which is what the last check tests against.
    auto pos = [&](const std::string& s) { return std::find(calls.begin(), calls.end(), s) - calls.begin(); };
    EXPECT_LT(pos("go.OnDestroy"), pos("new.Awake"));
    EXPECT_LT(pos("new.Awake"), pos("new.OnSceneLoaded Two"));
    EXPECT_NE(pos("stay.OnSceneLoaded Two"), (long)calls.size());
}

TEST_F(EngineFixture, TemplatesInstantiateByName) {
    engine->RegisterTemplate("Box", [](Engine& e) {
        auto* g = e.CreateObject("Box");
        e.CreateObject("Lid", g);
        return g;
    });
    // The object returned by the template function is the one placed at the given pose; its
    // children come along.
    auto* g = engine->Instantiate("Box", {1, 2, 3}, Identity());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->transform().position(), Vec3(1, 2, 3));
    EXPECT_EQ(g->transform().Find("Lid")->gameObject().name(), "Lid");
    EXPECT_EQ(engine->Instantiate("Nope", {}, Identity()), nullptr);
    EXPECT_TRUE(engine->log().Contains("No template named Nope"));
}

TEST(PrefsTest, ValuesSurviveAReopenedDatabase) {
    testsupport::TempDir dir;
    std::string file = (dir.path() / "p.sqlite3").string();
    {
        // The block closes the first connection, so the values read below come from the file and
        // not from memory.
        Prefs p(file);
        EXPECT_EQ(p.GetInt("missing"), 0);
        EXPECT_EQ(p.GetString("missing"), "");
        EXPECT_EQ(p.GetString("missing", "ModePatroli"), "ModePatroli");
        p.SetInt("JalurPatroli", 2);
        p.SetString("Mode", "ModePatroli");
        p.SetString("quote", "it's \"odd\"; DROP TABLE prefs;--");
        // Overwrites the earlier 2. The key still counts once, so All() gives 3 entries, and the
        // reads of "missing" added none.
        p.SetInt("JalurPatroli", 3);
    }
    Prefs p(file);
    EXPECT_EQ(p.GetInt("JalurPatroli"), 3);
    EXPECT_EQ(p.GetString("Mode"), "ModePatroli");
    // The text has to come back character for character; its quotes and semicolon are data and
    // must not act as part of a statement.
    EXPECT_EQ(p.GetString("quote"), "it's \"odd\"; DROP TABLE prefs;--");
    EXPECT_EQ(p.GetString("JalurPatroli"), "");  // an integer key does not read as text
    EXPECT_EQ(p.All().size(), 3u);
}

TEST_F(EngineFixture, RandomIsSeedable) {
    std::vector<int> a, b;
    // Nothing may draw before this, since the ten numbers have to be the first ones after seed 1.
    for (int i = 0; i < 10; ++i) a.push_back(Random::Range(0, 100));
    testsupport::TempDir d2;
    EngineConfig cfg;
    cfg.dataDir = d2.str();
    cfg.seed = 1;
    {
        // Being the last engine made, e2 is the current one for these draws. It has the same seed
        // as the fixture's engine, so the sequence must match.
        Engine e2(cfg);
        for (int i = 0; i < 10; ++i) b.push_back(Random::Range(0, 100));
    }
    EXPECT_EQ(a, b);
    for (int i = 0; i < 1000; ++i) {
        int v = Random::Range(0, 5);
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 5);
    }
}

namespace {

// An intermediate base that steps, and a concrete class that only adds a name.
class SteppingBase : public Behaviour {
public:
    int steps = 0;
    void FixedUpdate() override { ++steps; }
};
class Stepper : public SteppingBase {
    PATROLI_BEHAVIOUR(Stepper)
};
// The override is private here. It still runs, because a virtual call through the base class goes
// by the access of the base's declaration.
class PrivateLate : public Behaviour {
    PATROLI_BEHAVIOUR(PrivateLate)
public:
    int lates = 0;

private:
    void LateUpdate() override { ++lates; }
};

}  // namespace

TEST_F(EngineFixture, SkippedPhasesStillReachInheritedAndPrivateOverrides) {
    auto* s = engine->CreateObject("S")->AddComponent<Stepper>();
    auto* p = engine->CreateObject("P")->AddComponent<PrivateLate>();
    // The mask names the phases a class overrides, so the others can be skipped. An override
    // missed here, inherited or private, would never be called.
    EXPECT_EQ(s->PhaseMask(), (unsigned)Behaviour::kPhaseFixedUpdate);
    EXPECT_EQ(p->PhaseMask(), (unsigned)Behaviour::kPhaseLateUpdate);
    engine->Tick(0.02);
    engine->Tick(0.02);
    EXPECT_EQ(s->steps, 2);
    EXPECT_EQ(p->lates, 2);
}

namespace {

// Behaviours that do awkward things from inside the engine's own loops.
class Peer : public Behaviour {
    PATROLI_BEHAVIOUR(Peer)
public:
    Behaviour* destroyOnDestroy = nullptr;
    bool addOnDestroy = false;
    bool createOnDestroy = false;
    std::string loadInUpdate;
    // Runs in the middle of the engine's teardown loop. Each switch makes a change that such a
    // loop has to stand: destroying a neighbour, adding a component to the dying object, or
    // creating a new object.
    void OnDestroy() override {
        if (destroyOnDestroy) engine().Destroy(destroyOnDestroy);
        if (addOnDestroy) gameObject().AddComponent<Recorder>()->id = "late";
        if (createOnDestroy) engine().CreateObject("Leftover");
    }
    void Update() override {
        if (!loadInUpdate.empty()) engine().LoadSceneNow(loadInUpdate);
    }
    // Its second stretch switches off the object that owns it, so the routine is stopped while it
    // is still executing and must not be resumed after the next co_await.
    Routine SwitchOffThenWait() {
        co_await WaitForSeconds(0.05);
        gameObject().SetActive(false);  // stops this very routine
        co_await WaitForSeconds(0.05);
        ++after;
    }
    // Stops the routines of its component, itself included, before reaching its first co_await.
    Routine StopSelfAtOnce() {
        StopAllCoroutines();
        co_await NextFrame();
        ++after;
    }
    // Goes up only if a routine is resumed after it was stopped, so it has to stay 0.
    int after = 0;
};

}  // namespace

TEST_F(EngineFixture, ComponentsDestroyedTwiceOrFromTeardownGoOnce) {
    auto* go = engine->CreateObject("A");
    auto* a = go->AddComponent<Peer>();
    auto* b = go->AddComponent<Recorder>();
    engine->Destroy(b);
    // The second request finds the component already queued and must not lead to a second
    // OnDestroy.
    engine->Destroy(b);
    Frames(1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "r.OnDestroy"), 1);
    // A component queued for destruction by its dying neighbour goes with the object.
    auto* c = go->AddComponent<Recorder>();
    a->destroyOnDestroy = c;
    a->addOnDestroy = true;
    engine->Destroy(go);
    // The second frame gives anything still queued from the teardown a chance to touch the object
    // that is gone.
    Frames(2);
    EXPECT_EQ(engine->FindPath("A"), nullptr);
}

TEST_F(EngineFixture, RoutinesStoppedWhileTheyRunEndCleanly) {
    auto* p = engine->CreateObject("P")->AddComponent<Peer>();
    Frames(1);
    p->StartCoroutine(p->SwitchOffThenWait());
    p->StartCoroutine(p->StopSelfAtOnce());
    Frames(30);
    // Nothing ran past its stop, and the next check shows that no stopped routine is still held.
    EXPECT_EQ(p->after, 0);
    EXPECT_EQ(engine->runningRoutines(), 0u);
}

TEST_F(EngineFixture, SceneLoadRequestedDuringAFrameWaitsAndLeavesNothingBehind) {
    engine->RegisterScene("Old", 0, [](Engine& e) {
        auto* p = e.CreateObject("Old")->AddComponent<Peer>();
        // Makes the old scene create an object while it is being torn down. That object must go as
        // well and not turn up in the new scene.
        p->createOnDestroy = true;
        p->loadInUpdate = "New";
    });
    engine->RegisterScene("New", 1, [](Engine& e) { e.CreateObject("Fresh"); });
    // Loads at once because no frame is running. The same call from the Peer's Update comes in the
    // middle of a frame and has to wait for its end, or the scene would vanish under the running
    // pass.
    engine->LoadSceneNow("Old");
    Frames(2);
    EXPECT_EQ(engine->activeSceneName(), "New");
    EXPECT_EQ(engine->FindPath("Leftover"), nullptr);
    EXPECT_NE(engine->FindPath("Fresh"), nullptr);
}

TEST(EngineLifetime, EnginesMayBeDestroyedInAnyOrder) {
    testsupport::TempDir d1, d2;
    EngineConfig c1, c2;
    c1.dataDir = d1.str();
    c2.dataDir = d2.str();
    auto first = std::make_unique<Engine>(c1);
    auto second = std::make_unique<Engine>(c2);
    // The engine made last is the current one. Destroying another leaves it so, and destroying the
    // current one hands the place back to an engine that is still alive, or to nullptr when none
    // is left.
    EXPECT_EQ(Engine::CurrentOrNull(), second.get());
    first.reset();
    EXPECT_EQ(Engine::CurrentOrNull(), second.get());
    // Uses the first engine's data folder again, which is free since that engine was destroyed.
    auto third = std::make_unique<Engine>(c1);
    third.reset();
    EXPECT_EQ(Engine::CurrentOrNull(), second.get());
    second.reset();
    EXPECT_EQ(Engine::CurrentOrNull(), nullptr);
}
