#pragma once
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/math/Math.h"
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace platform {

class Engine;
class GameObject;

// Position, rotation and scale relative to the parent; world values are derived.
class alignas(64) Transform {
public:
    explicit Transform(GameObject& owner) : owner_(owner) {}

    GameObject& gameObject() const { return owner_; }
    Transform* parent() const { return parent_; }
    const std::vector<Transform*>& children() const { return children_; }
    size_t childCount() const { return children_.size(); }
    Transform* GetChild(size_t i) const { return i < children_.size() ? children_[i] : nullptr; }
    // Child by name; "A/B" walks down.
    Transform* Find(const std::string& path) const;
    Transform* root();

    // Keeps the world pose unless worldPositionStays is false.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    // Last among its siblings: drawn over them on a canvas.
    void SetAsLastSibling();

    Vec3 localPosition() const { return localPosition_; }
    Quat localRotation() const { return localRotation_; }
    Vec3 localScale() const { return localScale_; }
    void SetLocalPosition(Vec3 p);
    void SetLocalRotation(Quat q);
    void SetLocalScale(Vec3 s);
    Vec3 localEulerAngles() const { return EulerAngles(localRotation_); }
    void SetLocalEulerAngles(Vec3 e) { SetLocalRotation(Euler(e)); }

    Vec3 position() const;
    Quat rotation() const;
    // The local scales multiplied up the chain, the own first; a loop, as physics reads it for
    // every collider and wheel each step.
    Vec3 lossyScale() const {
        Vec3 s = localScale_;
        for (const Transform* t = parent_; t; t = t->parent_) s *= t->localScale_;
        return s;
    }
    void SetPosition(Vec3 p);
    void SetRotation(Quat q);
    Vec3 eulerAngles() const { return EulerAngles(rotation()); }
    void SetEulerAngles(Vec3 e) { SetRotation(Euler(e)); }
    // Both at once, one version bump (physics writes every car's pose each step).
    void SetPositionAndRotation(Vec3 p, Quat q);

    Vec3 forward() const { return rotation() * Vec3(0, 0, 1); }
    Vec3 right() const { return rotation() * Vec3(1, 0, 0); }
    Vec3 up() const { return rotation() * Vec3(0, 1, 0); }

    Mat4 localToWorldMatrix() const;
    Mat4 worldToLocalMatrix() const;
    Vec3 TransformPoint(Vec3 local) const;
    Vec3 InverseTransformPoint(Vec3 world) const;
    Vec3 TransformDirection(Vec3 local) const { return rotation() * local; }
    Vec3 InverseTransformDirection(Vec3 world) const { return glm::inverse(rotation()) * world; }

    void LookAt(Vec3 worldPoint, Vec3 worldUp = Up());
    void Rotate(Vec3 eulerDegrees);  // in local space
    void Translate(Vec3 delta) { SetPosition(position() + delta); }

    // Grows whenever this transform or a parent moves or is reparented; physics uses it to notice
    // teleports. The sum of the own counters up the chain, so a move writes only the moved one.
    unsigned long version() const {
        unsigned long v = 0;
        for (const Transform* t = this; t; t = t->parent_) v += t->version_;
        return v;
    }

private:
    void Touch() { ++version_; }
    // Unlinks from the old parent and links to the new one; the own counter jumps past every
    // version seen so far, as the new chain's sum may be smaller.
    void Relink(Transform* parent);
    // The world matrix and rotation, worked out through the parents once per version; returns it.
    unsigned long UpdateWorld() const {
        const unsigned long v = version();
        if (worldVersion_ != v) Recompute(v);
        return v;
    }
    void Recompute(unsigned long v) const;

    // What a moving transform reads and writes is its first two cache lines. The first: what
    // the version walk reads of every parent, and the local pose.
    Transform* parent_ = nullptr;
    unsigned long version_ = 0;
    mutable unsigned long worldVersion_ = ~0ul;
    Vec3 localPosition_{0, 0, 0};
    Quat localRotation_ = Identity();
    Vec3 localScale_{1, 1, 1};
    // The second: the world cache. Its inverse is worked out on use rather than cached, which
    // would be another 72 bytes written for every child placed in world space.
    mutable Affine world_{1};
    mutable Quat worldRotation_ = Identity();
    // Cold.
    GameObject& owner_;
    std::vector<Transform*> children_;
    friend class Engine;
    friend class GameObject;
};

class GameObject : public Object {
public:
    GameObject(Engine& engine, std::string name);
    ~GameObject() override;
    // Aligned inside a plain allocation, so the objects made next lie next to it.
    static void* operator new(std::size_t size, std::align_val_t align);
    static void operator delete(void* p, std::size_t size, std::align_val_t align);

    const std::string& name() const { return name_; }
    void SetName(std::string n) { name_ = std::move(n); }
    const std::string& tag() const { return tag_; }
    void SetTag(std::string t) { tag_ = std::move(t); }
    bool CompareTag(const std::string& t) const { return tag_ == t; }
    int layer = 0;

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    Engine& engine() const { return engine_; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool on);

    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = c.get();
        Attach(std::move(c));
        return raw;
    }
    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (auto t = dynamic_cast<T*>(c.get()); t && c->Alive()) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (auto t = dynamic_cast<T*>(c.get()); t && c->Alive()) out.push_back(t);
        return out;
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent() const {
        for (const GameObject* g = this; g; g = g->transform_.parent() ? &g->transform_.parent()->gameObject() : nullptr)
            if (auto t = g->GetComponent<T>()) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Behaviour>>& components() const { return components_; }
    Behaviour* FindComponentByClass(const std::string& className) const;

    // Full path from the root, "Canvas/PanelMode/ButtonFree".
    std::string Path() const;
    bool dontDestroyOnLoad() const { return dontDestroyOnLoad_; }

private:
    void Attach(std::unique_ptr<Behaviour> c);
    void RefreshHierarchyActive(std::vector<Behaviour*>& changed);

    // After the public `layer`: the flags, the engine and the component list share the object's
    // first cache line with its header, so the transform's hot lines start on the next one.
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool dontDestroyOnLoad_ = false;
    bool destroyPending_ = false;
    Engine& engine_;
    std::vector<std::unique_ptr<Behaviour>> components_;
    Transform transform_;
    std::string name_;
    std::string tag_ = "Untagged";
    friend class Engine;
    friend class Transform;
};

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (auto t = GetComponent<T>()) return t;
    for (auto* c : transform_.children())
        if (auto t = c->gameObject().GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    if (!includeInactive && !activeInHierarchy_) return out;
    for (auto* t : GetComponents<T>()) out.push_back(t);
    for (auto* c : transform_.children())
        for (auto* t : c->gameObject().GetComponentsInChildren<T>(includeInactive)) out.push_back(t);
    return out;
}

template <class T>
T* Behaviour::GetComponent() const {
    return gameObject_->GetComponent<T>();
}

// Shows or hides an object the way scene references are switched: a missing or destroyed one is
// left alone.
inline void Show(const Handle<GameObject>& g, bool on) {
    if (g) g->SetActive(on);
}

}  // namespace platform
