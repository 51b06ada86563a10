/*
 * Keeps the tree of game objects: their poses, their active state and their components. Pose
 * setters write local values and raise the transform's own counter; world getters add up the
 * counters along the parent chain and rebuild the cached matrix and rotation when the sum differs
 * from the one stored with the cache. Active state is worked out from the parent downwards, and
 * the components met on the way go to the engine in one list after the walk. Behaviours reach the
 * engine through their game object, so they must be attached first.
 */
#include "platform/core/GameObject.h"
#include "platform/core/Engine.h"
#include <algorithm>
#include <memory>

namespace platform {

// ---------------------------------------------------------------- Transform

Transform* Transform::Find(const std::string& path) const {
    size_t slash = path.find('/');
    std::string head = path.substr(0, slash);
    for (auto* c : children_) {
        if (c->owner_.name() != head || c->owner_.destroyPending_) continue;
        if (slash == std::string::npos) return c;
        // When the rest of the path isn't below this child, the loop goes on to later siblings of
        // the same name: "A/B" finds B under a second A if the first has none.
        if (auto* t = c->Find(path.substr(slash + 1))) return t;
    }
    return nullptr;
}

Transform* Transform::root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return t;
}

void Transform::SetAsLastSibling() {
    if (!parent_) return;
    auto& sib = parent_->children_;
    // Only the order in the parent's list changes, not the pose, so the version stays as it is.
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    sib.push_back(this);
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == parent_) return;
    for (Transform* p = parent; p; p = p->parent_)
        if (p == this) return;  // no cycles
    // The world pose has to be read before Relink, since afterwards it would be derived from the
    // new parent.
    Vec3 wp = position();
    Quat wr = rotation();
    Vec3 ws = lossyScale();
    Relink(parent);
    if (worldPositionStays) {
        SetPosition(wp);
        SetRotation(wr);
        Vec3 ps = parent_ ? parent_->lossyScale() : Vec3(1);
        // Dividing by the parent's scale keeps the product the same: world scale 2 under a parent
        // of scale 4 becomes local 0.5. An axis where the parent's scale is 0 is divided by 1
        // instead.
        localScale_ = Vec3(ws.x / (ps.x == 0 ? 1 : ps.x), ws.y / (ps.y == 0 ? 1 : ps.y), ws.z / (ps.z == 0 ? 1 : ps.z));
        Touch();
    }
    std::vector<Behaviour*> changed;
    // Runs after relinking because the active state is taken from the new parent.
    owner_.RefreshHierarchyActive(changed);
    owner_.engine().OnActiveChanged(changed);
}

void Transform::Relink(Transform* parent) {
    const unsigned long before = version();
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    }
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    // The descendants' sums include this one, so they stay ahead of their caches too.
    const unsigned long now = version();
    // With an own counter of 3, an old chain adding 7 and a new one adding 2, before is 10 and now
    // is 5. The counter grows by 6 to 9, so the new sum is 11 and can't match a cache stamped
    // under the old parent.
    version_ += now > before ? 1 : before - now + 1;
}

void Transform::SetLocalPosition(Vec3 p) {
    localPosition_ = p;
    Touch();
}
void Transform::SetLocalRotation(Quat q) {
    // Normalized so that repeated products, as in Rotate, don't drift away from unit length.
    localRotation_ = glm::normalize(q);
    Touch();
}
void Transform::SetLocalScale(Vec3 s) {
    localScale_ = s;
    Touch();
}

void Transform::Recompute(unsigned long v) const {
    // The parents first: their caches are then fresh and read directly.
    if (parent_) parent_->UpdateWorld();
    // Translation * rotation * scale, built directly (the same numbers as the three products).
    const glm::mat3 r = glm::mat3_cast(localRotation_);
    // Each column of the rotation is scaled by its own axis, which applies the scale before the
    // rotation; the position is the fourth column.
    const Affine local(r[0] * localScale_[0], r[1] * localScale_[1], r[2] * localScale_[2], localPosition_);
    world_ = parent_ ? Compose(parent_->world_, local) : local;
    worldRotation_ = parent_ ? parent_->worldRotation_ * localRotation_ : localRotation_;
    // Stamped with the sum the caller has already computed, so the next UpdateWorld finds the
    // cache current until a counter in the chain changes.
    worldVersion_ = v;
}

Mat4 Transform::localToWorldMatrix() const {
    UpdateWorld();
    return ToMat4(world_);
}
// Whole, with glm's bottom row (not exactly 0, 0, 0, 1); the game itself only maps points back.
Mat4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

Vec3 Transform::position() const {
    // Without a parent the local pose is the world pose, so the cache is neither checked nor
    // rebuilt.
    if (!parent_) return localPosition_;
    UpdateWorld();
    return Vec3(world_[3]);
}
Quat Transform::rotation() const {
    if (!parent_) return localRotation_;
    UpdateWorld();
    return worldRotation_;
}
void Transform::SetPosition(Vec3 p) {
    localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
    Touch();
}
void Transform::SetRotation(Quat q) {
    // World rotation is parent times local, so the local one is the parent's inverse times q.
    localRotation_ = glm::normalize(parent_ ? glm::inverse(parent_->rotation()) * q : q);
    Touch();
}
// Both conversions depend only on the parent's pose, so neither assignment affects the other and
// one Touch covers both.
void Transform::SetPositionAndRotation(Vec3 p, Quat q) {
    localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
    localRotation_ = glm::normalize(parent_ ? glm::inverse(parent_->rotation()) * q : q);
    Touch();
}

