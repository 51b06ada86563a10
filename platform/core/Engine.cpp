/*
 * Runs a game world frame by frame: it owns the objects, takes their behaviours through start-up,
 * phases and destruction, and runs delayed calls, routines and scene loads. Tick is the main path:
 * fixed steps, Update, due calls and routines, LateUpdate, queued destroys, a pending scene load,
 * then rendering by the services. Callbacks may create, disable or destroy things while lists are
 * being walked, so removal first leaves a null or spent entry and compaction comes later. The
 * flags in a behaviour's data_ record which callbacks it has had.
 */
#include "platform/core/Engine.h"
#include "platform/core/Paths.h"
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace platform {

namespace {
// Set by the constructor and again by Tick, LoadSceneNow and the destructor, so code called from
// those finds the engine that is running it.
Engine* g_current = nullptr;
// Engines alive, oldest first: when the current one goes, the newest left takes over, in
// whatever order engines are destroyed.
std::vector<Engine*>& LiveEngines() {
    static std::vector<Engine*> live;
    return live;
}

// Filled while the program starts (static initialisation), read-only afterwards.
std::array<void (*)(Engine&), (size_t)ServiceSlot::Count>& ServiceMakers() {
    // Built on first use, so registrations from other files' static initialisers work in whatever
    // order those run. A slot nobody registers stays null and is skipped by the constructor.
    static std::array<void (*)(Engine&), (size_t)ServiceSlot::Count> makers{};
    return makers;
}
}  // namespace

void Engine::RegisterServiceMaker(ServiceSlot slot, void (*make)(Engine&)) { ServiceMakers()[(size_t)slot] = make; }

// Needs a living engine, as the pointer is not checked; CurrentOrNull is for callers that may run
// without one.
Engine& Engine::Current() { return *g_current; }
Engine* Engine::CurrentOrNull() { return g_current; }

Engine::Engine(EngineConfig cfg) : cfg_(std::move(cfg)) {
    LiveEngines().push_back(this);
    g_current = this;
    time_.fixedDeltaTime = cfg_.fixedDeltaTime;
    dataDir_ = ResolveDataDir(cfg_.dataDir);
    // A folder that cannot be made leaves the store in memory; the game still starts.
    std::error_code ec;
    std::filesystem::create_directories(dataDir_, ec);
    // Opened before the services are made, so the store is there when their makers run.
    prefs_ = std::make_unique<Prefs>((std::filesystem::path(dataDir_) / "prefs.sqlite3").string());
    if (prefs_->state() == Prefs::State::Reset) {
        Log(LogLevel::Warning, "Preferences store was damaged (" + prefs_->problem() + "); kept aside as " + prefs_->keptAside() +
            ", starting with fresh settings");
        notices_.Post({"PrefsReset", std::filesystem::path(prefs_->keptAside()).filename().string()});
    } else if (prefs_->state() == Prefs::State::InMemory) {
        Log(LogLevel::Warning, "Preferences store cannot be written (" + prefs_->problem() + "); settings are kept in memory until the game closes");
        notices_.Post({"PrefsInMemory", prefs_->problem()});
    }
    // A configured seed other than zero repeats the same random sequence on every run; zero takes
    // one from the clock.
    uint64_t seed = cfg_.seed ? cfg_.seed : (uint64_t)std::chrono::steady_clock::now().time_since_epoch().count();
    rng_.seed(seed);
    // The services, in the stated order of ServiceSlot.
    for (auto make : ServiceMakers())
        if (make) make(*this);
}

Engine::~Engine() {
    g_current = this;
    // OnDestroy may create objects; the roots are taken first.
    for (auto* r : RootObjects()) DestroyNow(r);
    // Catches what the first loop left: objects already waiting for destruction and those created
    // by OnDestroy. The size is read again at every step because the list may still grow.
    for (size_t i = 0; i < objects_.size(); ++i)
        if (objects_[i]->Alive()) DestroyNow(objects_[i].get());
    objects_.clear();
    for (auto& r : routines_)
        if (r.h) r.h.destroy();
    routines_.clear();
    invokes_.clear();
    invokeFns_.clear();
    // Services go last and in reverse order of creation. DestroyNow reports every object to them,
    // so they must outlive the objects.
    while (!services_.empty()) {
        // Out of the list before it goes: what it asks for while it goes is still there.
        auto last = std::move(services_.back().service);
        services_.pop_back();
    }
    auto& live = LiveEngines();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    if (g_current == this) g_current = live.empty() ? nullptr : live.back();
}

std::string Engine::version() const { return PATROLI_VERSION; }

void Engine::Quit() {
    if (quit_) return;
    // Set before the calls, so a handler that calls Quit again returns at once instead of
    // notifying everyone twice.
    quit_ = true;
    for (size_t i = 0; i < behaviours_.size(); ++i) {
        Behaviour* b = behaviours_[i];
        Deliver(Delivery::ApplicationQuit, b, [b] { b->OnApplicationQuit(); });
    }
}

// Keeps one behaviour's exception from ending the frame for the others: it is logged as, say,
// "Exception in Door.Start: reason" and goes no further. A null behaviour is logged as "engine".
void Engine::Guard(Behaviour* b, const char* phase, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        Log(LogLevel::Error, std::string("Exception in ") + (b ? b->ClassName() : "engine") + "." + phase + ": " + e.what());
    } catch (...) {
        Log(LogLevel::Error, std::string("Exception in ") + (b ? b->ClassName() : "engine") + "." + phase);
    }
}

