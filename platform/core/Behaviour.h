#pragma once
#include "platform/core/Fields.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <string>

namespace platform {

class Engine;
class GameObject;
class Transform;
class Collider;
class Behaviour;

// A method's member pointer as bytes: what a delayed call of it runs, with no allocation, and the
// key its calls are cancelled by.
struct InvokeMethod {
    alignas(void*) unsigned char bytes[2 * sizeof(void*)] = {};
    bool operator==(const InvokeMethod& o) const { return std::memcmp(bytes, o.bytes, sizeof bytes) == 0; }
};
// Calls the method `m` holds on `b`, which is of the class the member pointer belongs to.
using InvokeThunk = void (*)(Behaviour* b, const InvokeMethod& m);

// Base of every component. The engine calls the lifecycle methods on active behaviours in
// the frame order of the engine (see Engine::Tick).
class Behaviour : public Object {
public:
    ~Behaviour() override = default;

    virtual const char* ClassName() const = 0;
    // Which per-step and per-frame calls the class overrides; the engine skips the others.
    enum : unsigned { kPhaseFixedUpdate = 1, kPhaseUpdate = 2, kPhaseLateUpdate = 4, kPhaseAll = 7 };
    virtual unsigned PhaseMask() const { return kPhaseAll; }
    // Public fields, by name, for inspect and scene data.
    virtual void Fields(FieldVisitor&) {}

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnTriggerEnter(Collider&) {}
    virtual void OnTriggerStay(Collider&) {}
    virtual void OnTriggerExit(Collider&) {}
    virtual void OnSceneLoaded(const std::string& sceneName) {}
    virtual void OnDestroy() {}
    virtual void OnApplicationQuit() {}

    GameObject& gameObject() const { return *gameObject_; }
    Transform& transform() const;
    Engine& engine() const;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool on);
    // Enabled and on an object that is active in the hierarchy.
    bool isActiveAndEnabled() const;

    template <class T>
    T* GetComponent() const;

    // Runs `method` of this component after `seconds` of game time.
    template <class T>
    void Invoke(void (T::*method)(), double seconds) {
        InvokeMethodAfter(&CallMethod<T>, MethodKey(method), seconds);
    }
    template <class T>
    void CancelInvoke(void (T::*method)()) {
        CancelInvokeMethod(MethodKey(method));
    }
    void CancelInvoke();  // every pending delayed call of this component
    void InvokeFn(std::function<void()> fn, double seconds, std::string key = {});

    // Starts a timed routine; it runs at once up to its first wait.
    void StartCoroutine(Routine routine);
    void StopAllCoroutines();

protected:
    Behaviour() = default;

private:
    template <class M>
    static InvokeMethod MethodKey(M m) {
        static_assert(sizeof m <= sizeof(InvokeMethod::bytes) && std::is_trivially_copyable_v<M>);
        InvokeMethod k;
        std::memcpy(k.bytes, &m, sizeof m);
        return k;
    }
    template <class T>
    static void CallMethod(Behaviour* b, const InvokeMethod& k) {
        void (T::*method)();
        std::memcpy(&method, k.bytes, sizeof method);
        (static_cast<T*>(b)->*method)();
    }
    void InvokeMethodAfter(InvokeThunk call, const InvokeMethod& method, double seconds);
    void CancelInvokeMethod(const InvokeMethod& method);

    // The engine's bookkeeping, read and written by the engine alone: whoever else wants to
    // call a behaviour asks Engine::Deliver.
    struct Data {
        bool awoken = false;
        bool started = false;
        bool enableCalled = false;  // OnEnable ran and OnDisable has not since
        bool inBuild = false;       // created inside a build batch that has not ended
        size_t index = 0;           // place in the engine's behaviour list
        unsigned phases = kPhaseAll;
        unsigned listed = 0;        // the phase lists it is on: started, enabled, overriding
        uint64_t seq = 0;           // creation order, which is the order of every phase
    };
    Data data_;
    GameObject* gameObject_ = nullptr;
    bool enabled_ = true;
    friend class GameObject;
    friend class Engine;
};

}  // namespace platform

// Declares the class name that inspect, `@Class` paths and button bindings use.
// A method the class does not declare is still the base's, with the base's member type.
#define PATROLI_BEHAVIOUR(Name)                                                                     \
public:                                                                                             \
    static constexpr const char* kClassName = #Name;                                                \
    const char* ClassName() const override { return kClassName; }                                   \
    unsigned PhaseMask() const override {                                                           \
        using Base = void (::platform::Behaviour::*)();                                             \
        return (std::is_same_v<decltype(&Name::FixedUpdate), Base> ? 0u : kPhaseFixedUpdate) |      \
               (std::is_same_v<decltype(&Name::Update), Base> ? 0u : kPhaseUpdate) |                \
               (std::is_same_v<decltype(&Name::LateUpdate), Base> ? 0u : kPhaseLateUpdate);         \
    }                                                                                               \
                                                                                                    \
private:
