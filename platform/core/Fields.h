#pragma once
// Every behaviour lists its public fields through a visitor, so the console's `inspect` and
// `expect field` can read them by name. A class declares the list once with PATROLI_FIELDS
// (below); values that are copies (a speed read from the physics, a private counter) are
// PATROLI_READONLY entries, visited through a copy so nothing writes them back.
#include "platform/core/Object.h"
#include "platform/math/Math.h"
#include <array>
#include <functional>
#include <memory>
#include <type_traits>
#include <variant>
#include <string>
#include <vector>

namespace platform {

class GameObject;
class Transform;

class FieldVisitor {
public:
    virtual ~FieldVisitor() = default;
    virtual void Visit(const char* name, bool& v) = 0;
    virtual void Visit(const char* name, int& v) = 0;
    virtual void Visit(const char* name, float& v) = 0;
    virtual void Visit(const char* name, double& v) = 0;
    virtual void Visit(const char* name, std::string& v) = 0;
    virtual void Visit(const char* name, Vec3& v) = 0;
    virtual void Visit(const char* name, Quat& v) = 0;
    virtual void Visit(const char* name, Color& v) = 0;
    // References are read-only through the visitor: name of the target, or none.
    virtual void VisitRef(const char* name, const Object* target) = 0;
    virtual void VisitRefList(const char* name, const std::vector<const Object*>& targets) = 0;

    template <class T>
    void operator()(const char* name, T& v) {
        if constexpr (std::is_enum_v<T>) {
            int i = static_cast<int>(v);
            Visit(name, i);
            v = static_cast<T>(i);
        } else if constexpr (std::is_same_v<T, long>) {
            int i = static_cast<int>(v);
            Visit(name, i);
            v = i;
        } else {
            Visit(name, v);
        }
    }
    // Two and four numbers show as the three- and four-number forms.
    void operator()(const char* name, Vec2& v) {
        Vec3 w(v, 0);
        Visit(name, w);
        v = Vec2(w);
    }
    void operator()(const char* name, Vec4& v) {
        Color c{v.x, v.y, v.z, v.w};
        Visit(name, c);
        v = Vec4(c.r, c.g, c.b, c.a);
    }
    template <class T>
    void operator()(const char* name, Handle<T>& h) {
        VisitRef(name, h.get());
    }
    // A plain pointer: the object it names when it is one, else whether it is set.
    template <class T>
    void operator()(const char* name, T*& p) {
        if constexpr (std::is_base_of_v<Object, T>) {
            VisitRef(name, p);
        } else if constexpr (std::is_same_v<T, Transform>) {
            VisitRef(name, FieldTarget(p));
        } else {
            std::string s = p ? "set" : "none";
            Visit(name, s);
        }
    }
    // Shared assets show their name (or whether they are set); clips and materials are not
    // edited through here.
    template <class T>
    void operator()(const char* name, std::shared_ptr<T>& p) {
        std::string s = p ? "set" : "none";
        if constexpr (requires { p->name; }) {
            if (p && !p->name.empty()) s = p->name;
        }
        Visit(name, s);
    }
    template <class Sig>
    void operator()(const char* name, std::function<Sig>& f) {
        std::string s = f ? "set" : "none";
        Visit(name, s);
    }
    template <class T>
    void operator()(const char* name, std::vector<Handle<T>>& list) {
        std::vector<const Object*> t;
        for (auto& h : list) t.push_back(h.get());
        VisitRefList(name, t);
    }
    void operator()(const char* name, std::vector<Transform*>& list) {
        std::vector<const Object*> t;
        for (auto* x : list) t.push_back(FieldTarget(x));
        VisitRefList(name, t);
    }
    template <class T, size_t N>
    void operator()(const char* name, std::array<Handle<T>, N>& list) {
        std::vector<const Object*> t;
        for (auto& h : list) t.push_back(h.get());
        VisitRefList(name, t);
    }
    template <class T>
    void operator()(const char* name, std::vector<T>& list) {
        if (list.empty()) {
            std::string none = "[]";
            Visit(name, none);
        }
        for (size_t i = 0; i < list.size(); ++i) {
            std::string n = std::string(name) + "[" + std::to_string(i) + "]";
            (*this)(n.c_str(), list[i]);
        }
    }
    template <class... Ts>
    void operator()(const char* name, std::variant<Ts...>& value) {
        std::visit(
            [&](auto& held) {
                if constexpr (std::is_same_v<std::decay_t<decltype(held)>, std::monostate>) {
                    std::string none = "none";
                    Visit(name, none);
                } else {
                    (*this)(name, held);
                }
            },
            value);
    }
    template <class T, size_t N>
    void operator()(const char* name, T (&list)[N]) {
        for (size_t i = 0; i < N; ++i) {
            std::string n = std::string(name) + "[" + std::to_string(i) + "]";
            (*this)(n.c_str(), list[i]);
        }
    }

private:
    static const Object* FieldTarget(const Transform* t);
};

// Display name of a referenced object: a game object's name, a component's "Object (Class)".
std::string ObjectDisplayName(const Object* o);

}  // namespace platform