// ---------------------------------------------------------------- lifecycle

void Engine::OnComponentAdded(Behaviour* b) {
    // The mask comes from a virtual call, so it is read once here and kept; ListPhases then needs
    // no call per phase.
    b->data_.phases = b->PhaseMask();
    b->data_.seq = nextSeq_++;
    b->data_.index = behaviours_.size();
    behaviours_.push_back(b);
    // unstarted_ counts the listed behaviours whose Start has not run, which lets RunStarts return
    // at once in a frame with nothing new. Whatever removes an unstarted behaviour must lower it
    // again.
    ++unstarted_;
    if (buildDepth_ > 0) {
        // Inside a build batch Awake waits for EndBuild, so it does not meet a half-built object.
        b->data_.inBuild = true;
        buildPending_.push_back(b);
    } else {
        AwakeAndEnable(b);
    }
}

// Brings a behaviour to the state its flags ask for and runs just the callback that is missing, so
// repeated calls are harmless. A disabled component on an active object gets Awake but not
// OnEnable; on an inactive object it gets neither until the object is activated.
void Engine::AwakeAndEnable(Behaviour* b) {
    if (!b->Alive() || b->data_.inBuild) return;
    GameObject& go = *b->gameObject_;
    if (go.destroyPending_) return;
    if (!b->data_.awoken && go.activeInHierarchy()) {
        // Set before the call, so a change of state made inside Awake, which can lead back here,
        // does not run Awake a second time.
        b->data_.awoken = true;
        Guard(b, "Awake", [b] { b->Awake(); });
        if (!b->Alive()) return;
    }
    bool want = b->data_.awoken && b->isActiveAndEnabled();
    if (want && !b->data_.enableCalled) {
        b->data_.enableCalled = true;
        // Before its first Start a behaviour stays off the phase lists and RunStarts puts it on;
        // this line serves one that is enabled again later.
        if (b->data_.started) ListPhases(b);
        Guard(b, "OnEnable", [b] { b->OnEnable(); });
    } else if (!want && b->data_.enableCalled) {
        b->data_.enableCalled = false;
        UnlistPhases(b);
        Guard(b, "OnDisable", [b] { b->OnDisable(); });
        // Comes after OnDisable so that routines started there are stopped too. Delayed calls are
        // left pending, since RunInvokesAndRoutines asks only whether the owner still exists.
        StopRoutines(b);
    }
}

void Engine::OnActiveChanged(const std::vector<Behaviour*>& changed) {
    for (auto* b : changed) AwakeAndEnable(b);
}

void Engine::NotifyEnabledChanged(Behaviour* b, bool) { AwakeAndEnable(b); }

void Engine::BeginBuild() { ++buildDepth_; }

void Engine::EndBuild() {
    // Builds nest, as when a scene builder instantiates a template; only the outermost end
    // releases the batch.
    if (--buildDepth_ > 0) return;
    // Taken out first, because an Awake below may open a build of its own that fills and empties
    // buildPending_.
    auto pending = std::move(buildPending_);
    buildPending_.clear();
    // The flag is cleared on the whole batch before the first Awake. Otherwise an Awake that
    // activates a later member would find it still marked, and AwakeAndEnable would skip it.
    for (auto* b : pending) b->data_.inBuild = false;
    for (auto* b : pending) AwakeAndEnable(b);
}

void Engine::RunStarts() {
    if (unstarted_ == 0) return;
    // Walks by index and reads the size again each time, so behaviours added by a Start are
    // started in the same pass.
    for (size_t i = 0; i < behaviours_.size(); ++i) {
        Behaviour* b = behaviours_[i];
        if (!b || b->data_.started || !b->data_.enableCalled || b->data_.inBuild) continue;
        if (!b->isActiveAndEnabled()) continue;
        b->data_.started = true;
        --unstarted_;
        // Listed before Start runs: a Start that disables its own component then takes it off
        // again, and one that throws still leaves it in its phases.
        ListPhases(b);
        Guard(b, "Start", [b] { b->Start(); });
    }
}

namespace {
// Which list holds each phase bit.
constexpr unsigned kListPhase[] = {Behaviour::kPhaseFixedUpdate, Behaviour::kPhaseUpdate, Behaviour::kPhaseLateUpdate};
}  // namespace

