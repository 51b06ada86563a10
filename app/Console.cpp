#include "app/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Format.h"
#include "platform/core/Statics.h"
#include "ai/PathAI.h"
#include "platform/physics/Physics.h"
#include "platform/ui/UI.h"
#include <cmath>
#include <fstream>
#include <sstream>

using namespace platform;

namespace app {

namespace {

// Prints every public field of a behaviour as "Class.field = value".
class FieldPrinter : public FieldVisitor {
public:
    explicit FieldPrinter(std::string cls) : cls_(std::move(cls)) {}
    std::vector<std::pair<std::string, std::string>> fields;
    void Put(const char* n, std::string v) { fields.push_back({cls_ + "." + n, std::move(v)}); }
    void Visit(const char* n, bool& v) override { Put(n, v ? "true" : "false"); }
    void Visit(const char* n, int& v) override { Put(n, FormatNumber(v)); }
    void Visit(const char* n, float& v) override { Put(n, FormatNumber(v)); }
    void Visit(const char* n, double& v) override { Put(n, FormatNumber(v)); }
    void Visit(const char* n, std::string& v) override { Put(n, v); }
    void Visit(const char* n, Vec3& v) override { Put(n, ToString(v)); }
    void Visit(const char* n, Quat& v) override { Put(n, ToString(v)); }
    void Visit(const char* n, Color& v) override {
        Put(n, "(" + FormatNumber(v.r) + ", " + FormatNumber(v.g) + ", " + FormatNumber(v.b) + ", " + FormatNumber(v.a) + ")");
    }
    void VisitRef(const char* n, const Object* t) override { Put(n, ObjectDisplayName(t)); }
    void VisitRefList(const char* n, const std::vector<const Object*>& ts) override {
        std::string s = "[";
        for (size_t i = 0; i < ts.size(); ++i) s += (i ? ", " : "") + ObjectDisplayName(ts[i]);
        Put(n, s + "]");
    }

private:
    std::string cls_;
};

std::vector<std::pair<std::string, std::string>> FieldsOf(const GameObject& g) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& c : g.components()) {
        if (!c->Alive()) continue;
        FieldPrinter p(c->ClassName());
        p.Put("enabled", c->enabled() ? "true" : "false");
        c->Fields(p);
        for (auto& f : p.fields) out.push_back(f);
    }
    return out;
}

// Numbers and vectors of numbers: "(1, 2, 3)" -> {1, 2, 3}.
bool Numbers(const std::string& s, std::vector<double>& out) {
    out.clear();
    std::string t = s;
    if (!t.empty() && t.front() == '(' && t.back() == ')') t = t.substr(1, t.size() - 2);
    std::stringstream ss(t);
    std::string part;
    while (std::getline(ss, part, ',')) {
        double d;
        if (!ParseFloat(Trim(part), d)) return false;
        out.push_back(d);
    }
    return !out.empty();
}

bool SameValue(const std::string& found, const std::string& want, double tol) {
    if (found == want) return true;
    std::vector<double> a, b;
    if (!Numbers(found, a) || !Numbers(want, b) || a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > tol) return false;
    return true;
}

std::string PrefValue(const Prefs::Value& v) {
    if (v.kind == 'i') return std::to_string(v.i);
    if (v.kind == 'f') return FormatNumber(v.f);
    return v.s;
}

void PrintTree(std::ostream& out, const GameObject& g, int depth) {
    out << std::string(depth * 2, ' ') << g.name();
    if (!g.activeSelf()) out << " [inactive]";
    if (g.tag() != "Untagged") out << " #" << g.tag();
    std::string comps;
    for (auto& c : g.components())
        if (c->Alive()) comps += std::string(comps.empty() ? "" : ", ") + c->ClassName();
    if (!comps.empty()) out << "  {" << comps << "}";
    out << "\n";
    for (auto* c : g.transform().children()) PrintTree(out, c->gameObject(), depth + 1);
}

}  // namespace

