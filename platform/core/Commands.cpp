/*
 * Resolves what a console line names: the command by its table row and the object by a small path
 * syntax. A handler takes an object through CommandLine::Object, which hands the word to
 * ResolveObject and turns a null result into a thrown CommandFailed carrying the reason.
 * ResolveObject chooses by the first character, and the dotted form calls it again for the part
 * before the dot.
 */
#include "platform/core/Commands.h"
#include "platform/core/GameObject.h"
#include "platform/core/Engine.h"

namespace platform {

// With the words "log", "two", "words", Rest(1) gives "two words"; a start past the last word
// gives an empty string.
std::string CommandLine::Rest(size_t from) const {
    std::string r;
    for (size_t i = from; i < args.size(); ++i) r += (i > from ? " " : "") + args[i];
    return r;
}

GameObject& CommandLine::Object(size_t i) const {
    std::string why;
    // A missing word becomes an empty path, so it fails with the "no object named" reason instead
    // of reading past the words.
    auto* g = ResolveObject(engine, i < args.size() ? args[i] : std::string(), why);
    if (!g) Fail(why);
    return *g;
}

void CommandTable::Add(Command c) {
    for (auto& r : rows_)
        if (r.name == c.name) {
            // Replacing in place keeps the row's position in the list.
            r = std::move(c);
            return;
        }
    rows_.push_back(std::move(c));
}

const Command* CommandTable::Find(const std::string& name) const {
    // The result points into rows_, so use it before the next Add, which may move the rows.
    for (auto& r : rows_)
        if (r.name == name) return &r;
    return nullptr;
}

GameObject* ResolveObject(const Engine& engine, const std::string& path, std::string& why) {
    if (path.empty()) {
        why = "no object named";
        return nullptr;
    }
    if (path[0] == '#') {
        auto all = engine.FindGameObjectsWithTag(path.substr(1));
        if (all.size() == 1) return all[0];
        why = all.empty() ? "no active object tagged " + path.substr(1)
                          : std::to_string(all.size()) + " active objects tagged " + path.substr(1);
        return nullptr;
    }
    if (path[0] == '@' && path.find('.') != std::string::npos) {
        // "@Class.field": the object a behaviour's reference field points at.
        size_t dot = path.find('.');
        // "@Door.target" splits into owner "@Door" and field "target". This form is tested before
        // plain "@Class", which would take the dot as part of the class name.
        std::string owner = path.substr(0, dot), field = path.substr(dot + 1);
        GameObject* holder = ResolveObject(engine, owner, why);
        if (!holder) return nullptr;
        struct RefFinder : FieldVisitor {
            std::string want;
            const Object* found = nullptr;
            bool seen = false;
            void Visit(const char*, bool&) override {}
            void Visit(const char*, int&) override {}
            void Visit(const char*, float&) override {}
            void Visit(const char*, double&) override {}
            void Visit(const char*, std::string&) override {}
            void Visit(const char*, Vec3&) override {}
            void Visit(const char*, Quat&) override {}
            void Visit(const char*, Color&) override {}
            void VisitRef(const char* n, const Object* t) override {
                // `seen` is kept apart from `found` so that a field holding null is reported as
                // pointing at nothing, not as a missing field.
                if (want == n) found = t, seen = true;
            }
            void VisitRefList(const char*, const std::vector<const Object*>&) override {}
        } finder;
        finder.want = field;
        std::string cls = owner.substr(1);
        for (auto& c : holder->components())
            if (c->Alive() && cls == c->ClassName()) c->Fields(finder);
        if (!finder.seen) {
            why = cls + " has no reference field " + field;
            return nullptr;
        }
        const Object* t = finder.found && finder.found->Alive() ? finder.found : nullptr;
        if (auto* g = dynamic_cast<const GameObject*>(t)) return const_cast<GameObject*>(g);
        if (auto* b = dynamic_cast<const Behaviour*>(t)) return &b->gameObject();
        why = path + " points at nothing";
        return nullptr;
    }
    if (path[0] == '@') {
        std::string cls = path.substr(1);
        // The second pass also admits inactive objects and is reached only when no active one
        // matched: one active and two inactive carriers give the active one.
        for (bool inactive : {false, true}) {
            std::vector<GameObject*> found;
            for (auto* b : engine.behaviours())
                if (b && b->Alive() && cls == b->ClassName() && (inactive || b->gameObject().activeInHierarchy())) {
                    // An object carrying the class twice counts once, so it is not ambiguous.
                    bool dup = false;
                    for (auto* f : found) dup |= f == &b->gameObject();
                    if (!dup) found.push_back(&b->gameObject());
                }
            if (found.size() == 1) return found[0];
            if (found.size() > 1) {
                why = std::to_string(found.size()) + " objects carry " + cls;
                return nullptr;
            }
        }
        why = "no object carries " + cls;
        return nullptr;
    }
    if (auto* g = engine.FindPath(path)) return g;
    why = "no object at " + path;
    return nullptr;
}

}  // namespace platform