void Engine::ListPhases(Behaviour* b) {
    // An object waiting to be destroyed must not come back into the phases when something enables
    // its component again.
    if (b->gameObject_->destroyPending_) return;
    for (int l = 0; l < kPhaseLists; ++l) {
        unsigned bit = kListPhase[l];
        if (!(b->data_.phases & bit) || (b->data_.listed & bit)) continue;
        b->data_.listed |= bit;
        PhaseList& list = phaseLists_[l];
        auto& v = list.entries;
        uint64_t seq = b->data_.seq;
        // Entries are sorted by seq. A new behaviour usually has the highest one and is appended
        // without a search; one enabled again is searched for its old place.
        size_t pos = v.empty() || v.back().seq < seq
                         ? v.size()
                         : std::lower_bound(v.begin(), v.end(), seq, [](const PhaseEntry& e, uint64_t s) { return e.seq < s; }) -
                               v.begin();
        if (pos < v.size() && v[pos].seq == seq) {
            v[pos].b = b;  // back in its old place
        } else {
            // With the cursor at 4, an insert at 2 moves the entry being called to 5. The cursor
            // moves with it, or that behaviour would be called twice in this pass.
            v.insert(v.begin() + (std::ptrdiff_t)pos, PhaseEntry{b, seq});
            // A pass already beyond this place does not call it again this time.
            if (list.running && pos <= list.cursor) ++list.cursor;
        }
    }
}

void Engine::UnlistPhases(Behaviour* b) {
    for (int l = 0; l < kPhaseLists; ++l) {
        unsigned bit = kListPhase[l];
        if (!(b->data_.listed & bit)) continue;
        b->data_.listed &= ~bit;
        PhaseList& list = phaseLists_[l];
        auto& v = list.entries;
        auto it = std::lower_bound(v.begin(), v.end(), b->data_.seq, [](const PhaseEntry& e, uint64_t s) { return e.seq < s; });
        if (it != v.end() && it->b == b) {
            // The entry is emptied, not erased, because a pass may be walking this list by index.
            // The sequence number stays, so the order holds and ListPhases can refill the place.
            it->b = nullptr;
            list.holes = true;
        }
    }
}

void Engine::CompactPhaseLists() {
    for (auto& list : phaseLists_) {
        // Erasing under a running pass would shift entries below its cursor. The list keeps its
        // holes mark and is compacted at a later call.
        if (!list.holes || list.running) continue;
        auto& v = list.entries;
        v.erase(std::remove_if(v.begin(), v.end(), [](const PhaseEntry& e) { return !e.b; }), v.end());
        list.holes = false;
    }
}

// The lists hold exactly the behaviours the Frame and PhysicsStep rows of kDeliveryRules admit
// (started, OnEnable run, active and enabled, object not being destroyed): they join and leave
// as those flags change, so a pass checks nothing per behaviour.
template <int L>
void Engine::RunPhase(const char* name) {
    PhaseList& list = phaseLists_[L];
    if (list.running) return;  // a phase never runs inside itself
    list.running = true;
    list.cursor = 0;
    Behaviour* b = nullptr;
    while (list.cursor < list.entries.size()) {
        // The try block surrounds the whole walk, so it is entered once per pass unless something
        // throws. If entry 3 throws, the handler logs it, steps the cursor to 4 and the outer loop
        // carries on from there.
        try {
            for (; list.cursor < list.entries.size(); ++list.cursor) {
                b = list.entries[list.cursor].b;
                if (!b) continue;
                if constexpr (L == 0) b->FixedUpdate();
                else if constexpr (L == 1) b->Update();
                else b->LateUpdate();
            }
        } catch (const std::exception& e) {
            Log(LogLevel::Error, std::string("Exception in ") + b->ClassName() + "." + name + ": " + e.what());
            ++list.cursor;
        } catch (...) {
            Log(LogLevel::Error, std::string("Exception in ") + b->ClassName() + "." + name);
            ++list.cursor;
        }
    }
    list.running = false;
}

void Engine::RunFixedStep() {
    time_.inFixedStep = true;
    time_.fixedTime += time_.fixedDeltaTime;
    RunPhase<0>("FixedUpdate");
    // Every service finishes its physics step before the first trigger report goes out, so reports
    // see the state after the whole step. FixedUpdate has run by then, and its changes take part
    // in this step.
    for (auto& s : services_) s.service->OnPhysicsStep(time_.fixedDeltaTime);
    for (auto& s : services_) s.service->OnTriggerReports();
    time_.inFixedStep = false;
}

void Engine::Tick(double dt) {
    g_current = this;
    inFrame_ = true;
    // A negative frame time counts as zero, so the clocks never run backwards.
    if (dt < 0) dt = 0;
    time_.frameCount++;
    time_.realtimeSinceStartup += dt;
    // Real time was added above unscaled; the game clocks below take the scaled value. A frame of
    // 0.02 at scale 0.5 gives a deltaTime of 0.01, and at scale 0 Update still runs, with a
    // deltaTime of 0.
    dt *= std::max(time_.timeScale, 0.0);
    time_.deltaTime = dt;
    time_.time += dt;
    time_.timeSinceLevelLoad += dt;

    // Start must come before a behaviour's first FixedUpdate, so new ones are started ahead of the
    // fixed steps.
    RunStarts();
    // Never more than a third of a second of physics per frame, so a stall cannot spiral.
    accumulator_ += std::min(dt, 1.0 / 3.0);
    while (accumulator_ + 1e-9 >= time_.fixedDeltaTime) {
        // With a step of 0.02, a frame of 0.05 runs two steps and carries 0.01 over to the next
        // frame. The small tolerance in the test keeps a rounding error from putting off a step
        // that is due.
        accumulator_ -= time_.fixedDeltaTime;
        RunFixedStep();
    }

    input_.BeginFrame();
    for (auto& s : services_) s.service->OnFramePump();

    // A second time, for objects made by the fixed steps or the service pump, so that they have
    // started before this frame's Update.
    RunStarts();
    RunPhase<1>("Update");
    RunInvokesAndRoutines();
    RunPhase<2>("LateUpdate");
    // After the last phase and before rendering, so an object destroyed during Update is gone from
    // this frame's picture.
    ProcessDestroys();
    if (!pendingScene_.empty()) {
        // Taken out before the load, so a LoadScene made by the new scene's own callbacks stays
        // pending for the next Tick.
        std::string name = std::move(pendingScene_);
        pendingScene_.clear();
        DoSceneLoad(name);
    }
    for (auto& s : services_) s.service->OnRender();
    for (auto& s : services_) s.service->OnEndOfFrame();
    CompactBehaviours();
    inFrame_ = false;
}