Vec3 Transform::TransformPoint(Vec3 local) const {
    UpdateWorld();
    return platform::TransformPoint(world_, local);
}
Vec3 Transform::InverseTransformPoint(Vec3 world) const {
    UpdateWorld();
    return platform::TransformPoint(AffineInverse(world_), world);
}

void Transform::LookAt(Vec3 worldPoint, Vec3 worldUp) { SetRotation(LookRotation(worldPoint - position(), worldUp)); }

// Multiplying on the right turns about the transform's own axes; on the left it would turn about
// the parent's.
void Transform::Rotate(Vec3 e) { SetLocalRotation(localRotation_ * Euler(e)); }

// ---------------------------------------------------------------- GameObject

// Over-aligned for its transform: placed at the first aligned address in a plain block
// `align` bytes larger, the block's address kept just before it. glibc's own aligned allocation
// leaves a freed fragment in front of every object, which the next small allocations fill,
// scattering the components made next through the heap.
void* GameObject::operator new(std::size_t size, std::align_val_t align) {
    const std::size_t a = (std::size_t)align, space = size + a;
    void* block = ::operator new(space);
    // Starting one pointer past the block guarantees room for its address. With an alignment of
    // 64, a block at 0x1010 puts the object at 0x1040 and the address at 0x1038; a block at 0x1000
    // also gives 0x1040, using up all 64 extra bytes.
    void* at = static_cast<char*>(block) + sizeof(void*);
    std::size_t left = space - sizeof(void*);
    std::align(a, size, at, left);  // always fits: malloc's blocks are 16-aligned
    static_cast<void**>(at)[-1] = block;
    return at;
}
// Unsized: clang has sized deallocation off by default.
void GameObject::operator delete(void* p, std::size_t, std::align_val_t) { ::operator delete(static_cast<void**>(p)[-1]); }

GameObject::GameObject(Engine& engine, std::string name) : engine_(engine), transform_(*this), name_(std::move(name)) {}

GameObject::~GameObject() = default;

void GameObject::Attach(std::unique_ptr<Behaviour> c) {
    // Set before the engine hears of the component, because Behaviour's transform() and engine()
    // go through this pointer.
    c->gameObject_ = this;
    Behaviour* raw = c.get();
    components_.push_back(std::move(c));
    engine_.OnComponentAdded(raw);
}

void GameObject::RefreshHierarchyActive(std::vector<Behaviour*>& changed) {
    Transform* p = transform_.parent();
    bool now = activeSelf_ && (!p || p->gameObject().activeInHierarchy_);
    // Stored before the recursion below, as the children read it from their parent. An object that
    // is itself active under an inactive parent ends up inactive.
    activeInHierarchy_ = now;
    // Components are added whether or not the state changed, so the receiver of the list has to
    // tell which ones really switched.
    for (auto& c : components_) changed.push_back(c.get());
    for (auto* ch : transform_.children()) ch->gameObject().RefreshHierarchyActive(changed);
}

void GameObject::SetActive(bool on) {
    if (activeSelf_ == on) return;
    activeSelf_ = on;
    std::vector<Behaviour*> changed;
    RefreshHierarchyActive(changed);
    // Called once the whole subtree has its new flags, so the engine never sees a half-updated
    // tree.
    engine_.OnActiveChanged(changed);
}

Behaviour* GameObject::FindComponentByClass(const std::string& className) const {
    for (auto& c : components_)
        if (c->Alive() && className == c->ClassName()) return c.get();
    return nullptr;
}

std::string GameObject::Path() const {
    std::string p = name_;
    // Walks from the object up to the root, putting each parent's name in front.
    for (Transform* t = transform_.parent(); t; t = t->parent()) p = t->gameObject().name() + "/" + p;
    return p;
}

// ---------------------------------------------------------------- Behaviour

Transform& Behaviour::transform() const { return gameObject_->transform(); }
// AddComponent runs the constructor before Attach sets gameObject_, so a behaviour's constructor
// can't rely on this.
Engine& Behaviour::engine() const { return gameObject_->engine(); }

bool Behaviour::isActiveAndEnabled() const { return enabled_ && gameObject_->activeInHierarchy(); }

void Behaviour::SetEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    // Sent even when the object is inactive and isActiveAndEnabled() therefore stays false.
    engine().OnActiveChanged({this});
}

void Behaviour::InvokeFn(std::function<void()> fn, double seconds, std::string key) {
    engine().AddInvoke(this, std::move(fn), seconds, std::move(key));
}
void Behaviour::InvokeMethodAfter(InvokeThunk call, const InvokeMethod& method, double seconds) {
    engine().AddMethodInvoke(this, call, method, seconds);
}
void Behaviour::CancelInvokeMethod(const InvokeMethod& method) { engine().CancelMethodInvokes(this, method); }
void Behaviour::CancelInvoke() { engine().CancelInvokes(this, ""); }
void Behaviour::StartCoroutine(Routine routine) { engine().AddRoutine(this, std::move(routine)); }
void Behaviour::StopAllCoroutines() { engine().StopRoutines(this); }

// A Transform isn't an Object, so the game object that owns it stands in for it.
const Object* FieldVisitor::FieldTarget(const Transform* t) { return t ? &t->gameObject() : nullptr; }

std::string ObjectDisplayName(const Object* o) {
    // A destroyed object reads the same as a null one, and its name is not touched.
    if (!o || !o->Alive()) return "none";
    if (auto g = dynamic_cast<const GameObject*>(o)) return g->name();
    if (auto b = dynamic_cast<const Behaviour*>(o)) return b->gameObject().name() + " (" + b->ClassName() + ")";
    return "object";
}

}  // namespace platform