Console::Console(Engine& engine, std::function<void()> runFrame, double dt)
    : engine_(engine), runFrame_(std::move(runFrame)), dt_(dt) {}

GameObject* Console::Resolve(const std::string& path, std::string& why) const {
    if (path.empty()) {
        why = "no object named";
        return nullptr;
    }
    if (path[0] == '#') {
        auto all = engine_.FindGameObjectsWithTag(path.substr(1));
        if (all.size() == 1) return all[0];
        why = all.empty() ? "no active object tagged " + path.substr(1)
                          : std::to_string(all.size()) + " active objects tagged " + path.substr(1);
        return nullptr;
    }
    if (path[0] == '@') {
        std::string cls = path.substr(1);
        for (bool inactive : {false, true}) {
            std::vector<GameObject*> found;
            for (auto* b : engine_.behaviours())
                if (b && b->Alive() && cls == b->ClassName() && (inactive || b->gameObject().activeInHierarchy())) {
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
    if (auto* g = engine_.FindPath(path)) return g;
    why = "no object at " + path;
    return nullptr;
}

Console::Status Console::Frames(long n, std::ostream& out) {
    for (long i = 0; i < n; ++i) {
        runFrame_();
        if (engine_.quitRequested()) {
            out << "quit\n";
            return Status::Quit;
        }
    }
    return Status::Ok;
}

Console::Status Console::Execute(const std::string& rawLine, std::ostream& out) {
    std::string line = Trim(rawLine);
    if (line.empty() || line[0] == '#') return Status::Ok;
    auto a = SplitWords(line);
    const std::string& cmd = a[0];
    auto fail = [&](const std::string& msg) {
        out << "FAILED: " << line << "\n  " << msg << "\n";
        return Status::Failed;
    };
    auto need = [&](size_t n) { return a.size() >= n; };
    std::string why;

    if (auto it = extra_.find(cmd); it != extra_.end()) return it->second(a, out);

    if (cmd == "frames" || cmd == "seconds") {
        double v;
        // At most a day of game time; frames are whole.
        if (!need(2) || !ParseFloat(a[1], v) || !std::isfinite(v) || v < 0) return fail("expected a count");
        if (cmd == "frames" && v != std::floor(v)) return fail("expected a whole number of frames");
        double n = cmd == "frames" ? v : std::ceil(v / dt_ - 1e-9);
        if (n * dt_ > 86400) return fail("more than a day of frames");
        return Frames((long)n, out);
    }
    if (cmd == "press") {
        if (!need(2)) return fail("expected Class.Method");
        std::vector<Button*> hits;
        for (auto* b : engine_.FindObjectsOfType<Button>())
            if (b->handler == a[1] && (!need(3) || b->argument == a[2])) hits.push_back(b);
        if (hits.size() != 1)
            return fail("expected one active button bound to " + a[1] + (need(3) ? " " + a[2] : "") + ", found " +
                        std::to_string(hits.size()));
        if (!hits[0]->Click()) return fail("the button bound to " + a[1] + " cannot be pressed");
        return Status::Ok;
    }
    if (cmd == "tap") {
        if (!need(2)) return fail("expected a path");
        auto* g = Resolve(a[1], why);
        if (!g) return fail(why);
        auto* b = g->GetComponent<Button>();
        if (!b) return fail(a[1] + " has no button");
        if (!b->Click()) return fail("the button at " + a[1] + " is not active or not interactable");
        return Status::Ok;
    }
    if (cmd == "key") {
        if (!need(2)) return fail("expected a key name");
        KeyCode k = KeyCodeFromName(a[1]);
        if (k == KeyCode::None) return fail("unknown key " + a[1]);
        engine_.input().QueueKeyDown(k);
        return Status::Ok;
    }
    if (cmd == "axis") {
        double v;
        if (!need(3) || !ParseFloat(a[2], v) || !std::isfinite(v)) return fail("expected axis NAME VALUE");
        engine_.input().SetAxis(a[1], (float)v);
        return Status::Ok;
    }
    if (cmd == "type") {
        if (!need(2)) return fail("expected type PATH TEXT");
        auto* g = Resolve(a[1], why);
        if (!g) return fail(why);
        auto* f = g->GetComponent<InputField>();
        if (!f) return fail(a[1] + " has no input field");
        f->SetTextAsTyped(need(3) ? a[2] : "");
        return Status::Ok;
    }
    if (cmd == "pref") {
        if (!need(5) || a[1] != "set") return fail("expected pref set KEY int|text VALUE");
        if (a[3] == "int") {
            int v;
            if (!ParseInt(a[4], v)) return fail("not an integer: " + a[4]);
            engine_.prefs().SetInt(a[2], v);
        } else if (a[3] == "text") {
            engine_.prefs().SetString(a[2], a[4]);
        } else {
            return fail("expected int or text");
        }
        return Status::Ok;
    }
    if (cmd == "print") {
        std::string what = need(2) ? a[1] : "scene";
        if (what == "scene") {
            out << engine_.activeSceneName() << "\n";
        } else if (what == "tree") {
            for (auto* r : engine_.RootObjects()) PrintTree(out, *r, 0);
        } else if (what == "prefs") {
            for (auto& [k, v] : engine_.prefs().All()) out << k << " = " << PrefValue(v) << "\n";
        } else if (what == "log") {
            for (auto& e : engine_.log().entries()) out << "[" << LevelName(e.level) << "] " << e.text << "\n";
        } else {
            return fail("expected print scene|tree|prefs|log");
        }
        return Status::Ok;
    }
    if (cmd == "inspect") {
        if (!need(2)) return fail("expected a path");
        auto* g = Resolve(a[1], why);
        if (!g) return fail(why);
        out << g->Path() << "\n";
        out << "activeSelf = " << (g->activeSelf() ? "true" : "false") << "\n";
        out << "activeInHierarchy = " << (g->activeInHierarchy() ? "true" : "false") << "\n";
        out << "tag = " << g->tag() << "\n";
        out << "position = " << ToString(g->transform().position()) << "\n";
        out << "rotation = " << ToString(g->transform().eulerAngles()) << "\n";
        for (auto& [k, v] : FieldsOf(*g)) out << k << " = " << v << "\n";
        return Status::Ok;
    }
    if (cmd == "paths") {
        // paths on|off: the debug overlay of every path group's waypoints.
        if (!need(2) || (a[1] != "on" && a[1] != "off")) return fail("expected paths on|off");
        PathAI::showOverlay = a[1] == "on";
        return Status::Ok;
    }
    if (cmd == "load") {
        // load SCENE: a debug scene change, between frames.
        std::string name;
        for (size_t i = 1; i < a.size(); ++i) name += (i > 1 ? " " : "") + a[i];
        if (!engine_.HasScene(name)) return fail("no scene named " + name);
        engine_.LoadScene(name);
        return Status::Ok;
    }
    if (cmd == "place") {
        // place PATH X Y Z [YAW] | place PATH at PATH2: a debug set-position, at rest.
        if (!need(3)) return fail("expected place PATH X Y Z [YAW] or place PATH at PATH2");
        auto* g = Resolve(a[1], why);
        if (!g) return fail(why);
        Vec3 pos;
        Quat rot = g->transform().rotation();
        if (a[2] == "at") {
            if (!need(4)) return fail("expected place PATH at PATH2");
            auto* to = Resolve(a[3], why);
            if (!to) return fail(why);
            pos = to->transform().position();
        } else {
            double x, y, z, yaw;
            if (!need(5) || !ParseFloat(a[2], x) || !ParseFloat(a[3], y) || !ParseFloat(a[4], z) || !std::isfinite(x) ||
                !std::isfinite(y) || !std::isfinite(z))
                return fail("expected three coordinates");
            pos = Vec3((float)x, (float)y, (float)z);
            if (need(6)) {
                if (!ParseFloat(a[5], yaw) || !std::isfinite(yaw)) return fail("bad yaw " + a[5]);
                rot = Euler(0, (float)yaw, 0);
            }
        }
        if (auto* rb = g->GetComponent<Rigidbody>()) rb->TeleportAtRest(pos, rot);
        else g->transform().SetPositionAndRotation(pos, rot);
        return Status::Ok;
    }
    if (cmd == "expect") {
        if (!need(3)) return fail("expected expect WHAT ...");
        const std::string& what = a[1];
        auto rest = [&](size_t from) {
            std::string r;
            for (size_t i = from; i < a.size(); ++i) r += (i > from ? " " : "") + a[i];
            return r;
        };
        if (what == "scene") {
            // Scene names may hold spaces ("Kota 1").
            std::string want = rest(2);
            if (engine_.activeSceneName() != want) return fail("expected scene " + want + ", found " + engine_.activeSceneName());
            return Status::Ok;
        }
        if (what == "active" || what == "inactive") {
            auto* g = Resolve(a[2], why);
            if (!g) return fail(why);
            bool want = what == "active";
            if (g->activeInHierarchy() != want)
                return fail("expected " + a[2] + " " + what + ", found " + (g->activeInHierarchy() ? "active" : "inactive"));
            return Status::Ok;
        }
        if (what == "text") {
            if (!need(4)) return fail("expected expect text PATH \"TEXT\"");
            auto* g = Resolve(a[2], why);
            if (!g) return fail(why);
            std::string found;
            if (auto* t = g->GetComponent<Text>()) found = t->text;
            else if (auto* f = g->GetComponent<InputField>()) found = f->text;
            else if (auto* t2 = g->GetComponentInChildren<Text>(true)) found = t2->text;
            else return fail(a[2] + " has no text");
            if (found != a[3]) return fail("expected text \"" + a[3] + "\", found \"" + found + "\"");
            return Status::Ok;
        }
        if (what == "pref") {
            if (!need(4)) return fail("expected expect pref KEY VALUE");
            auto all = engine_.prefs().All();
            auto it = all.find(a[2]);
            std::string found = it == all.end() ? "(absent)" : PrefValue(it->second);
            if (found != a[3]) return fail("expected pref " + a[2] + " = " + a[3] + ", found " + found);
            return Status::Ok;
        }
        if (what == "log") {
            std::string want = rest(2);
            if (!engine_.log().Contains(want)) return fail("expected the log line \"" + want + "\", not written");
            return Status::Ok;
        }
        if (what == "field") {
            if (!need(5)) return fail("expected expect field PATH Class.field VALUE [TOL]");
            auto* g = Resolve(a[2], why);
            if (!g) return fail(why);
            double tol = 0;
            if (need(6) && !ParseFloat(a[5], tol)) return fail("bad tolerance " + a[5]);
            for (auto& [k, v] : FieldsOf(*g))
                if (k == a[3]) {
                    if (!SameValue(v, a[4], tol)) return fail("expected " + a[3] + " = " + a[4] + ", found " + v);
                    return Status::Ok;
                }
            return fail(a[2] + " has no field " + a[3]);
        }
        return fail("unknown expectation " + what);
    }
    if (cmd == "quit") {
        engine_.Quit();
        return Status::Quit;
    }
    return fail("unknown command " + cmd);
}

Console::Status Console::RunScript(const std::string& file, std::ostream& out) {
    std::ifstream f(file);
    if (!f) {
        out << "FAILED: cannot open script " << file << "\n";
        return Status::Failed;
    }
    std::string line;
    while (std::getline(f, line)) {
        Status s = Execute(line, out);
        if (s != Status::Ok) return s;
    }
    return Status::Ok;
}

}  // namespace app