// ---------------------------------------------------------------- objects

GameObject* Engine::CreateObject(const std::string& name, GameObject* parent) {
    // Objects are held by pointer, so a GameObject keeps its address while the list grows.
    objects_.push_back(std::make_unique<GameObject>(*this, name));
    GameObject* g = objects_.back().get();
    if (parent) g->transform_.SetParent(&parent->transform_, false);
    return g;
}

void Engine::Destroy(GameObject* obj, double delay) {
    if (!obj || !obj->Alive()) return;
    if (delay > 0) {
        // The delay runs on game time and stands still at time scale 0. Until it is over the
        // object behaves as usual and can still be found.
        destroyQueue_.push_back({Handle<GameObject>(obj), time_.time + delay});
        return;
    }
    // From here the find functions pass over the object, though it stays alive until
    // ProcessDestroys.
    obj->destroyPending_ = true;
    // Its own components leave the phases now, as the frame rule for an object being
    // destroyed says; its children's go when it does.
    for (auto& c : obj->components_) UnlistPhases(c.get());
    destroyQueue_.push_back({Handle<GameObject>(obj), 0});
}

void Engine::Destroy(Behaviour* c) {
    if (!c || !c->Alive()) return;
    for (auto& q : destroyComponentQueue_)
        if (q.get() == c) return;
    destroyComponentQueue_.push_back(Handle<Behaviour>(c));
}

void Engine::ProcessDestroys() {
    // The queues are moved out before they are walked, since OnDisable and OnDestroy may ask for
    // more destruction. Such requests wait for the next call.
    auto comps = std::move(destroyComponentQueue_);
    destroyComponentQueue_.clear();
    for (auto& h : comps) {
        // The component may have gone with its object already.
        Behaviour* c = h.get();
        if (!c) continue;
        bool found = c->data_.index < behaviours_.size() && behaviours_[c->data_.index] == c;
        if (!found) continue;
        if (c->data_.enableCalled) {
            c->data_.enableCalled = false;
            UnlistPhases(c);
            Guard(c, "OnDisable", [c] { c->OnDisable(); });
        }
        // Something called by OnDisable may have enabled the component again and put it back on
        // the lists, where its entry would outlive it.
        UnlistPhases(c);
        // OnDestroy pairs with Awake: a component that never awoke does not get it.
        if (c->data_.awoken) Guard(c, "OnDestroy", [c] { c->OnDestroy(); });
        StopRoutines(c);
        // The slot is emptied so that the stored index of the other behaviours stays right;
        // CompactBehaviours closes the gaps and renumbers.
        behaviours_[c->data_.index] = nullptr;
        if (!c->data_.started) --unstarted_;
        behavioursDirty_ = true;
        auto& list = c->gameObject_->components_;
        c->MarkDestroyed();
        // This frees the component, as its object owns it. Nothing may use `c` afterwards.
        list.erase(std::remove_if(list.begin(), list.end(), [c](auto& u) { return u.get() == c; }), list.end());
    }
    std::vector<std::pair<Handle<GameObject>, double>> keep;
    auto queue = std::move(destroyQueue_);
    destroyQueue_.clear();
    for (auto& [h, due] : queue) {
        if (!h) continue;
        if (due > time_.time + 1e-9) {
            // A Destroy with a delay of 2 made at time 10 is put back here until the clock reaches
            // 12.
            keep.push_back({h, due});
            continue;
        }
        DestroyNow(h.get());
    }
    for (auto& k : keep) destroyQueue_.push_back(k);
    SweepObjects();
}

