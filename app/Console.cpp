/*
 * Runs text commands against the engine, one line at a time. Execute splits a line, looks the
 * command up and runs it; a command reports trouble by throwing through Fail, and Execute turns
 * that into a Failed status. The commands built here advance the game only through Frames, which
 * calls the runFrame callback given to the constructor. The helpers for fields, preferences and
 * network facts serve both the printing commands and Expect, so a script tests the same text that
 * it can print.
 */
#include "app/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Format.h"
#include "platform/core/Statics.h"
#include "platform/net/NetworkService.h"
#include "platform/physics/Physics.h"
#include "platform/ui/UI.h"
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <sstream>

using namespace platform;

namespace app {

namespace {

// Prints every public field of a behaviour as "Class.field = value".
class FieldPrinter : public FieldVisitor {
public:
    explicit FieldPrinter(std::string cls) : cls_(std::move(cls)) {}
    // A list rather than a map, which keeps the visiting order. Two components of one class give
    // the same key twice, and "expect field" reads the first.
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
        // An empty list prints as "[]" and two entries as "[A, B]".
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
        // Added by hand ahead of the declared fields, so "Class.enabled" can be inspected and
        // expected like any of them.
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
    // The brackets come off only as a pair; a lone one stays and makes the number parse fail.
    if (!t.empty() && t.front() == '(' && t.back() == ')') t = t.substr(1, t.size() - 2);
    std::stringstream ss(t);
    std::string part;
    while (std::getline(ss, part, ',')) {
        double d;
        // One part that is not a number rejects the whole string, so ordinary text with commas is
        // never compared within a tolerance.
        if (!ParseFloat(Trim(part), d)) return false;
        out.push_back(d);
    }
    return !out.empty();
}

// Equal text matches at once, which covers names and true or false. Otherwise both sides must hold
// the same count of numbers: with tol 0.1, "(1, 2.05, 3)" matches "(1, 2, 3)" because the largest
// difference is 0.05, while "(1, 2)" does not.
bool SameValue(const std::string& found, const std::string& want, double tol) {
    if (found == want) return true;
    std::vector<double> a, b;
    if (!Numbers(found, a) || !Numbers(want, b) || a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > tol) return false;
    return true;
}

// The text an object shows: its own Text, else its input field's, else (when asked) a child's.
bool ShownText(GameObject& g, bool childText, std::string& out) {
    // A Text that is present but empty still counts: the result is true with an empty string, and
    // no further component is tried.
    if (auto* t = g.GetComponent<Text>()) out = t->text;
    else if (auto* f = g.GetComponent<InputField>()) out = f->text;
    else if (auto* t2 = childText ? g.GetComponentInChildren<Text>(true) : nullptr) out = t2->text;
    else return false;
    return true;
}

// Any kind other than 'i' or 'f' is read as text, so 5 stored as an int and "5" stored as text
// look the same to "expect pref".
std::string PrefValue(const Prefs::Value& v) {
    if (v.kind == 'i') return std::to_string(v.i);
    if (v.kind == 'f') return FormatNumber(v.f);
    return v.s;
}

void PrintTree(std::ostream& out, const GameObject& g, int depth) {
    out << std::string(depth * 2, ' ') << g.name();
    // This is the object's own flag: a child switched off only through its parent gets no mark,
    // though the parent above it does.
    if (!g.activeSelf()) out << " [inactive]";
    if (g.tag() != "Untagged") out << " #" << g.tag();
    std::string comps;
    for (auto& c : g.components())
        if (c->Alive()) comps += std::string(comps.empty() ? "" : ", ") + c->ClassName();
    if (!comps.empty()) out << "  {" << comps << "}";
    out << "\n";
    for (auto* c : g.transform().children()) PrintTree(out, c->gameObject(), depth + 1);
}

// What `print net` shows and `expect net` tests, by key.
std::map<std::string, std::string> NetFacts(Engine& engine) {
    std::map<std::string, std::string> f;
    // Without a network service each key still gets a value, such as Disconnected, 0 or false, so
    // a script can test the offline state too.
    auto* net = engine.GetService<NetworkService>();
    f["state"] = net ? ToString(net->clientState()) : "Disconnected";
    f["inlobby"] = net && net->inLobby() ? "true" : "false";
    auto* room = net ? net->currentRoom() : nullptr;
    f["room"] = room ? room->name() : "";
    f["players"] = std::to_string(room ? room->playerCount() : 0);
    f["master"] = net && room && net->isMasterClient() ? "true" : "false";
    f["rooms"] = std::to_string(net ? net->roomList().size() : 0);
    return f;
}

void PrintNet(Engine& engine, std::ostream& out) {
    auto facts = NetFacts(engine);
    // The order is spelled out because the map would sort the keys. A fact added to NetFacts is
    // printed only if it is also named here.
    for (const char* k : {"state", "inlobby", "room", "players", "master", "rooms"}) out << k << " = " << facts[k] << "\n";
    auto* net = engine.GetService<NetworkService>();
    if (!net) return;
    for (auto& r : net->roomList())
        out << "lobby room " << r.name << " " << r.playerCount << "/" << r.maxPlayers << (r.isOpen ? "" : " closed") << "\n";
    if (auto* room = net->currentRoom())
        for (auto& p : room->players())
            out << "member " << p->actorNumber() << " " << p->nickName() << (p->actorNumber() == room->masterClientId() ? " (master)" : "")
                << (p->isLocal() ? " (this client)" : "") << "\n";
}

// Returns quietly when the condition holds and leaves through Fail when it does not, which lets
// the "within" form call it again and again.
void Expect(CommandLine& l) {
    if (!l.Has(3)) l.Fail("expected expect WHAT ...");
    const auto& a = l.args;
    const std::string& what = a[1];
    auto& engine = l.engine;
    if (what == "scene") {
        // Scene names may hold spaces ("Kota 1").
        std::string want = l.Rest(2);
        if (engine.activeSceneName() != want) l.Fail("expected scene " + want + ", found " + engine.activeSceneName());
    } else if (what == "active" || what == "inactive") {
        auto& g = l.Object(2);
        bool want = what == "active";
        if (g.activeInHierarchy() != want)
            l.Fail("expected " + a[2] + " " + what + ", found " + (g.activeInHierarchy() ? "active" : "inactive"));
    } else if (what == "text") {
        if (!l.Has(4)) l.Fail("expected expect text PATH \"TEXT\"");
        std::string found;
        if (!ShownText(l.Object(2), true, found)) l.Fail(a[2] + " has no text");
        // The whole text must match, and only one word of the line is compared, so text with
        // spaces has to be quoted. The scene, log and net forms take the rest of the line instead.
        if (found != a[3]) l.Fail("expected text \"" + a[3] + "\", found \"" + found + "\"");
    } else if (what == "textpart") {
        if (!l.Has(4)) l.Fail("expected expect textpart PATH \"TEXT\"");
        std::string found;
        // Unlike "text", this form does not fall back to a child's Text.
        if (!ShownText(l.Object(2), false, found)) l.Fail(a[2] + " has no text");
        if (found.find(a[3]) == std::string::npos) l.Fail("expected a text holding \"" + a[3] + "\", found \"" + found + "\"");
    } else if (what == "pref") {
        if (!l.Has(4)) l.Fail("expected expect pref KEY VALUE");
        auto all = engine.prefs().All();
        auto it = all.find(a[2]);
        // A missing key reads as "(absent)", so "expect pref KEY (absent)" tests that nothing is
        // stored.
        std::string found = it == all.end() ? "(absent)" : PrefValue(it->second);
        if (found != a[3]) l.Fail("expected pref " + a[2] + " = " + a[3] + ", found " + found);
    } else if (what == "log") {
        std::string want = l.Rest(2);
        if (!engine.log().Contains(want)) l.Fail("expected the log line \"" + want + "\", not written");
    } else if (what == "field") {
        if (!l.Has(5)) l.Fail("expected expect field PATH Class.field VALUE [TOL]");
        auto& g = l.Object(2);
        double tol = 0;
        // NaN has to be refused here: no difference compares greater than NaN, so every pair of
        // numbers would match.
        if (l.Has(6) && (!ParseFloat(a[5], tol) || !std::isfinite(tol) || tol < 0)) l.Fail("bad tolerance " + a[5]);
        for (auto& [k, v] : FieldsOf(g))
            if (k == a[3]) {
                if (!SameValue(v, a[4], tol)) l.Fail("expected " + a[3] + " = " + a[4] + ", found " + v);
                return;
            }
        l.Fail(a[2] + " has no field " + a[3]);
    } else if (what == "net") {
        if (!l.Has(4)) l.Fail("expected expect net KEY VALUE");
        auto facts = NetFacts(engine);
        auto it = facts.find(a[2]);
        if (it == facts.end()) l.Fail("unknown network key " + a[2]);
        std::string want = l.Rest(3);
        if (it->second != want) l.Fail("expected net " + a[2] + " " + want + ", found " + it->second);
    } else {
        l.Fail("unknown expectation " + what);
    }
}

}  // namespace

// dt turns seconds into a number of frames, so it has to agree with the time that one call of
// runFrame advances.
Console::Console(Engine& engine, std::function<void()> runFrame, double dt)
    : engine_(engine), runFrame_(std::move(runFrame)), dt_(dt) {
    AddBuiltIns();
}

GameObject* Console::Resolve(const std::string& path, std::string& why) const {
    return ResolveObject(engine_, path, why);
}

const Command* Console::Find(const std::string& name) const {
    // The console's own commands win over engine commands of the same name.
    if (auto* c = own_.Find(name)) return c;
    return engine_.commands().Find(name);
}

std::vector<const Command*> Console::Commands() const {
    std::vector<const Command*> out;
    for (auto& c : own_.rows()) out.push_back(&c);
    // Leaves out engine commands hidden by a console command of the same name, so the help shows
    // just what Find would run.
    for (auto& c : engine_.commands().rows())
        if (!own_.Find(c.name)) out.push_back(&c);
    return out;
}

void Console::PrintHelp(std::ostream& out) const {
    // A usage line is "SYNTAX  what it does"; the descriptions line up in one column.
    for (auto* c : Commands()) {
        std::istringstream lines(c->usage);
        for (std::string l; std::getline(lines, l);) {
            // The first double space ends the syntax, so a syntax must not contain one itself. A
            // line without it is printed as it stands.
            auto gap = l.find("  ");
            if (gap == std::string::npos) {
                out << l << "\n";
                continue;
            }
            std::string syntax = l.substr(0, gap);
            std::string what = Trim(l.substr(gap));
            // Descriptions start after 37 characters: "frames N" has 8, so 29 spaces follow. A
            // syntax longer than 36 would leave no space in between and gets a line of its own.
            if (syntax.size() > 36) out << syntax << "\n" << std::string(37, ' ') << what << "\n";
            else out << syntax << std::string(37 - syntax.size(), ' ') << what << "\n";
        }
    }
    out << "PATH is an object path (Canvas/PanelMode/ButtonFree), #Tag (the one active object with that tag)\n"
           "@Class (the one object carrying that behaviour) or @Class.field (what that reference field points at).\n";
}

void Console::Frames(long n, CommandLine& line) {
    for (long i = 0; i < n; ++i) {
        runFrame_();
        // Asked after each frame, so the rest of the count is dropped as soon as the game quits.
        // The mark is left on the command line; a caller that goes on working afterwards has to
        // look at line.quit.
        if (engine_.quitRequested()) {
            line.out << "quit\n";
            line.Quit();
            return;
        }
    }
}

Console::Status Console::Execute(const std::string& rawLine, std::ostream& out) {
    std::string line = Trim(rawLine);
    // Blank lines and lines starting with '#' succeed without running anything. A "#Tag" path is
    // not affected, since it never comes first on a line.
    if (line.empty() || line[0] == '#') return Status::Ok;
    auto fail = [&](const std::string& msg) {
        out << "FAILED: " << line << "\n  " << msg << "\n";
        return Status::Failed;
    };
    CommandLine cl(engine_, SplitWords(line), out);
    // If splitting yields no words, the line itself serves as the name, so the failure message
    // still has something to show.
    const std::string& name = cl.args.empty() ? line : cl.args[0];
    const Command* cmd = Find(name);
    if (!cmd) return fail("unknown command " + name);
    // Whatever goes wrong inside a command fails this line, never the process.
    try {
        cmd->run(cl);
    } catch (const CommandFailed& e) {
        return fail(e.what());
    } catch (const std::exception& e) {
        return fail(std::string("error: ") + e.what());
    } catch (...) {
        return fail("error: unknown exception");
    }
    // Read only after the command has returned normally: a command that marks quit and then fails
    // counts as Failed.
    return cl.quit ? Status::Quit : Status::Ok;
}

void Console::AddBuiltIns() {
    // The commands below copy this lambda, because the local is gone when AddBuiltIns returns. The
    // copies hold this console's address, so the console must stay where it is for as long as they
    // can run.
    auto count = [this](CommandLine& l, bool frames) {
        double v;
        // At most a day of game time; frames are whole.
        if (!l.Has(2) || !ParseFloat(l.args[1], v) || !std::isfinite(v) || v < 0) l.Fail("expected a count");
        if (frames && v != std::floor(v)) l.Fail("expected a whole number of frames");
        // Part frames round up: at 60 frames a second, 0.51 s is 30.6 and becomes 31. Taking off
        // 1e-9 keeps rounding noise from adding a frame when a quotient meant to be 6 comes out
        // slightly above it.
        double n = frames ? v : std::ceil(v / dt_ - 1e-9);
        // With a dt of 1/60 the limit is 5184000 frames, which also keeps the cast to long below
        // in range.
        if (n * dt_ > 86400) l.Fail("more than a day of frames");
        Frames((long)n, l);
    };
    own_.Add("frames", "frames N  run N frames", [count](CommandLine& l) { count(l, true); });
    own_.Add("seconds", "seconds S  run the frames of S seconds of game time", [count](CommandLine& l) { count(l, false); });
    own_.Add("press",
             "press Class.Method [ARG] [#N]  tap the one active button bound to that handler (#N: the N-th in hierarchy order)",
             [](CommandLine& l) {
                 if (!l.Has(2)) l.Fail("expected Class.Method");
                 // A copy, so that the index can be taken off the end while the original words
                 // stay intact.
                 std::vector<std::string> a(l.args.begin(), l.args.end());
                 long nth = 0;
                 // "press Class.Method #2" has three words; taking off "#2" leaves two, so a
                 // button matches whatever its argument is. A last word that starts with '#' is
                 // therefore read as an index, never as the argument, unless it is '#' alone.
                 if (a.size() >= 3 && a.back().size() > 1 && a.back()[0] == '#') {
                     int n;
                     if (!ParseInt(a.back().substr(1), n) || n < 1) l.Fail("bad index " + a.back());
                     nth = n;
                     a.pop_back();
                 }
                 // Buttons in hierarchy order, so #N counts them as a player sees them listed.
                 std::vector<Button*> hits;
                 // A std::function because the lambda has to call itself by name.
                 std::function<void(GameObject&)> walk = [&](GameObject& g) {
                     // Cuts off the whole subtree, so a button under a closed panel is not
                     // counted.
                     if (!g.activeInHierarchy()) return;
                     if (auto* b = g.GetComponent<Button>())
                         if (b->enabled() && b->handler == a[1] && (a.size() < 3 || b->argument == a[2])) hits.push_back(b);
                     for (auto* c : g.transform().children()) walk(c->gameObject());
                 };
                 for (auto* r : l.engine.RootObjects()) walk(*r);
                 std::string what = a[1] + (a.size() >= 3 ? " " + a[2] : "");
                 Button* hit = nullptr;
                 // 0 means that no index was given. Then exactly one button must match, so an
                 // ambiguous press fails instead of tapping whichever comes first.
                 if (nth) {
                     if ((long)hits.size() < nth)
                         l.Fail("expected at least " + std::to_string(nth) + " active buttons bound to " + what + ", found " +
                                std::to_string(hits.size()));
                     hit = hits[(size_t)nth - 1];
                 } else {
                     if (hits.size() != 1)
                         l.Fail("expected one active button bound to " + what + ", found " + std::to_string(hits.size()));
                     hit = hits[0];
                 }
                 // A button can match and still refuse the click; the line then fails rather than
                 // passing without effect.
                 if (!hit->Click()) l.Fail("the button bound to " + what + " cannot be pressed");
             });
    own_.Add("tap", "tap PATH  tap the button at an object path", [](CommandLine& l) {
        if (!l.Has(2)) l.Fail("expected a path");
        auto* b = l.Object(1).GetComponent<Button>();
        if (!b) l.Fail(l.args[1] + " has no button");
        if (!b->Click()) l.Fail("the button at " + l.args[1] + " is not active or not interactable");
    });
    own_.Add("key", "key NAME  key down for one frame", [](CommandLine& l) {
        if (!l.Has(2)) l.Fail("expected a key name");
        KeyCode k = KeyCodeFromName(l.args[1]);
        if (k == KeyCode::None) l.Fail("unknown key " + l.args[1]);
        // No frame runs here, so the game can react only once a later command runs one.
        l.engine.input().QueueKeyDown(k);
    });
    own_.Add("axis", "axis NAME VALUE  axis held until changed", [](CommandLine& l) {
        double v;
        if (!l.Has(3) || !ParseFloat(l.args[2], v) || !std::isfinite(v)) l.Fail("expected axis NAME VALUE");
        l.engine.input().SetAxis(l.args[1], (float)v);
    });
    own_.Add("type", "type PATH TEXT  an input field's text changes as if typed", [](CommandLine& l) {
        if (!l.Has(2)) l.Fail("expected type PATH TEXT");
        auto* f = l.Object(1).GetComponent<InputField>();
        if (!f) l.Fail(l.args[1] + " has no input field");
        // Without TEXT the field is emptied. Only one word is taken, so text with spaces needs
        // quotes.
        f->SetTextAsTyped(l.Has(3) ? l.args[2] : "");
    });
    own_.Add("pref", "pref set KEY int|text VALUE  store a preference", [](CommandLine& l) {
        if (!l.Has(5) || l.args[1] != "set") l.Fail("expected pref set KEY int|text VALUE");
        const auto& a = l.args;
        if (a[3] == "int") {
            int v;
            if (!ParseInt(a[4], v)) l.Fail("not an integer: " + a[4]);
            l.engine.prefs().SetInt(a[2], v);
        } else if (a[3] == "text") {
            l.engine.prefs().SetString(a[2], a[4]);
        } else {
            l.Fail("expected int or text");
        }
    });
    own_.Add("print", "print scene|tree|prefs|log|net  the scene's name, its objects, the preferences, the log, the network",
             [](CommandLine& l) {
                 // A bare "print" shows the scene name.
                 std::string what = l.Has(2) ? l.args[1] : "scene";
                 auto& out = l.out;
                 if (what == "scene") {
                     out << l.engine.activeSceneName() << "\n";
                 } else if (what == "tree") {
                     for (auto* r : l.engine.RootObjects()) PrintTree(out, *r, 0);
                 } else if (what == "prefs") {
                     for (auto& [k, v] : l.engine.prefs().All()) out << k << " = " << PrefValue(v) << "\n";
                 } else if (what == "log") {
                     for (auto& e : l.engine.log().entries()) out << "[" << LevelName(e.level) << "] " << e.text << "\n";
                 } else if (what == "net") {
                     PrintNet(l.engine, out);
                 } else {
                     l.Fail("expected print scene|tree|prefs|log|net");
                 }
             });
    own_.Add("inspect", "inspect PATH  active flags, pose, every component's public fields", [](CommandLine& l) {
        if (!l.Has(2)) l.Fail("expected a path");
        auto& g = l.Object(1);
        auto& out = l.out;
        out << g.Path() << "\n";
        out << "activeSelf = " << (g.activeSelf() ? "true" : "false") << "\n";
        out << "activeInHierarchy = " << (g.activeInHierarchy() ? "true" : "false") << "\n";
        out << "tag = " << g.tag() << "\n";
        out << "position = " << ToString(g.transform().position()) << "\n";
        out << "rotation = " << ToString(g.transform().eulerAngles()) << "\n";
        for (auto& [k, v] : FieldsOf(g)) out << k << " = " << v << "\n";
    });
    own_.Add("load", "load SCENE  a debug scene change, between frames", [](CommandLine& l) {
        // Takes the rest of the line, so a scene name with spaces needs no quotes.
        std::string name = l.Rest(1);
        if (!l.engine.HasScene(name)) l.Fail("no scene named " + name);
        l.engine.LoadScene(name);
    });
    own_.Add("place", "place PATH X Y Z [YAW]  a debug set-position, at rest\nplace PATH at PATH2  the same, onto another object", [](CommandLine& l) {
        if (!l.Has(3)) l.Fail("expected place PATH X Y Z [YAW] or place PATH at PATH2");
        auto& g = l.Object(1);
        const auto& a = l.args;
        Vec3 pos;
        // The object keeps its rotation unless a yaw is given; the "at" form copies only the
        // position of the other object.
        Quat rot = g.transform().rotation();
        if (a[2] == "at") {
            if (!l.Has(4)) l.Fail("expected place PATH at PATH2");
            pos = l.Object(3).transform().position();
        } else {
            double x, y, z, yaw;
            if (!l.Has(5) || !ParseFloat(a[2], x) || !ParseFloat(a[3], y) || !ParseFloat(a[4], z) || !std::isfinite(x) ||
                !std::isfinite(y) || !std::isfinite(z))
                l.Fail("expected three coordinates");
            pos = Vec3((float)x, (float)y, (float)z);
            if (l.Has(6)) {
                if (!ParseFloat(a[5], yaw) || !std::isfinite(yaw)) l.Fail("bad yaw " + a[5]);
                // The yaw replaces the whole rotation, so any pitch or roll is reset to 0.
                rot = Euler(0, (float)yaw, 0);
            }
        }
        // An object with a rigid body is moved through that body, so that it does not carry its
        // old speed to the new place.
        if (auto* rb = g.GetComponent<Rigidbody>()) rb->TeleportAtRest(pos, rot);
        else g.transform().SetPositionAndRotation(pos, rot);
    });
    own_.Add("expect",
             "expect scene NAME | expect active PATH | expect inactive PATH  fail the script unless it holds\n"
             "expect text PATH \"TEXT\" | expect textpart PATH \"TEXT\" | expect pref KEY VALUE | expect log \"LINE\"\n"
             "expect field PATH Class.field VALUE [TOL]  numbers and vectors within TOL\n"
             "expect net state|inlobby|room|players|master|rooms VALUE  the networking client\n"
             "expect ... within S  wait up to S seconds of game time for any of these",
             [this](CommandLine& l) {
                 // "... within S": wait up to S seconds of game time for the condition.
                 const auto& a = l.args;
                 // A negative value means no wait was asked for; the condition is then tested
                 // once, without running a frame.
                 double within = -1;
                 if (a.size() >= 4 && a[a.size() - 2] == "within") {
                     if (!ParseFloat(a.back(), within) || !std::isfinite(within) || within < 0 || within > 86400)
                         l.Fail("bad wait " + a.back());
                 }
                 if (within < 0) return Expect(l);
                 // The two wait words are cut off because some conditions read the rest of the
                 // line: "expect scene Kota 1 within 5" must compare with "Kota 1".
                 CommandLine inner(l.engine, std::vector<std::string>(a.begin(), a.end() - 2), l.out);
                 double waited = 0;
                 for (;;) {
                     try {
                         // Tested before the first frame, so "within 0" is a single test and a
                         // condition that already holds costs no time. At 60 frames a second,
                         // "within 1" tests up to 61 times over 60 frames.
                         Expect(inner);
                         return;
                     } catch (const CommandFailed& e) {
                         // Only a failed expectation is retried; any other exception leaves the
                         // loop at once. The 1e-9 absorbs the rounding error of the summed frame
                         // times, which could otherwise cost one more frame.
                         if (waited >= within - 1e-9) l.Fail(std::string(e.what()) + " (after " + FormatNumber(within) + " s)");
                     }
                     Frames(1, l);
                     // Failing here makes the script end as failed, although Frames has already
                     // marked the line as quit.
                     if (l.quit) l.Fail("the game quit while waiting");
                     // When the game's delta time is 0 the fixed dt is counted instead; otherwise
                     // the wait would never end while game time stands still.
                     waited += l.engine.time().deltaTime > 0 ? l.engine.time().deltaTime : dt_;
                 }
             });
    own_.Add("help", "help  these lines", [this](CommandLine& l) { PrintHelp(l.out); });
    own_.Add("quit", "quit  end the run (exit 0)", [](CommandLine& l) {
        // The engine call asks the game to end, and the call on the line makes Execute return
        // Quit, so that no further script line runs.
        l.engine.Quit();
        l.Quit();
    });
}

bool Console::ReadScript(const std::string& file, std::vector<std::string>& lines, std::string& why) {
    lines.clear();
    std::error_code ec;
    // Asked first because some platforms let a stream open a folder and fail only when reading it.
    // With the error code a missing path gives false instead of an exception, and the open below
    // reports it.
    if (std::filesystem::is_directory(file, ec)) {
        why = "the script " + file + " is a folder";
        return false;
    }
    std::ifstream f(file);
    if (!f) {
        why = "cannot open script " + file;
        return false;
    }
    for (std::string l; std::getline(f, l);) {
        // Where the platform does not translate line ends, a script saved with CRLF keeps a
        // carriage return on each line.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    // The loop ends the same way at the end of the file and on a read error; bad() tells them
    // apart, so a half-read script is not run.
    if (f.bad()) {
        why = "cannot read script " + file;
        return false;
    }
    return true;
}

Console::Status Console::RunScript(const std::string& file, std::ostream& out) {
    std::vector<std::string> lines;
    std::string why;
    // The whole file is read before its first line runs, so an unreadable script leaves the game
    // untouched.
    if (!ReadScript(file, lines, why)) {
        out << "FAILED: " << why << "\n";
        return Status::Failed;
    }
    for (auto& line : lines) {
        Status s = Execute(line, out);
        // The first Failed or Quit ends the script and is handed on, so the caller can tell a
        // failure from a wanted end.
        if (s != Status::Ok) return s;
    }
    return Status::Ok;
}

}  // namespace app
