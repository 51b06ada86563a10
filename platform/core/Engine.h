#pragma once
#include "platform/core/Behaviour.h"
#include "platform/core/Commands.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Notices.h"
#include "platform/core/Prefs.h"
#include "platform/core/Settings.h"
#include "platform/input/Input.h"
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <typeindex>
#include <vector>

namespace platform {

struct EngineConfig {
    std::string dataDir;        // empty: the default persistent data folder
    uint64_t seed = 0;          // 0: seeded from the clock
    double fixedDeltaTime = 0.02;
    bool headless = true;
};

// A service the engine drives at fixed points of the frame (physics, network, ads, audio...).
class Service {
public:
    virtual ~Service() = default;
    virtual void OnPhysicsStep(double dt) {}  // after FixedUpdate, before trigger reports
    virtual void OnTriggerReports() {}
    virtual void OnFramePump() {}             // with input, before Update
    virtual void OnBeforeSceneUnload() {}
    virtual void OnSceneLoaded(const std::string& name) {}
    virtual void OnObjectDestroyed(GameObject&) {}
    virtual void OnRender() {}
    virtual void OnEndOfFrame() {}            // after render: the network's send, the audio's sync
};

// The engine's services, in the order they are created when an engine starts, which is also
// the order each point of the frame calls them in. A module registers the maker of its own
// slot (ServiceMaker, beside the service's accessor); an engine made in a program that does
// not link a module has no such service. The window's services (touch controls, renderer,
// audio device) follow these, made by the window runtime in windowed runs only.
enum class ServiceSlot { Physics, Navigation, Network, Ads, Gallery, GameAssets, Count };

// The kinds of callback the engine and its services deliver to behaviours.
enum class Delivery { Frame, PhysicsStep, Trigger, NetworkReport, RemoteCall, StateStream, SceneLoaded, ApplicationQuit };

// Who receives each kind: one row per kind, in the order of Delivery. A behaviour receives a
// callback when it is alive and meets every condition its row asks for; nothing else decides.
struct DeliveryRule {
    Delivery kind;
    const char* name;       // logged with what the callback throws
    bool awake;             // Awake has run
    bool enableCalled;      // OnEnable has run and OnDisable has not since
    bool started;           // Start has run
    bool activeAndEnabled;  // enabled, on an object active in the hierarchy, right now
    bool outsideBuild;      // not inside a build batch that is still being filled
    bool notDestroying;     // its object is not waiting to be destroyed
};
inline constexpr DeliveryRule kDeliveryRules[] = {
    //  kind                      name                      awake  enable start  active build  destroy
    {Delivery::Frame,            "Update",                 false, true,  true,  true,  false, true},
    {Delivery::PhysicsStep,      "FixedUpdate",            false, true,  true,  true,  false, true},
    {Delivery::Trigger,          "OnTrigger",              false, true,  false, true,  false, false},
    {Delivery::NetworkReport,    "NetworkReport",          true,  false, false, true,  true,  false},
    // Remote calls and streams reach a replica's components even while they are switched off.
    {Delivery::RemoteCall,       "RPC",                    true,  false, false, false, false, false},
    {Delivery::StateStream,      "OnSerializeNetworkView", true,  false, false, false, false, false},
    {Delivery::SceneLoaded,      "OnSceneLoaded",          false, true,  false, true,  false, false},
    {Delivery::ApplicationQuit,  "OnApplicationQuit",      true,  false, false, false, false, false},
};

struct TimeState {
    double time = 0;               // game time, seconds
    double deltaTime = 0;          // this frame
    double fixedDeltaTime = 0.02;  // physics step
    double fixedTime = 0;
    double realtimeSinceStartup = 0;
    double timeSinceLevelLoad = 0;
    long frameCount = 0;
    bool inFixedStep = false;
    // Game time runs at this rate (0: paused; frames still run and draw, at a delta of 0).
    double timeScale = 1;
};

using SceneBuilder = std::function<void(Engine&)>;
using TemplateBuilder = std::function<GameObject*(Engine&)>;

class Engine {
public:
    explicit Engine(EngineConfig cfg = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine whose frame is running (the most recently constructed one otherwise).
    static Engine& Current();
    static Engine* CurrentOrNull();

    // --- frame ---
    void Tick(double dt);
    long frameCount() const { return time_.frameCount; }
    TimeState& time() { return time_; }
    const EngineConfig& config() const { return cfg_; }

    // --- objects ---
    GameObject* CreateObject(const std::string& name, GameObject* parent = nullptr);
    void Destroy(GameObject* obj, double delay = 0);
    void Destroy(Behaviour* c);
    void DontDestroyOnLoad(GameObject* obj);
    GameObject* FindWithTag(const std::string& tag) const;  // active objects only
    std::vector<GameObject*> FindGameObjectsWithTag(const std::string& tag) const;
    // "Canvas/Panel/Button" from a root, active or not.
    GameObject* FindPath(const std::string& path) const;
    std::vector<GameObject*> RootObjects() const;
    const std::vector<Behaviour*>& behaviours() const { return behaviours_; }
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const {
        for (auto* b : behaviours_)
            if (b && b->Alive() && (includeInactive || b->isActiveAndEnabled()))
                if (auto t = dynamic_cast<T*>(b)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (auto* b : behaviours_)
            if (b && b->Alive() && (includeInactive || b->isActiveAndEnabled()))
                if (auto t = dynamic_cast<T*>(b)) out.push_back(t);
        return out;
    }

    // Groups object creation so fields can be set before Awake, as scene data is.
    void BeginBuild();
    void EndBuild();

    // --- templates ---
    void RegisterTemplate(const std::string& name, TemplateBuilder b);
    bool HasTemplate(const std::string& name) const { return templates_.count(name) > 0; }
    // `beforeAwake` runs on the built tree before any of its components wakes (the network
    // sets ownership there).
    GameObject* Instantiate(const std::string& templateName, Vec3 pos, Quat rot,
                            const std::function<void(GameObject&)>& beforeAwake = {});

    // --- scenes ---
    void RegisterScene(const std::string& name, int buildIndex, SceneBuilder b);
    void LoadScene(const std::string& name);  // between frames
    void LoadScene(int buildIndex);
    void LoadSceneNow(const std::string& name);  // immediately, outside a frame (start-up, tests)
    const std::string& activeSceneName() const { return activeScene_; }
    int activeSceneBuildIndex() const;
    bool HasScene(const std::string& name) const { return scenes_.count(name) > 0; }
    std::string SceneNameByIndex(int index) const;
    const std::string& pendingScene() const { return pendingScene_; }

    // --- delayed calls and routines ---
    // A method of the owner's, called through `call` (Behaviour::Invoke): no allocation.
    void AddMethodInvoke(Behaviour* owner, InvokeThunk call, const InvokeMethod& method, double seconds);
    // Any callable, cancelled by `key`.
    void AddInvoke(Behaviour* owner, std::function<void()> fn, double seconds, std::string key);
    void CancelMethodInvokes(Behaviour* owner, const InvokeMethod& method);
    void CancelInvokes(Behaviour* owner, const std::string& key);  // empty key: all
    void AddRoutine(Behaviour* owner, Routine r);
    void StopRoutines(Behaviour* owner);
    size_t pendingInvokes() const;  // calls still to run: not cancelled, their owner alive
    size_t runningRoutines() const { return routines_.size(); }

    // --- services ---
    template <class T>
    T* GetService() const {
        // Comparing type names costs string compares; the same type's typeid is most often the
        // same object, so that is tried first.
        for (auto& s : services_)
            if (s.id == &typeid(T)) return static_cast<T*>(s.service.get());
        for (auto& s : services_)
            if (std::type_index(*s.id) == std::type_index(typeid(T))) return static_cast<T*>(s.service.get());
        return nullptr;
    }
    // A second service of a type replaces the first in its place.
    template <class T>
    T* SetService(std::unique_ptr<T> s) {
        T* raw = s.get();
        for (auto& e : services_)
            if (std::type_index(*e.id) == std::type_index(typeid(T))) {
                e.service = std::move(s);
                return raw;
            }
        services_.push_back({&typeid(T), std::move(s)});
        return raw;
    }
    // Installs the maker of a slot; written during static initialisation only (ServiceMaker).
    static void RegisterServiceMaker(ServiceSlot slot, void (*make)(Engine&));

    // --- context ---
    LogRecord& log() { return log_; }
    // A line in the log, stamped with this frame.
    void Log(LogLevel level, std::string text) { log_.Write(level, std::move(text), time_.frameCount); }
    // The console commands game code adds (the console brings its own built-in ones).
    CommandTable& commands() { return commands_; }
    QualityState& quality() { return quality_; }
    AudioSettings& audio() { return audio_; }
    DebugSettings& debug() { return debug_; }
    Prefs& prefs() { return *prefs_; }
    Notices& notices() { return notices_; }
    Input& input() { return input_; }
    std::mt19937_64& rng() { return rng_; }
    const std::string& dataDir() const { return dataDir_; }

    // Application
    void Quit();
    bool quitRequested() const { return quit_; }
    std::string version() const;

    // Runs `fn`, logging what it throws; the frame goes on.
    void Guard(Behaviour* b, const char* phase, const std::function<void()>& fn);

    // --- delivery: the one way to call a behaviour back ---
    // Whether `b` receives a callback of this kind now (see kDeliveryRules).
    static bool Receives(Delivery kind, const Behaviour* b) {
        if (!b || !b->Alive()) return false;
        const DeliveryRule& r = kDeliveryRules[(int)kind];
        const Behaviour::Data& d = b->data_;
        if (r.awake && !d.awoken) return false;
        if (r.enableCalled && !d.enableCalled) return false;
        if (r.started && !d.started) return false;
        if (r.outsideBuild && d.inBuild) return false;
        if (r.activeAndEnabled && !(b->enabled_ && b->gameObject_->activeInHierarchy())) return false;
        if (r.notDestroying && b->gameObject_->destroyPending_) return false;
        return true;
    }
    // Calls `fn` (the callback itself) when `b` receives this kind now, logging what it throws
    // under `name` (the kind's name by default). Returns whether it was called.
    template <class F>
    bool Deliver(Delivery kind, Behaviour* b, F&& fn, const char* name = nullptr) {
        if (!Receives(kind, b)) return false;
        Guard(b, name ? name : kDeliveryRules[(int)kind].name, fn);
        return true;
    }

    // Called by GameObject when components come and go.
    void OnComponentAdded(Behaviour* b);
    void OnActiveChanged(const std::vector<Behaviour*>& changed);
    void NotifyEnabledChanged(Behaviour* b, bool wasActive);

private:
    // A pending delayed call (40 bytes): what it runs is a method of invokeMethods_ or a
    // callable's slot in invokeFns_.
    struct InvokeEntry {
        double due;
        Handle<Behaviour> owner;
        uint32_t what;  // kInvokeSpent (run or cancelled), 1 + a method's index, kInvokeStored | a slot
    };
    static constexpr uint32_t kInvokeSpent = 0, kInvokeStored = 0x80000000u;
    struct InvokeMethodEntry {
        InvokeThunk call;
        InvokeMethod method;
    };
    struct StoredInvoke {
        std::function<void()> fn;
        std::string key;
    };
    struct RoutineEntry {
        Handle<Behaviour> owner;
        Behaviour* ownerRaw;
        Routine::Handle h;
        double due;
        long startFrame;
    };

    void RunStarts();
    void RunFixedStep();
    // Per phase (FixedUpdate, Update, LateUpdate), the behaviours that override it and have
    // started and are enabled, in creation order: a pass walks only those. Leaving sets the
    // entry's pointer to null (compacted between frames); joining inserts by creation order.
    struct PhaseEntry {
        Behaviour* b;
        uint64_t seq;
    };
    struct PhaseList {
        std::vector<PhaseEntry> entries;
        size_t cursor = 0;  // the entry a pass is at; an insertion before it moves it on
        bool running = false;
        bool holes = false;
    };
    static constexpr int kPhaseLists = 3;
    void ListPhases(Behaviour* b);
    void UnlistPhases(Behaviour* b);
    void CompactPhaseLists();
    template <int List>
    void RunPhase(const char* name);
    void RunInvokesAndRoutines();
    void InsertInvoke(InvokeEntry e);
    uint32_t MethodIndex(InvokeThunk call, const InvokeMethod& method);
    void DropInvoke(InvokeEntry& e);  // frees what it holds; it runs no more
    bool InvokeKeyIs(const InvokeEntry& e, const void* key, size_t size) const;
    void CancelInvokesWhere(Behaviour* owner, const void* key, size_t size);
    void ResumeRoutine(RoutineEntry& r);
    void ProcessDestroys();
    void DestroyNow(GameObject* obj);
    void DoSceneLoad(const std::string& name);
    void AwakeAndEnable(Behaviour* b);
    void CompactBehaviours();
    void SweepObjects();

    EngineConfig cfg_;
    std::string dataDir_;
    TimeState time_;
    double accumulator_ = 0;
    LogRecord log_;
    CommandTable commands_;
    QualityState quality_;
    AudioSettings audio_;
    DebugSettings debug_;
    std::unique_ptr<Prefs> prefs_;
    Notices notices_;
    Input input_;
    std::mt19937_64 rng_;
    bool quit_ = false;
    bool inFrame_ = false;

    std::vector<std::unique_ptr<GameObject>> objects_;
    std::vector<Behaviour*> behaviours_;
    bool behavioursDirty_ = false;
    PhaseList phaseLists_[kPhaseLists];
    uint64_t nextSeq_ = 0;
    bool objectsDestroyed_ = false;  // some object went this frame: the object list needs a sweep
    size_t unstarted_ = 0;  // behaviours whose Start has not run; the start pass is skipped at 0
    std::vector<std::pair<Handle<GameObject>, double>> destroyQueue_;
    std::vector<Handle<Behaviour>> destroyComponentQueue_;
    int buildDepth_ = 0;
    std::vector<Behaviour*> buildPending_;

    std::map<std::string, TemplateBuilder> templates_;
    struct SceneEntry {
        int buildIndex;
        SceneBuilder builder;
    };
    std::map<std::string, SceneEntry> scenes_;
    std::string activeScene_;
    std::string pendingScene_;

    // A ring of invokesCount_ calls from invokesHead_ on (its size a power of two, doubled when
    // full), in the order they fall due (due time, then the order they were made); cancelled
    // calls and calls of destroyed owners are dropped when they come due. While the frame's due
    // calls run they are the first invokesRunEnd_; calls made meanwhile go after them.
    std::vector<InvokeEntry> invokes_;
    size_t invokesHead_ = 0;
    size_t invokesCount_ = 0;
    size_t invokesRunEnd_ = 0;
    InvokeEntry& InvokeAt(size_t i) { return invokes_[(invokesHead_ + i) & (invokes_.size() - 1)]; }
    const InvokeEntry& InvokeAt(size_t i) const { return invokes_[(invokesHead_ + i) & (invokes_.size() - 1)]; }
    size_t invokesKept_ = 0;  // the count after the last clearing-out of cancelled calls
    // Each method called with a delay so far, a handful in a game: an entry names it by index.
    std::vector<InvokeMethodEntry> invokeMethods_;
    size_t lastInvokeMethod_ = 0;
    std::vector<StoredInvoke> invokeFns_;
    std::vector<uint32_t> freeInvokeFns_;
    std::vector<RoutineEntry> routines_;
    Routine::Handle running_ = nullptr;  // the routine resumed right now, if any
    Behaviour* runningOwner_ = nullptr;
    bool runningStopped_ = false;

    // In the order they were first set: the order of the per-frame calls; gone in reverse.
    struct ServiceEntry {
        const std::type_info* id;
        std::unique_ptr<Service> service;
    };
    std::vector<ServiceEntry> services_;
    friend class GameObject;
};

// Registers service T (made from the engine) in its slot:
//   static const ServiceMaker<PhysicsWorld> kMaker(ServiceSlot::Physics);
template <class T>
struct ServiceMaker {
    explicit ServiceMaker(ServiceSlot slot) {
        Engine::RegisterServiceMaker(slot, [](Engine& e) { e.SetService(std::make_unique<T>(e)); });
    }
};

}  // namespace platform
