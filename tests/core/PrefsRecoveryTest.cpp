// The preferences store under damage and on disks it cannot write: the game always starts,
// the damaged file is kept aside, the star save file is never touched, and the player is told.
#include "platform/core/Engine.h"
#include "platform/core/Prefs.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}
// Runs one or more statements over a connection of its own and closes it, so the caller can then
// read or cut the file. The fatal assertion returns from this helper alone, not from the test that
// called it.
void Sql(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    // The message is allocated by SQLite and must go back to it; freeing null does nothing.
    sqlite3_free(err);
    sqlite3_close(db);
}
// Looks at the folder's direct entries, files and folders alike, since a store replaced by a
// folder is kept aside too. The rfind from position 0 is a test for the prefix.
std::vector<fs::path> KeptAside(const fs::path& dir) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("prefs.sqlite3.damaged-", 0) == 0) out.push_back(e.path());
    return out;
}

// One way to spoil the store. The name becomes part of the test's name, so it must be letters and
// digits; make gets the path where the store belongs, with nothing there yet.
struct Damage {
    const char* name;
    std::function<void(const fs::path& store)> make;
};

class DamagedStore : public ::testing::TestWithParam<Damage> {};

}  // namespace

TEST_P(DamagedStore, IsKeptAsideAndTheGameStartsWithFreshSettingsAndANotice) {
    testsupport::TempDir dir;
    const fs::path store = dir.path() / "prefs.sqlite3";
    const fs::path save = dir.path() / "jumlahDiamond.sav";
    const std::string stars(168, '\x2a');
    WriteFile(save, stars);
    GetParam().make(store);
    // Taken before the engine starts, because the start moves the damaged item away. A folder has
    // no bytes to compare, so that case skips the content check.
    const bool wasFile = fs::is_regular_file(store);
    const std::string damaged = wasFile ? ReadFile(store) : "";

    {
        // The inner scope destroys this engine before the second start opens the same store.
        auto engine = testsupport::MakeTestEngine(dir);
        EXPECT_EQ(engine->prefs().state(), Prefs::State::Reset);
        EXPECT_TRUE(engine->log().Contains("Preferences store was damaged (" + engine->prefs().problem() + "); kept aside as " +
                                           engine->prefs().keptAside() + ", starting with fresh settings"));
        ASSERT_EQ(engine->notices().pending().size(), 1u);
        EXPECT_EQ(engine->notices().pending()[0].kind, "PrefsReset");
        auto aside = KeptAside(dir.path());
        // Fatal, as the lines below index the first element.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(engine->prefs().keptAside(), aside[0].string());
        // The notice carries the bare file name, while keptAside() gives the full path.
        EXPECT_EQ(engine->notices().pending()[0].detail, aside[0].filename().string());
        if (wasFile) {
            EXPECT_TRUE(ReadFile(aside[0]) == damaged) << "the damaged file was changed";
        }
        EXPECT_TRUE(engine->prefs().All().empty());
        // Written to the fresh store so that the second start can show it was saved to disk.
        engine->prefs().SetString("Mode", "ModeFree");
    }
    // The fresh store is a good one: the next start keeps its values and says nothing.
    auto engine = testsupport::MakeTestEngine(dir);
    EXPECT_EQ(engine->prefs().state(), Prefs::State::Ok);
    EXPECT_TRUE(engine->notices().empty());
    EXPECT_EQ(engine->prefs().GetString("Mode"), "ModeFree");
    // Still one: the second start put nothing else aside.
    EXPECT_EQ(KeptAside(dir.path()).size(), 1u);
    EXPECT_EQ(ReadFile(save), stars);  // the star save is no part of the store
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedStore,
    ::testing::Values(
        Damage{"RandomBytes",
               [](const fs::path& f) {
                   // The bytes come from a fixed formula, so each run gets the same ones. Index 0
                   // gives a zero byte, while a SQLite file starts with "S".
                   std::string b(8192, 0);
                   for (size_t i = 0; i < b.size(); ++i) b[i] = (char)((i * 2654435761u) >> 13);
                   WriteFile(f, b);
               }},
        Damage{"CutInHalf",
               [](const fs::path& f) {
                   // With a rollback journal the committed rows are in the main file itself, so
                   // reading that file alone gets the whole database.
                   Sql(f, "PRAGMA journal_mode=DELETE; CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, kind TEXT NOT NULL, "
                          "ival INTEGER, fval REAL, sval TEXT);");
                   std::string rows = "BEGIN;";
                   // 400 rows of at least 200 characters make over 80000 bytes, well above the
                   // 40000 asserted below.
                   for (int i = 0; i < 400; ++i)
                       rows += "INSERT INTO prefs VALUES ('key" + std::to_string(i) + "', 's', 0, 0, '" + std::string(200, 'v') + "');";
                   Sql(f, rows + "COMMIT;");
                   std::string whole = ReadFile(f);
                   ASSERT_GT(whole.size(), 40000u);
                   // The first half keeps the valid header and loses later pages, so the damage is
                   // not visible from the file's opening bytes.
                   WriteFile(f, whole.substr(0, whole.size() / 2));
               }},
        Damage{"HeaderOnly", [](const fs::path& f) { WriteFile(f, std::string("SQLite format 3\0", 16) + std::string(40, '\xff')); }},
        Damage{"RowWithoutKey",
               [](const fs::path& f) {
                   // This is a sound SQLite file. The key column is declared without NOT NULL so
                   // that the null key can be inserted, and the damage lies in the row alone.
                   Sql(f, "CREATE TABLE prefs (key TEXT, kind TEXT, ival INTEGER, fval REAL, sval TEXT);"
                          "INSERT INTO prefs VALUES (NULL, 's', 0, 0, 'x');");
               }},
        Damage{"TableOfAnotherLayout", [](const fs::path& f) { Sql(f, "CREATE TABLE prefs (name TEXT, value TEXT);"); }},
        Damage{"FolderInItsPlace", [](const fs::path& f) { fs::create_directories(f / "inside"); }}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// Runs `body` in a child process (limits and user changes stay there); the child's message on
// failure comes back as the test's.
void InChild(const std::function<std::string()>& body) {
    // The child's text travels through this pipe, because a test assertion failing in the forked
    // copy would not reach the parent's results.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Each side closes the end it does not use. The parent must close its write end, or its
        // read loop would wait for an end of file that never comes.
        close(fds[0]);
        std::string why = body();
        if (write(fds[1], why.data(), why.size()) < 0) _exit(3);
        // _exit ends the child without running the destructors and exit handlers it copied from
        // the test process, such as the one of the caller's TempDir. An empty message means
        // success.
        _exit(why.empty() ? 0 : 1);
    }
    close(fds[1]);
    // The pipe is drained before waitpid, so a long message cannot leave the child blocked on a
    // full pipe while the parent waits for it.
    std::string why;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) why.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal fails here too, with whatever text it managed to send.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << why;
}

