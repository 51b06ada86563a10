#pragma once
// Every behaviour lists its public fields through a visitor, so the console's `inspect`,
// `expect field` and scene data can read and set them by name.
#include "platform/core/Object.h"
#include "platform/math/Math.h"
#include <array>
#include <string>
#include <vector>

namespace platform {

class GameObject;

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
        } else {
            Visit(name, v);
        }
    }
    template <class T>
    void operator()(const char* name, Handle<T>& h) {
        VisitRef(name, h.get());
    }
    template <class T>
    void operator()(const char* name, std::vector<Handle<T>>& list) {
        std::vector<const Object*> t;
        for (auto& h : list) t.push_back(h.get());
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
        for (size_t i = 0; i < list.size(); ++i) {
            std::string n = std::string(name) + "[" + std::to_string(i) + "]";
            (*this)(n.c_str(), list[i]);
        }
    }
};

// Display name of a referenced object: a game object's name, a component's "Object (Class)".
std::string ObjectDisplayName(const Object* o);

}  // namespace platform