namespace platform {

// A value shown under a name of its own; what a visitor writes to it is dropped.
template <class T>
struct ReadOnlyField {
    const char* name;
    T value;
};
template <class T>
ReadOnlyField<std::decay_t<T>> MakeReadOnlyField(const char* name, T&& value) {
    return {name, std::forward<T>(value)};
}

template <class T>
void VisitField(FieldVisitor& v, const char* name, T& field) {
    v(name, field);
}
template <class T>
void VisitField(FieldVisitor& v, const char*, ReadOnlyField<T>&& field) {
    v(field.name, field.value);
}

}  // namespace platform

// PATROLI_FIELDS(a, b, c.d, PATROLI_READONLY(speed, speed())) defines the class's Fields
// visitor: each entry is shown under its own spelling ("c.d"), read-only entries under the
// name given. PATROLI_FIELDS_EXTEND(Base, ...) lists the base class's fields first.
#define PATROLI_READONLY(name, ...) ::platform::MakeReadOnlyField(#name, __VA_ARGS__)
#define PATROLI_FIELDS(...)                                                                          \
    void Fields(::platform::FieldVisitor& fieldVisitor_) override {                                 \
        PATROLI_FOR_EACH(PATROLI_FIELD_ENTRY_, __VA_ARGS__)                                          \
    }
#define PATROLI_FIELDS_EXTEND(Base, ...)                                                             \
    void Fields(::platform::FieldVisitor& fieldVisitor_) override {                                 \
        Base::Fields(fieldVisitor_);                                                                 \
        PATROLI_FOR_EACH(PATROLI_FIELD_ENTRY_, __VA_ARGS__)                                          \
    }
#define PATROLI_FIELD_ENTRY_(x) ::platform::VisitField(fieldVisitor_, #x, x);

// PATROLI_FOR_EACH(m, a, b, c) -> m(a) m(b) m(c), for up to 256 arguments.
#define PATROLI_PARENS_ ()
#define PATROLI_EXPAND_(...) PATROLI_EXPAND4_(PATROLI_EXPAND4_(PATROLI_EXPAND4_(PATROLI_EXPAND4_(__VA_ARGS__))))
#define PATROLI_EXPAND4_(...) PATROLI_EXPAND3_(PATROLI_EXPAND3_(PATROLI_EXPAND3_(PATROLI_EXPAND3_(__VA_ARGS__))))
#define PATROLI_EXPAND3_(...) PATROLI_EXPAND2_(PATROLI_EXPAND2_(PATROLI_EXPAND2_(PATROLI_EXPAND2_(__VA_ARGS__))))
#define PATROLI_EXPAND2_(...) PATROLI_EXPAND1_(PATROLI_EXPAND1_(PATROLI_EXPAND1_(PATROLI_EXPAND1_(__VA_ARGS__))))
#define PATROLI_EXPAND1_(...) __VA_ARGS__
#define PATROLI_FOR_EACH(m, ...) __VA_OPT__(PATROLI_EXPAND_(PATROLI_FOR_EACH_STEP_(m, __VA_ARGS__)))
#define PATROLI_FOR_EACH_STEP_(m, a, ...) m(a) __VA_OPT__(PATROLI_FOR_EACH_AGAIN_ PATROLI_PARENS_(m, __VA_ARGS__))
#define PATROLI_FOR_EACH_AGAIN_() PATROLI_FOR_EACH_STEP_