void Engine::DestroyNow(GameObject* obj) {
    if (!obj || !obj->Alive()) return;
    // Set first, so components that OnDestroy adds to this object are not awoken and nothing here
    // rejoins the phases.
    obj->destroyPending_ = true;
    // Children first, as they go with their parent.
    auto children = obj->transform_.children_;
    // Walks a copy, because each child unlinks itself from this transform as it is destroyed.
    for (auto* c : children) DestroyNow(&c->gameObject());
    std::vector<Behaviour*> comps;
    for (auto& c : obj->components_) comps.push_back(c.get());  // OnDestroy may add components
    for (Behaviour* b : comps) {
        if (!b->Alive()) continue;
        if (b->data_.enableCalled) {
            b->data_.enableCalled = false;
            UnlistPhases(b);
            Guard(b, "OnDisable", [b] { b->OnDisable(); });
        }
        if (b->data_.awoken) Guard(b, "OnDestroy", [b] { b->OnDestroy(); });
        StopRoutines(b);
    }
    // The services hear of it while the object and its components are still in place, before
    // anything is marked destroyed.
    for (auto& s : services_) s.service->OnObjectDestroyed(*obj);
    // Goes over components_ anew instead of `comps`, so components added during OnDestroy also
    // leave the engine's lists.
    for (auto& c : obj->components_) {
        UnlistPhases(c.get());
        if (c->data_.index < behaviours_.size() && behaviours_[c->data_.index] == c.get()) {
            behaviours_[c->data_.index] = nullptr;
            if (!c->data_.started) --unstarted_;
        }
        c->MarkDestroyed();
    }
    behavioursDirty_ = true;
    if (obj->transform_.parent_) obj->transform_.Relink(nullptr);
    // Only marks it; the memory stays until SweepObjects, so callers further up that still hold
    // the pointer do not lose it under their feet.
    obj->MarkDestroyed();
    objectsDestroyed_ = true;
}

void Engine::SweepObjects() {
    if (!objectsDestroyed_) return;
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(), [](auto& o) { return !o->Alive(); }), objects_.end());
    objectsDestroyed_ = false;
}

void Engine::CompactBehaviours() {
    CompactPhaseLists();
    if (!behavioursDirty_) return;
    behaviours_.erase(std::remove(behaviours_.begin(), behaviours_.end(), nullptr), behaviours_.end());
    // data_.index must match the position again after the erase, since the destroy code uses it to
    // find a behaviour's slot.
    for (size_t i = 0; i < behaviours_.size(); ++i) behaviours_[i]->data_.index = i;
    behavioursDirty_ = false;
}

void Engine::DontDestroyOnLoad(GameObject* obj) {
    if (!obj) return;
    // The mark goes on the root because a scene load checks roots only; marking a child therefore
    // keeps its whole tree.
    obj->transform_.root()->gameObject().dontDestroyOnLoad_ = true;
}

GameObject* Engine::FindWithTag(const std::string& tag) const {
    for (auto& o : objects_)
        if (o->Alive() && !o->destroyPending_ && o->activeInHierarchy_ && o->tag_ == tag) return o.get();
    return nullptr;
}

std::vector<GameObject*> Engine::FindGameObjectsWithTag(const std::string& tag) const {
    std::vector<GameObject*> out;
    for (auto& o : objects_)
        if (o->Alive() && !o->destroyPending_ && o->activeInHierarchy_ && o->tag_ == tag) out.push_back(o.get());
    return out;
}

std::vector<GameObject*> Engine::RootObjects() const {
    // A fresh list, so callers can destroy objects while walking it.
    std::vector<GameObject*> out;
    for (auto& o : objects_)
        if (o->Alive() && !o->destroyPending_ && !o->transform_.parent_) out.push_back(o.get());
    return out;
}

GameObject* Engine::FindPath(const std::string& path) const {
    std::string p = path;
    if (!p.empty() && p[0] == '/') p = p.substr(1);
    size_t slash = p.find('/');
    std::string head = p.substr(0, slash);
    // "/Canvas/Panel" looks for a root "Canvas" and then "Panel" below it. When several roots
    // share the name, the search moves on to the next if the rest is not found. Inactive objects
    // count too.
    for (auto* r : RootObjects()) {
        if (r->name() != head) continue;
        if (slash == std::string::npos) return r;
        if (auto* t = r->transform_.Find(p.substr(slash + 1))) return &t->gameObject();
    }
    return nullptr;
}

// ---------------------------------------------------------------- templates and scenes

void Engine::RegisterTemplate(const std::string& name, TemplateBuilder b) { templates_[name] = std::move(b); }

GameObject* Engine::Instantiate(const std::string& templateName, Vec3 pos, Quat rot,
                                const std::function<void(GameObject&)>& beforeAwake) {
    auto it = templates_.find(templateName);
    if (it == templates_.end()) {
        Log(LogLevel::Error, "No template named " + templateName);
        return nullptr;
    }
    // The batch holds back Awake until the position is set and beforeAwake has run. Inside another
    // build the returned object is not awake yet, as it waits for the outer EndBuild.
    BeginBuild();
    GameObject* root = nullptr;
    try {
        root = it->second(*this);
    } catch (const std::exception& e) {
        // Logged rather than passed on, so that EndBuild is still reached and the build depth
        // stays balanced. The caller gets null.
        Log(LogLevel::Error, "Template " + templateName + " failed: " + e.what());
    }
    if (root) root->transform_.SetPositionAndRotation(pos, rot);
    if (root && beforeAwake) {
        try {
            beforeAwake(*root);
        } catch (const std::exception& e) {
            Log(LogLevel::Error, "Template " + templateName + " set-up failed: " + e.what());
        }
    }
    EndBuild();
    return root;
}

void Engine::RegisterScene(const std::string& name, int buildIndex, SceneBuilder b) {
    scenes_[name] = {buildIndex, std::move(b)};
}

std::string Engine::SceneNameByIndex(int index) const {
    for (auto& [n, s] : scenes_)
        if (s.buildIndex == index) return n;
    return {};
}

