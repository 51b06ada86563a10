// Fields declared once: what PATROLI_FIELDS visits, and a check over the headers that every
// public field of every behaviour is in its list, so `inspect` shows it. The check reads the
// class declarations: there is no reflection to ask the compiler, and a field added without
// its entry is exactly the slip it is for.
#include "platform/core/Engine.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Comments out, string literals kept (a "//" inside one is no comment).
std::string StripComments(const std::string& s) {
    std::string out;
    // Branches that take more than one character leave i on the last one they used, because the
    // loop's own ++i steps past it.
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"') {
            // An escape advances by two, so the inner quote in "a\"b" does not end the literal.
            size_t j = i + 1;
            while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
            out.append(s, i, j + 1 - i);
            i = j;
        } else if (s.compare(i, 2, "//") == 0) {
            while (i < s.size() && s[i] != '\n') ++i;
            // The newline that ended the comment is put back, so the tokens on either side of it
            // stay apart.
            out += '\n';
        } else if (s.compare(i, 2, "/*") == 0) {
            i = s.find("*/", i + 2);
            if (i == std::string::npos) break;
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Index just past the bracket that closes the one before `i`.
size_t SkipBalanced(const std::string& s, size_t i, char open, char close) {
    // Starts at one because the caller has already passed the opening bracket. For "a(b)c)" from
    // index 0 the depth goes 2, 1, 0 and the result is 6. Text that runs out first gives s.size().
    int depth = 1;
    while (i < s.size() && depth > 0) {
        if (s[i] == open) ++depth;
        else if (s[i] == close) --depth;
        ++i;
    }
    return i;
}

// Cuts at commas outside brackets, with one depth shared by all four kinds. "std::map<int, int> m,
// n" gives "std::map<int, int> m" and " n"; spaces stay, and empty input gives one empty part.
std::vector<std::string> SplitTopLevel(const std::string& s) {
    std::vector<std::string> out(1);
    int depth = 0;
    for (char c : s) {
        if (c == '(' || c == '<' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == '>' || c == ']' || c == '}') --depth;
        if (c == ',' && depth == 0) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

// Trailing spaces are allowed. Text that does not end in an identifier gives an empty string,
// which ScanBody takes as no field.
std::string LastIdentifier(const std::string& s) {
    static const std::regex id(R"(([A-Za-z_]\w*)\s*$)");
    std::smatch m;
    return std::regex_search(s, m, id) ? m[1].str() : "";
}

// The declarator's name: the last identifier before an initialiser or an array bound.
std::string DeclaratorName(const std::string& d) {
    // "int a[4] = {0}" is cut to "int a" and yields "a". With none of these characters end is npos
    // and the whole text is searched.
    size_t end = d.find_first_of("={[");
    return LastIdentifier(d.substr(0, end));
}

// What the scan learns about one class. The test requires publicFields, read from the
// declarations, to be contained in listed, read from the macro.
struct ClassFields {
    std::string file;
    std::vector<std::string> publicFields;
    std::set<std::string> listed;  // identifiers inside its PATROLI_FIELDS list
    bool hasList = false;
    bool handWritten = false;  // a Fields visitor written out by hand
};

// Public data members of one class body, with its PATROLI_FIELDS list taken out first.
void ScanBody(std::string body, bool isStruct, ClassFields& c) {
    static const std::regex list(R"(PATROLI_FIELDS(_EXTEND)?\s*\()");
    static const std::regex ident(R"([A-Za-z_]\w*)");
    // Each pass replaces the list it found with ";", so the loop ends when none is left. The
    // semicolon also keeps the declarations before and after the list from merging into one
    // statement.
    for (std::smatch m; std::regex_search(body, m, list);) {
        size_t open = m.position(0) + m.length(0);
        size_t close = SkipBalanced(body, open, '(', ')');
        std::string args = body.substr(open, close - 1 - open);
        // Every identifier in the arguments goes in, so an entry "spring.stiffness" adds both
        // names and the field spring counts as listed.
        for (auto it = std::sregex_iterator(args.begin(), args.end(), ident); it != std::sregex_iterator(); ++it)
            c.listed.insert(it->str());
        c.hasList = true;
        body.replace(m.position(0), close - m.position(0), ";");
    }
    c.handWritten = std::regex_search(body, std::regex(R"(\bvoid\s+Fields\s*\()"));
    // Access changes become statements of their own, marked with @ for the loop below. What
    // follows the behaviour macro counts as private until the next label, in a struct too.
    body = std::regex_replace(body, std::regex(R"(PATROLI_BEHAVIOUR\(\w+\))"), ";@private;");
    body = std::regex_replace(body, std::regex(R"(\b(public|private|protected)\s*:(?!:))"), ";@$1;");

    // Tells a function body's brace from an initialiser's by the text before it: "void Update()
    // override" matches, "platform::Vec2 size" does not.
    static const std::regex functionHead(R"(\)\s*(const|override|final|noexcept|\s)*$)");
    static const std::regex nestedType(R"(^\s*(enum|struct|class|union)\b)");
    static const std::regex notField(
        R"(^(static|using|friend|typedef|template|enum|struct|class|union|virtual|explicit|operator|~|PATROLI_))");
    std::string access = isStruct ? "public" : "private";
    std::string stmt;
    int depth = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        char ch = body[i];
        if (ch == '{' && depth == 0 && (std::regex_search(stmt, functionHead) || std::regex_search(stmt, nestedType))) {
            bool type = std::regex_search(stmt, nestedType);
            // SkipBalanced returns the index after the closing brace; one less leaves i on it for
            // the loop to step past. After a nested type the text up to its semicolon is passed
            // over too, so no leftover statement remains.
            i = SkipBalanced(body, i + 1, '{', '}') - 1;
            if (type) i = body.find(';', i);
            stmt.clear();
            continue;
        }
        // Braces that open neither a function body nor a nested type are counted, so a semicolon
        // inside an initialiser does not end the statement.
        if (ch == '{') ++depth;
        if (ch == '}') --depth;
        if (ch != ';' || depth != 0) {
            stmt += ch;
            continue;
        }
        std::string s = std::regex_replace(stmt, std::regex(R"(^\s+|\s+$)"), "");
        stmt.clear();
        // The semicolons inserted above can leave empty statements.
        if (s.empty()) continue;
        if (s[0] == '@') {
            access = s.substr(1);
            continue;
        }
        if (access != "public" || std::regex_search(s, notField)) continue;
        // A function declaration has a parameter list outside any template arguments.
        std::string head = s.substr(0, s.find_first_of("={"));
        std::string flat;
        // "std::function<void()> onTap" flattens to "std::function onTap" and stays a field, while
        // "int Get() const" keeps its bracket and is skipped. Cutting at the initialiser first
        // keeps a call such as "= Make()" from looking like a parameter list.
        for (size_t k = 0; k < head.size(); ++k) {
            if (head[k] == '<') k = SkipBalanced(head, k + 1, '<', '>') - 1;
            else flat += head[k];
        }
        if (flat.find('(') != std::string::npos) continue;
        // The statement is split with its initialisers: "float a = 1, b = 2" yields a and b, while
        // the comma in "size{4, 5}" is inside braces and does not split.
        for (auto& d : SplitTopLevel(s)) {
            std::string name = DeclaratorName(d);
            // A trailing underscore marks engine bookkeeping, not a field.
            if (!name.empty() && name.back() != '_') c.publicFields.push_back(name);
        }
    }
}

// The result is keyed by the bare class name, and a later class of the same name replaces the
// earlier one, so names must be unique across these directories for each to be checked.
std::map<std::string, ClassFields> ScanBehaviours() {
    std::map<std::string, ClassFields> out;
    // A head needs its first base written as public and an opening brace before any semicolon;
    // further bases may follow.
    static const std::regex head(R"(\b(class|struct)\s+(\w+)\s*(final\s*)?:\s*public\s+([\w:]+)[^{;]*\{)");
    const fs::path root = PATROLI_SOURCE_DIR;
    for (const char* dir : {"platform", "shell", "vehicle", "ai", "missions", "rooms", "friends", "settings", "garage",
                            "ads", "scenes"}) {
        if (!fs::is_directory(root / dir)) continue;
        for (auto& e : fs::recursive_directory_iterator(root / dir)) {
            if (e.path().extension() != ".h") continue;
            std::ifstream in(e.path());
            std::stringstream ss;
            ss << in.rdbuf();
            std::string text = StripComments(ss.str());
            // The iterator resumes just after the last matched opening brace, so a behaviour
            // nested in another class is found as well.
            for (auto it = std::sregex_iterator(text.begin(), text.end(), head); it != std::sregex_iterator(); ++it) {
                const auto& m = *it;
                size_t open = m.position(0) + m.length(0);
                size_t close = SkipBalanced(text, open, '{', '}');
                std::string body = text.substr(open, close - 1 - open);
                std::string base = m[4].str();
                // Either sign is enough: the macro in the body, or a base such as
                // "platform::Behaviour" whose last nine letters match. The size check keeps the
                // subtraction from wrapping on shorter names.
                bool behaviour = body.find("PATROLI_BEHAVIOUR(") != std::string::npos ||
                                 (base.size() >= 9 && base.compare(base.size() - 9, 9, "Behaviour") == 0);
                if (!behaviour) continue;
                ClassFields c;
                c.file = fs::relative(e.path(), root).string();
                ScanBody(body, m[1] == "struct", c);
                out[m[2].str()] = c;
            }
        }
    }
    return out;
}

TEST(FieldsDeclared, EveryPublicFieldOfEveryBehaviourIsListed) {
    auto classes = ScanBehaviours();
    // The scan itself must see what it checks: the camera's nine fields, a pair declared on one
    // line, a field after the list.
    ASSERT_TRUE(classes.count("Camera"));
    EXPECT_EQ(classes["Camera"].publicFields.size(), 9u);
    // Presence is asserted before indexing, as operator[] would insert an empty entry for an
    // absent name.
    ASSERT_TRUE(classes.count("AICar"));
    auto& car = classes["AICar"].publicFields;
    for (const char* f : {"pathGroup", "wheelRR", "posback", "hit"})
        EXPECT_NE(std::find(car.begin(), car.end(), f), car.end()) << f;
    // An empty map would let the loop below pass without checking anything.
    EXPECT_GT(classes.size(), 50u);

    for (auto& [name, c] : classes) {
        SCOPED_TRACE(name + " in " + c.file);
        EXPECT_FALSE(c.handWritten) << "declare the fields with PATROLI_FIELDS instead of a Fields visitor";
        if (!c.publicFields.empty()) {
            EXPECT_TRUE(c.hasList) << "public fields and no PATROLI_FIELDS";
        }
        for (auto& f : c.publicFields) EXPECT_TRUE(c.listed.count(f)) << "public field " << f << " is not in PATROLI_FIELDS";
    }
}

// Reverse is third but has the value 6, so "gear=6" in the test shows the number and not the
// position.
enum class Gear { Neutral, First, Reverse = 6 };
struct Spring {
    float stiffness = 2;
};

// Sample behaviour with many kinds of member. It lives outside the directories ScanBehaviours
// reads, so the check above does not count it.
class Gadget : public platform::Behaviour {
    PATROLI_BEHAVIOUR(Gadget)
public:
    int count = 3;
    Gear gear = Gear::Reverse;
    platform::Vec2 size{4, 5};
    Spring spring;
    std::vector<int> marks{1, 2};
    std::vector<std::string> empty;
    std::function<void()> onTap;
    platform::Transform* anchor = nullptr;
    // Entries are visited in this order, which the expected list repeats. A read-only entry takes
    // a label and an expression, so secret_ appears as secret.
    PATROLI_FIELDS(count, gear, size, spring.stiffness, marks, empty, onTap, anchor,
                   PATROLI_READONLY(secret, secret_), PATROLI_READONLY(twice, secret_ * 2))
    int secret_ = 11;
};

// Writes 9 into every number it is shown and records what it saw.
struct Writer : platform::FieldVisitor {
    std::vector<std::string> seen;
    void Put(const char* n, const std::string& v) { seen.push_back(std::string(n) + "=" + v); }
    void Visit(const char* n, bool& v) override { Put(n, v ? "true" : "false"); }
    void Visit(const char* n, int& v) override {
        // The value is recorded before it is overwritten, so seen holds what the object had.
        Put(n, std::to_string(v));
        v = 9;
    }
    void Visit(const char* n, float& v) override {
        // The cast makes 2.0f read "2" instead of "2.000000".
        Put(n, std::to_string((int)v));
        v = 9;
    }
    void Visit(const char* n, double& v) override { Put(n, std::to_string((int)v)); }
    void Visit(const char* n, std::string& v) override { Put(n, v); }
    // The two-component size arrives here as well: it is seen as "4,5,0", and after the write both
    // its components are 9.
    void Visit(const char* n, platform::Vec3& v) override {
        Put(n, std::to_string((int)v.x) + "," + std::to_string((int)v.y) + "," + std::to_string((int)v.z));
        v = platform::Vec3(9);
    }
    void Visit(const char* n, platform::Quat&) override { Put(n, "quat"); }
    void Visit(const char* n, platform::Color&) override { Put(n, "colour"); }
    void VisitRef(const char* n, const platform::Object* t) override { Put(n, platform::ObjectDisplayName(t)); }
    void VisitRefList(const char* n, const std::vector<const platform::Object*>&) override { Put(n, "list"); }
};

TEST(FieldsDeclared, ListedEntriesAreShownUnderTheirSpellingAndCopiesAreNotWrittenBack) {
    testsupport::TempDir dir;
    platform::EngineConfig cfg;
    cfg.dataDir = dir.str();
    platform::Engine engine(cfg);
    engine.log().echo = false;
    auto* anchor = engine.CreateObject("Anchor");
    auto* g = engine.CreateObject("G")->AddComponent<Gadget>();
    g->anchor = &anchor->transform();
    Writer w;
    g->Fields(w);
    // A vector gives one entry per element with its index in the name, and an empty one still
    // gives a single "[]" entry.
    const std::vector<std::string> want = {"count=3",     "gear=6",       "size=4,5,0", "spring.stiffness=2",
                                           "marks[0]=1",  "marks[1]=2",   "empty=[]",   "onTap=none",
                                           "anchor=Anchor", "secret=11",  "twice=22"};
    EXPECT_EQ(w.seen, want);
    // Fields take what a visitor writes; read-only entries were copies.
    EXPECT_EQ(g->count, 9);
    // Gear(9) names no enumerator but is a valid value, since a scoped enum rests on int unless
    // told otherwise.
    EXPECT_EQ(g->gear, Gear(9));
    EXPECT_EQ(g->size, platform::Vec2(9, 9));
    EXPECT_EQ(g->spring.stiffness, 9);
    EXPECT_EQ(g->marks, (std::vector<int>{9, 9}));
    // twice is visited after secret and still shows 22, which is 11 * 2; 18 would mean the
    // visitor's 9 had reached secret_.
    EXPECT_EQ(g->secret_, 11);
}

}  // namespace
