#pragma once
#include <memory>
#include <string>

namespace platform {

// Shared by an object and every handle to it; cleared when the object is destroyed.
struct Liveness {
    bool alive = true;
};

// Base of everything a handle can point at (game objects and components).
class Object {
public:
    Object() : live_(std::make_shared<Liveness>()) {}
    virtual ~Object() { live_->alive = false; }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    bool Alive() const { return live_->alive; }
    const std::shared_ptr<Liveness>& LivenessToken() const { return live_; }

protected:
    void MarkDestroyed() { live_->alive = false; }

private:
    std::shared_ptr<Liveness> live_;
    friend class Engine;
};

// A non-owning reference that tests false once its target is destroyed.
template <class T>
class Handle {
public:
    Handle() = default;
    Handle(std::nullptr_t) {}
    Handle(T* target) { Reset(target); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Handle(const Handle<U>& other) {
        Reset(other.get());
    }

    void Reset(T* target = nullptr) {
        ptr_ = target;
        live_ = target ? static_cast<const Object*>(target)->LivenessToken() : nullptr;
    }
    T* get() const { return (live_ && live_->alive) ? ptr_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Handle& o) const { return get() == o.get(); }
    bool operator==(const T* p) const { return get() == p; }

private:
    T* ptr_ = nullptr;
    std::shared_ptr<Liveness> live_;
};

}  // namespace platform