int Engine::activeSceneBuildIndex() const {
    auto it = scenes_.find(activeScene_);
    return it == scenes_.end() ? -1 : it->second.buildIndex;
}

void Engine::LoadScene(const std::string& name) {
    if (!scenes_.count(name)) {
        Log(LogLevel::Error, "Scene '" + name + "' couldn't be loaded because it has not been added to the build settings");
        return;
    }
    // Only noted here; the load happens late in Tick. Of several requests in one frame the last
    // valid one wins.
    pendingScene_ = name;
}

void Engine::LoadScene(int buildIndex) {
    std::string n = SceneNameByIndex(buildIndex);
    if (n.empty()) {
        Log(LogLevel::Error, "Scene with build index " + std::to_string(buildIndex) + " couldn't be loaded");
        return;
    }
    pendingScene_ = n;
}

void Engine::LoadSceneNow(const std::string& name) {
    g_current = this;
    // Inside a frame the behaviour lists are being walked: the load waits for the frame's end.
    if (!scenes_.count(name) || inFrame_) {
        // An unknown name goes this way too, for LoadScene to log the error.
        LoadScene(name);
        return;
    }
    pendingScene_.clear();
    DoSceneLoad(name);
}

void Engine::DoSceneLoad(const std::string& name) {
    auto it = scenes_.find(name);
    if (it == scenes_.end()) return;
    for (auto& s : services_) s.service->OnBeforeSceneUnload();
    // Whatever the old scene's OnDestroy creates or asks to load goes with it.
    for (int pass = 0; pass < 4; ++pass) {
        // The loop ends at the first pass that finds no root to destroy. The limit of four stops
        // an OnDestroy that creates a new root every time from holding up the load for ever.
        bool any = false;
        for (auto* r : RootObjects())
            if (!r->dontDestroyOnLoad_) {
                DestroyNow(r);
                any = true;
            }
        if (!any) break;
    }
    pendingScene_.clear();
    SweepObjects();
    // Delayed destroys of objects that survive the load stay queued; those whose object is gone
    // are dropped.
    destroyQueue_.erase(std::remove_if(destroyQueue_.begin(), destroyQueue_.end(), [](auto& e) { return !e.first; }),
                        destroyQueue_.end());
    CompactBehaviours();
    activeScene_ = name;
    time_.timeSinceLevelLoad = 0;
    // The whole scene is built as one batch, so an Awake can find objects that the builder made
    // after its own.
    BeginBuild();
    try {
        it->second.builder(*this);
    } catch (const std::exception& e) {
        Log(LogLevel::Error, "Scene " + name + " failed to build: " + e.what());
    }
    EndBuild();
    for (auto& s : services_) s.service->OnSceneLoaded(name);
    // The count is taken first, so behaviours created by these handlers do not get a report for a
    // load that came before them. By now Awake and OnEnable have run for the new scene, but Start
    // has not.
    size_t n = behaviours_.size();
    for (size_t i = 0; i < n; ++i) {
        Behaviour* b = behaviours_[i];
        Deliver(Delivery::SceneLoaded, b, [b, &name] { b->OnSceneLoaded(name); });
    }
}

// ---------------------------------------------------------------- delayed calls and routines

void Engine::AddMethodInvoke(Behaviour* owner, InvokeThunk call, const InvokeMethod& method, double seconds) {
    // A negative delay counts as zero. The method's index is stored plus one, because a `what` of
    // zero marks an entry with nothing to run.
    InsertInvoke({time_.time + std::max(0.0, seconds), Handle<Behaviour>(owner), 1 + MethodIndex(call, method)});
}

uint32_t Engine::MethodIndex(InvokeThunk call, const InvokeMethod& method) {
    // The same method is most often scheduled many times in a row (every traffic car's).
    auto same = [&](const InvokeMethodEntry& m) { return m.call == call && m.method == method; };
    if (lastInvokeMethod_ < invokeMethods_.size() && same(invokeMethods_[lastInvokeMethod_])) return (uint32_t)lastInvokeMethod_;
    auto it = std::find_if(invokeMethods_.begin(), invokeMethods_.end(), same);
    // When nothing matched this is the old size, which is where push_back puts the new row: with
    // three rows it is 3. Rows are not removed, so indexes held by pending calls stay good.
    lastInvokeMethod_ = (size_t)(it - invokeMethods_.begin());
    if (it == invokeMethods_.end()) invokeMethods_.push_back({call, method});
    return (uint32_t)lastInvokeMethod_;
}

void Engine::AddInvoke(Behaviour* owner, std::function<void()> fn, double seconds, std::string key) {
    if (!fn) return;  // nothing to run, as a call whose callable is gone is skipped
    uint32_t slot;
    if (freeInvokeFns_.empty()) {
        slot = (uint32_t)invokeFns_.size();
        invokeFns_.push_back({std::move(fn), std::move(key)});
    } else {
        // Reuses a slot whose call has run or been cancelled, so the table grows only to the
        // highest number pending at once.
        slot = freeInvokeFns_.back();
        freeInvokeFns_.pop_back();
        invokeFns_[slot] = {std::move(fn), std::move(key)};
    }
    InsertInvoke({time_.time + std::max(0.0, seconds), Handle<Behaviour>(owner), kInvokeStored | slot});
}