// In the child: the engine starts with the store in memory, says why, posts the notice, and
// takes writes for this run.
std::string StartsInMemory(const fs::path& dir, const std::string& seededKey) {
    EngineConfig cfg;
    cfg.dataDir = dir.string();
    Engine engine(cfg);
    engine.log().echo = false;
    auto& p = engine.prefs();
    if (p.state() != Prefs::State::InMemory) return "store not in memory";
    if (!engine.log().Contains("Preferences store cannot be written (" + p.problem() +
                               "); settings are kept in memory until the game closes"))
        return "no warning";
    // The size is tested first, so the index is reached with exactly one notice present.
    if (engine.notices().pending().size() != 1 || engine.notices().pending()[0].kind != "PrefsInMemory") return "no notice";
    // An empty key means nothing was stored beforehand, and the check is skipped.
    if (!seededKey.empty() && p.GetString(seededKey) != "kept") return "readable values not carried into memory";
    p.SetInt("JalurPatroli", 2);
    std::string why;
    if (!p.SetAll({{"Loading", Prefs::Value::Text("Game")}}, &why)) return why;
    if (p.GetInt("JalurPatroli") != 2 || p.GetString("Loading") != "Game") return "writes lost in memory";
    return "";
}

}  // namespace

TEST(PrefsRecovery, FullDiskStartsWithTheStoreInMemory) {
    testsupport::TempDir dir;
    InChild([&] {
        // Growing a file past the limit raises SIGXFSZ, which ends the process by default.
        // Ignored, the write fails with an error the store can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // A limit of zero stops regular files from growing but does not apply to pipes, so the
        // child can still report.
        rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
        return StartsInMemory(dir.path(), "");
    });
    // A failed write is not damage, so nothing may be put aside.
    EXPECT_TRUE(KeptAside(dir.path()).empty());
}

TEST(PrefsRecovery, ReadOnlyFolderStartsInMemoryFromWhatTheStoreHolds) {
    testsupport::TempDir dir;
    const fs::path data = dir.path() / "data";
    {
        // A first engine fills the store while the folder is writable, and the scope closes it
        // before the bytes are read for comparison.
        EngineConfig cfg;
        cfg.dataDir = data.string();
        Engine e(cfg);
        e.prefs().SetString("PilihMap", "kept");
    }
    const std::string before = ReadFile(data / "prefs.sqlite3");
    // The outer folder must let another user pass through, as the child may change its user. The
    // inner one then allows reading and entering but not creating files.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(data.c_str(), 0555), 0);
    // The group is changed before the user, because after setuid the process no longer has the
    // right to change it.
    InChild([&] {
        // Root writes anywhere; a plain user cannot.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return std::string("cannot drop root");
        return StartsInMemory(data, "PilihMap");
    });
    // Removing files needs write permission on their folder, so it is restored here whether or not
    // the child succeeded.
    chmod(data.c_str(), 0755);
    EXPECT_EQ(ReadFile(data / "prefs.sqlite3"), before);
    EXPECT_TRUE(KeptAside(data).empty());
}

// Held by another writer, the store takes none of the values; free again, all of them.
TEST(PrefsRecovery, SetAllWritesEverythingOrNothing) {
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "prefs.sqlite3";
    Prefs p(file.string());
    p.SetString("Mode", "ModeChase");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // EXCLUSIVE takes the write lock at once, where a plain BEGIN would wait for the first
    // statement that needs it.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::string why;
    // One key is new and one already has a value, so the checks below cover both an insert and an
    // overwrite.
    EXPECT_FALSE(p.SetAll({{"Loading", Prefs::Value::Text("Game")}, {"Mode", Prefs::Value::Text("ModeFree")}}, &why));
    EXPECT_NE(why.find("preferences write failed"), std::string::npos) << why;
    EXPECT_FALSE(p.HasKey("Loading"));
    EXPECT_EQ(p.GetString("Mode"), "ModeChase");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_TRUE(p.SetAll({{"Loading", Prefs::Value::Text("Game")}, {"JalurPatroli", Prefs::Value::Int(4)}}, &why)) << why;
    // A second object on the same file shows that the values reached the disk and not just the
    // memory of p.
    Prefs reopened(file.string());
    EXPECT_EQ(reopened.GetString("Loading"), "Game");
    EXPECT_EQ(reopened.GetInt("JalurPatroli"), 4);
    // Still the first value: the refused batch was not applied later together with the successful
    // one.
    EXPECT_EQ(reopened.GetString("Mode"), "ModeChase");
}