void Engine::InsertInvoke(InvokeEntry e) {
    if (invokesCount_ == invokes_.size()) {
        // Full: double the ring, the calls from its start. Positions are counted from the head,
        // so a frame's due calls that are running keep theirs.
        std::vector<InvokeEntry> grown(std::max<size_t>(64, 2 * invokes_.size()));
        // Copies in call order, so the new ring starts at position 0. Sizes are 64 and its
        // doublings, powers of two, which the wrap by mask relies on.
        for (size_t i = 0; i < invokesCount_; ++i) grown[i] = std::move(InvokeAt(i));
        invokes_.swap(grown);
        invokesHead_ = 0;
    }
    // Most calls fall due after every pending one; the rest go after those due no later, and
    // after every call due this frame while those run.
    size_t at = invokesCount_;
    if (at > invokesRunEnd_ && InvokeAt(at - 1).due > e.due) {
        // Finds the first call due later than the new one. With 1, 3, 3, 5 pending, a new 3 lands
        // after both others, so calls due at the same time run in the order they were made.
        size_t lo = invokesRunEnd_;
        while (lo < at) {
            size_t mid = lo + (at - lo) / 2;
            if (e.due < InvokeAt(mid).due) at = mid;
            else lo = mid + 1;
        }
        for (size_t i = invokesCount_; i > at; --i) InvokeAt(i) = std::move(InvokeAt(i - 1));
    }
    InvokeAt(at) = std::move(e);
    ++invokesCount_;
}

void Engine::DropInvoke(InvokeEntry& e) {
    if (e.what & kInvokeStored) {
        // The stored function is destroyed now, releasing what it captured, and its slot is free
        // for reuse. The ring entry itself stays, marked as spent, because taking it out would
        // shift the ones behind it.
        uint32_t slot = e.what & ~kInvokeStored;
        invokeFns_[slot] = {};
        freeInvokeFns_.push_back(slot);
    }
    e.what = kInvokeSpent;
    e.owner.Reset();
}

bool Engine::InvokeKeyIs(const InvokeEntry& e, const void* key, size_t size) const {
    if (e.what & kInvokeStored) {
        const std::string& k = invokeFns_[e.what & ~kInvokeStored].key;
        return k.size() == size && std::memcmp(k.data(), key, size) == 0;
    }
    // By the member pointer alone, whichever class's thunk calls it.
    const InvokeMethod& m = invokeMethods_[e.what - 1].method;
    return size == sizeof m.bytes && std::memcmp(m.bytes, key, size) == 0;
}

void Engine::CancelInvokesWhere(Behaviour* owner, const void* key, size_t size) {
    // Also covers calls already due this frame that have not run yet. A size of zero matches every
    // pending call of the owner, by method or by stored function.
    for (size_t i = 0; i < invokesCount_; ++i) {
        InvokeEntry& e = InvokeAt(i);
        if (e.what && e.owner.get() == owner && (size == 0 || InvokeKeyIs(e, key, size))) DropInvoke(e);
    }
}

void Engine::CancelMethodInvokes(Behaviour* owner, const InvokeMethod& method) {
    CancelInvokesWhere(owner, method.bytes, sizeof method.bytes);
}

void Engine::CancelInvokes(Behaviour* owner, const std::string& key) { CancelInvokesWhere(owner, key.data(), key.size()); }

size_t Engine::pendingInvokes() const {
    size_t n = 0;
    // Leaves out cancelled calls and those whose owner is gone, which may stay in the ring for a
    // while.
    for (size_t i = 0; i < invokesCount_; ++i) n += InvokeAt(i).what && InvokeAt(i).owner;
    return n;
}

void Engine::AddRoutine(Behaviour* owner, Routine r) {
    // Release hands over the coroutine's frame, so every way out from here must either list it or
    // destroy it.
    Routine::Handle h = r.Release();
    if (!h) return;
    if (!owner->gameObject_->activeInHierarchy()) {
        Log(LogLevel::Error, std::string("Coroutine couldn't be started because the the game object '") + owner->gameObject_->name() +
            "' is inactive!");
        h.destroy();
        return;
    }
    RoutineEntry e{Handle<Behaviour>(owner), owner, h, 0, time_.frameCount};
    ResumeRoutine(e);  // switching its own object off before its first wait stops it there
    // A routine that finished or was stopped before its first wait has no handle left and is never
    // listed.
    if (e.h) routines_.push_back(e);
}

void Engine::ResumeRoutine(RoutineEntry& r) {
    Behaviour* owner = r.ownerRaw;
    // A routine may stop itself (or be stopped by what it calls) while it runs: its frame is
    // destroyed once it has suspended, not under it.
    Routine::Handle outer = running_;
    Behaviour* outerOwner = runningOwner_;
    bool outerStopped = runningStopped_;
    // The previous values were saved because a running routine may start another, which comes
    // through here again; they are put back afterwards.
    running_ = r.h;
    runningOwner_ = owner;
    runningStopped_ = false;
    try {
        r.h.resume();
    } catch (...) {
    }
    bool stopped = runningStopped_;
    running_ = outer;
    runningOwner_ = outerOwner;
    runningStopped_ = outerStopped;
    // Tested before done(), so a stopped routine is dropped without its error being logged.
    if (stopped) {
        r.h.destroy();
        r.h = nullptr;
        return;
    }
    if (r.h.done()) {
        // An exception from the routine's body is kept in its promise; it is thrown again here
        // only to get its text for the log.
        if (auto err = r.h.promise().error) {
            try {
                std::rethrow_exception(err);
            } catch (const std::exception& e) {
                Log(LogLevel::Error, std::string("Exception in ") + owner->ClassName() + " routine: " + e.what());
            } catch (...) {
                Log(LogLevel::Error, std::string("Exception in ") + owner->ClassName() + " routine");
            }
        }
        r.h.destroy();
        r.h = nullptr;
        return;
    }
    r.due = time_.time + r.h.promise().waitSeconds;
    // RunInvokesAndRoutines wants a later frame than this one, so a wait of 0 seconds begun in
    // frame 10 resumes in frame 11, not at once.
    r.startFrame = time_.frameCount;
}

void Engine::StopRoutines(Behaviour* owner) {
    for (auto& r : routines_)
        if (r.ownerRaw == owner && r.h) {
            // The running one is only flagged, and ResumeRoutine destroys it after it suspends.
            // Clearing the listed handle does not lose it, since ResumeRoutine works on a copy.
            if (r.h == running_) runningStopped_ = true;
            else r.h.destroy();
            r.h = nullptr;
        }
    // The one running now may not be listed yet (it was just started).
    if (running_ && runningOwner_ == owner) runningStopped_ = true;
}

void Engine::RunInvokesAndRoutines() {
    // Delayed calls that are due, in the order they fall due: the front of the list. Calls made
    // while they run wait for the next frame; a call cancelled meanwhile does not run.
    size_t due = 0;
    while (due < invokesCount_ && InvokeAt(due).due <= time_.time + 1e-9) ++due;
    // Fixes the range that runs now: InsertInvoke puts new calls behind it, so a call that
    // schedules itself with no delay cannot loop within one frame.
    invokesRunEnd_ = due;
    for (size_t i = 0; i < invokesRunEnd_; ++i) {
        // What a call makes may move the ring: the entry is read before it runs.
        InvokeEntry& e = InvokeAt(i);
        if (!e.what) continue;
        struct {
            Behaviour* owner;
            InvokeMethodEntry method;
            std::function<void()> fn;
        } job{e.owner.get(), {}, {}};
        // Taken out before the entry is dropped, because dropping it clears the slot and the call
        // may fill that slot again.
        if (e.what & kInvokeStored) job.fn = std::move(invokeFns_[e.what & ~kInvokeStored].fn);
        else job.method = invokeMethods_[e.what - 1];
        // Dropped before it runs, so a call that cancels or schedules itself again does not touch
        // its own entry. The slot is given back even when the owner is gone.
        DropInvoke(e);
        if (!job.owner) continue;
        // One reference captured: the std::function Guard takes holds it without allocating.
        if (job.fn) Guard(job.owner, "Invoke", job.fn);
        else Guard(job.owner, "Invoke", [&job] { job.method.call(job.owner, job.method.method); });
    }
    // The head moves past the finished calls and wraps round: in a ring of 64 with the head at 60,
    // ten calls bring it to 70 & 63 = 6.
    if (invokesCount_) invokesHead_ = (invokesHead_ + invokesRunEnd_) & (invokes_.size() - 1);
    invokesCount_ -= invokesRunEnd_;
    invokesRunEnd_ = 0;
    // Cancelled calls and those of destroyed owners go when they come due, or sooner once the
    // ring has doubled, so calls cancelled far ahead cannot pile up.
    if (invokesCount_ > 2 * invokesKept_ + 64) {
        // With 100 kept last time, this runs once more than 264 remain. Live entries slide towards
        // the head in their old order, so the ring stays sorted by due time.
        size_t kept = 0;
        for (size_t i = 0; i < invokesCount_; ++i) {
            InvokeEntry& e = InvokeAt(i);
            if (e.what && !e.owner) DropInvoke(e);
            if (!e.what) continue;
            if (kept != i) {
                InvokeAt(kept) = std::move(e);
                e.what = kInvokeSpent;
            }
            ++kept;
        }
        invokesCount_ = invokesKept_ = kept;
    }

    // Routines started during this loop lie beyond `n`; they have already run up to their first
    // wait.
    size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        RoutineEntry& r = routines_[i];
        if (!r.h) continue;
        if (!r.owner) {
            // The owner went without its routines being stopped, so the suspended frame is freed
            // here.
            r.h.destroy();
            r.h = nullptr;
            continue;
        }
        if (r.startFrame >= time_.frameCount || r.due > time_.time + 1e-9) continue;
        // Resuming may add routines and move the vector, so `r` must not be used after the call;
        // the copy is written back by index.
        RoutineEntry copy = r;
        ResumeRoutine(copy);
        routines_[i] = copy;  // the vector may have grown while the routine ran
    }
    // Finished and stopped entries are removed only now, as the loop above and StopRoutines rely
    // on steady positions.
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [](auto& r) { return !r.h; }), routines_.end());
}

}  // namespace platform
