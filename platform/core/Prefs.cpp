/*
 * Stores typed values by key in an SQLite table and mirrors them in a map. The constructor tries
 * the file through Open, whose verdict decides between using it, moving it aside for a fresh one,
 * and falling back to a database in memory. Reads are answered from the map alone. Writes go to
 * SQLite first and reach the map only on success, so a failed write leaves the old value readable.
 * Insert serves single writes, batches and the seeding of the in-memory store.
 */
#include "platform/core/Prefs.h"
#include <sqlite3.h>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace platform {

namespace {

// Runs SQL and collects the first column of every row it returns.
int Exec(sqlite3* db, const char* sql, std::vector<std::string>* rows = nullptr) {
    // Called once per result row. It captures nothing, so it converts to the plain function
    // pointer SQLite expects; the target vector travels through the void pointer instead.
    // Returning anything but 0 would abort the query.
    auto collect = [](void* out, int n, char** values, char**) {
        if (out && n > 0) static_cast<std::vector<std::string>*>(out)->push_back(values[0] ? values[0] : "");
        return 0;
    };
    return sqlite3_exec(db, sql, collect, rows, nullptr);
}

// "<file>.damaged-20261224-013000", numbered when that name is taken.
std::string AsideName(const std::string& file) {
    std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    const std::string base = file + ".damaged-" + stamp;
    std::string name = base;
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link counts as a taken name. The
    // first numbered name ends in "-2".
    for (int i = 2; fs::symlink_status(name, ec).type() != fs::file_type::not_found; ++i) name = base + "-" + std::to_string(i);
    return name;
}

// An SQLite URI naming `file`, for the read-only opens.
std::string FileUri(const std::string& file, const char* query) {
    std::string uri = "file:";
    // '?' and '#' would end the path part of the URI and '%' would start an escape, so they are
    // encoded: "/a b#1" becomes "/a%20b%231". The unsigned type keeps bytes above 0x7f positive,
    // so each prints as exactly two hex digits.
    for (unsigned char c : fs::absolute(file).string()) {
        if (c == '?' || c == '#' || c == '%' || c < 0x21 || c > 0x7e) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        } else {
            uri += (char)c;
        }
    }
    return uri + query;
}

constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, kind TEXT NOT NULL, ival INTEGER, fval REAL, sval TEXT)";

}  // namespace

Prefs::Prefs(const std::string& file) : file_(file) {
    std::string why;
    Opened opened = Open(file, why);
    if (opened == Opened::Ok) return;
    problem_ = why;
    if (opened == Opened::Damaged) {
        // Kept, not deleted: the player (or a developer) may still want what was in it. The
        // journal goes with it, or the fresh store would replay the old one's pages.
        std::string aside = AsideName(file);
        std::error_code ec;
        fs::rename(file, aside, ec);
        for (const char* side : {"-wal", "-shm"}) {
            std::error_code sideEc;
            if (!ec && fs::symlink_status(file + side, sideEc).type() != fs::file_type::not_found) {
                fs::rename(file + side, aside + side, sideEc);
                // The result goes into ec, not sideEc: when a side file can be neither renamed nor
                // removed, the test below sees the error and no fresh store is opened beside it.
                if (sideEc) fs::remove(file + side, ec);
            }
        }
        if (!ec) {
            keptAside_ = aside;
            std::string again;
            if (Open(file, again) == Opened::Ok) {
                state_ = State::Reset;
                return;
            }
            problem_ += "; the fresh store: " + again;
        } else {
            problem_ += "; cannot move it aside: " + ec.message();
        }
        // The empty name skips seeding, so nothing from the damaged file is carried over. An
        // unwritable file, in the other branch, is still read for its values.
        OpenInMemory("");
    } else {
        OpenInMemory(file);
    }
    state_ = State::InMemory;
}

Prefs::~Prefs() { Close(); }

void Prefs::Close() {
    // SQLite refuses to close a connection that has unfinalized statements, so any method that
    // prepares one must finalize it before returning. Clearing the pointer makes a second Close
    // harmless and leaves db_ ready for another Open.
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
}

Prefs::Opened Prefs::Open(const std::string& target, std::string& why) {
    std::error_code ec;
    auto st = fs::status(target, ec);
    // A missing file passes, because the open below creates it. A folder is caught here; left to
    // SQLite, it would fail to open and be taken for Unwritable, and so never be moved aside.
    if (!ec && fs::exists(st) && !fs::is_regular_file(st)) {
        why = target + " is not a file";
        return Opened::Damaged;
    }
    int rc = sqlite3_open_v2(target.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Builds the message before Close, since the error text belongs to the connection. A failed
    // open can still leave a handle behind, which Close releases.
    auto failed = [&](int code, const std::string& what) {
        why = what + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
        Close();
        cache_.clear();
        // Only a file that is plainly not a good store is damaged; a lock, a full disk or a
        // read-only folder says nothing about the file and must not cost the player it.
        int primary = code & 0xff;
        // Extended result codes keep the primary code in the low byte: SQLITE_CORRUPT_VTAB is 267,
        // and 267 & 0xff is 11, SQLITE_CORRUPT.
        return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT ? Opened::Damaged : Opened::Unwritable;
    };
    if (rc != SQLITE_OK) return failed(rc, "cannot open " + target);
    // Another process's lock is waited on for up to two seconds before a statement gives up as
    // busy, which then counts as Unwritable.
    sqlite3_busy_timeout(db_, 2000);
    // Checked before anything is written, so a damaged file is kept aside as it was found.
    std::vector<std::string> check;
    if ((rc = Exec(db_, "PRAGMA quick_check", &check)) != SQLITE_OK) return failed(rc, "cannot check " + target);
    // A sound database answers with the single row "ok"; otherwise the rows describe problems, and
    // the first goes into the reason.
    if (check.size() != 1 || check[0] != "ok") {
        why = target + " is damaged: " + (check.empty() ? "no check result" : check[0]);
        Close();
        return Opened::Damaged;
    }
    std::vector<std::string> columns;
    // Sorted by name, so the comparison does not depend on the order the columns were declared in.
    // A new file yields no rows and skips both the layout check and Load.
    Exec(db_, "SELECT name FROM pragma_table_info('prefs') ORDER BY name", &columns);
    if (!columns.empty() && columns != std::vector<std::string>{"fval", "ival", "key", "kind", "sval"}) {
        why = target + " holds a prefs table of another layout";
        Close();
        return Opened::Damaged;
    }
    if (!columns.empty() && !Load(db_, cache_, why)) {
        why = target + ": " + why;
        Close();
        // Load may have stored some rows before it failed, and the next store must not inherit
        // them.
        cache_.clear();
        return Opened::Damaged;
    }
    std::vector<std::string> mode;
    if ((rc = Exec(db_, "PRAGMA journal_mode=WAL", &mode)) != SQLITE_OK) return failed(rc, "cannot write " + target);
    // WAL needs side files; a folder that cannot hold them leaves the store unwritable.
    if (mode.empty() || mode[0] != "wal") {
        why = "cannot keep a journal beside " + target;
        Close();
        cache_.clear();
        return Opened::Unwritable;
    }
    // FULL sync: a write is on disk when the call returns.
    if ((rc = Exec(db_, "PRAGMA synchronous=FULL")) != SQLITE_OK) return failed(rc, "cannot set up " + target);
    if ((rc = Exec(db_, kCreate)) != SQLITE_OK) return failed(rc, "cannot prepare " + target);
    // Written once now, so a store that cannot take writes shows at start, not at a tap.
    if ((rc = Exec(db_, "PRAGMA user_version = 1")) != SQLITE_OK) return failed(rc, "cannot write " + target);
    return Opened::Ok;
}

// Expects db_ to be closed already, as Open leaves it on each failure. Throws only when the memory
// database itself cannot be set up.
void Prefs::OpenInMemory(const std::string& seedFrom) {
    cache_.clear();
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK || Exec(db_, kCreate) != SQLITE_OK)
        throw std::runtime_error("cannot open a preferences store in memory");
    if (seedFrom.empty()) return;
    // What the file still holds starts this run; a failure to read it starts from nothing.
    for (const char* query : {"?mode=ro", "?immutable=1"}) {
        // Fresh for each attempt, so rows from a Load that failed midway are not mixed into the
        // next one.
        sqlite3* ro = nullptr;
        std::map<std::string, Value> seed;
        std::string ignored;
        // The plain read-only open comes first because it respects locks and the journal. With
        // immutable=1 SQLite uses neither, so it can read where side files cannot be made, but it
        // misses values still in the -wal file.
        bool ok = sqlite3_open_v2(FileUri(seedFrom, query).c_str(), &ro, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK &&
                  Load(ro, seed, ignored);
        // Needed after a failed open too, which can still return a handle; closing a null one does
        // nothing.
        sqlite3_close(ro);
        if (!ok) continue;
        for (auto& [k, v] : seed)
            if (Insert(k, v, ignored)) cache_[k] = v;
        return;
    }
}

bool Prefs::Read(const std::string& key, Value& out) const {
    auto it = cache_.find(key);
    if (it == cache_.end()) return false;
    out = it->second;
    return true;
}

std::map<std::string, Prefs::Value> Prefs::All() const { return cache_; }

// Writes the row without touching cache_, which is left to the caller because a batch may yet be
// rolled back. Replacing a key replaces its kind too: after SetString over an integer, GetInt
// returns its default.
bool Prefs::Insert(const std::string& key, const Value& v, std::string& why) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO prefs (key, kind, ival, fval, sval) VALUES (?1, ?2, ?3, ?4, ?5)",
                           -1, &st, nullptr) != SQLITE_OK) {
        why = sqlite3_errmsg(db_);
        return false;
    }
    char kind[2] = {v.kind, 0};
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes.
    sqlite3_bind_text(st, 1, key.c_str(), (int)key.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, kind, 1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 3, v.i);
    sqlite3_bind_double(st, 4, v.f);
    sqlite3_bind_text(st, 5, v.s.c_str(), (int)v.s.size(), SQLITE_TRANSIENT);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        why = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

void Prefs::Write(const std::string& key, const Value& v) {
    std::string why;
    if (!Insert(key, v, why)) throw std::runtime_error("preferences write failed: " + why);
    cache_[key] = v;
}

bool Prefs::SetAll(const std::vector<std::pair<std::string, Value>>& values, std::string* why) {
    std::string err;
    auto fail = [&] {
        // err has to be filled before this runs, as the rollback replaces the connection's last
        // error message.
        Exec(db_, "ROLLBACK");
        if (why) *why = "preferences write failed: " + err;
        return false;
    };
    // Takes the write lock at once, so a competing writer shows here and not halfway through the
    // batch. No transaction is open on failure, hence no rollback.
    if (Exec(db_, "BEGIN IMMEDIATE") != SQLITE_OK) {
        err = sqlite3_errmsg(db_);
        if (why) *why = "preferences write failed: " + err;
        return false;
    }
    for (auto& [k, v] : values)
        if (!Insert(k, v, err)) return fail();
    if (Exec(db_, "COMMIT") != SQLITE_OK) {
        err = sqlite3_errmsg(db_);
        return fail();
    }
    // Only after the commit, so readers never see values that were rolled back. For a key given
    // twice, the last value wins in both the table and the map.
    for (auto& [k, v] : values) cache_[k] = v;
    return true;
}

// The kind must match, with no conversion: a key stored by SetFloat as 2.0 gives def here, though
// HasKey is true.
int Prefs::GetInt(const std::string& key, int def) const {
    Value v;
    if (!Read(key, v) || v.kind != 'i') return def;
    return (int)v.i;
}

float Prefs::GetFloat(const std::string& key, float def) const {
    Value v;
    if (!Read(key, v) || v.kind != 'f') return def;
    return (float)v.f;
}

std::string Prefs::GetString(const std::string& key, const std::string& def) const {
    Value v;
    if (!Read(key, v) || v.kind != 's') return def;
    return v.s;
}

bool Prefs::HasKey(const std::string& key) const {
    Value v;
    return Read(key, v);
}

void Prefs::SetInt(const std::string& key, int value) { Write(key, Value::Int(value)); }
void Prefs::SetFloat(const std::string& key, float value) { Write(key, {'f', 0, value, ""}); }
void Prefs::SetString(const std::string& key, const std::string& value) { Write(key, Value::Text(value)); }

void Prefs::DeleteKey(const std::string& key) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "DELETE FROM prefs WHERE key = ?1", -1, &st, nullptr) != SQLITE_OK) return;
    sqlite3_bind_text(st, 1, key.c_str(), (int)key.size(), SQLITE_TRANSIENT);
    // The cached value goes only once the delete has succeeded; an absent key also ends in
    // SQLITE_DONE and changes nothing.
    if (sqlite3_step(st) == SQLITE_DONE) cache_.erase(key);
    sqlite3_finalize(st);
}

// Takes the connection as a parameter so it can read both the store itself and the read-only file
// used for seeding. On failure `out` may hold part of the rows, and the caller must discard them.
bool Prefs::Load(sqlite3* db, std::map<std::string, Value>& out, std::string& why) const {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key, kind, ival, fval, sval FROM prefs ORDER BY key", -1, &st, nullptr) != SQLITE_OK) {
        why = sqlite3_errmsg(db);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const unsigned char* key = sqlite3_column_text(st, 0);
        if (!key) {
            sqlite3_finalize(st);
            why = "a row has no key";
            return false;
        }
        Value v;
        const unsigned char* k = sqlite3_column_text(st, 1);
        // A null kind is read as text. An empty one becomes the zero character, which matches none
        // of the typed getters.
        v.kind = k ? (char)k[0] : 's';
        v.i = sqlite3_column_int64(st, 2);
        v.f = sqlite3_column_double(st, 3);
        const unsigned char* s = sqlite3_column_text(st, 4);
        v.s = s ? reinterpret_cast<const char*>(s) : "";
        out[reinterpret_cast<const char*>(key)] = v;
    }
    // The loop also ends on an error, so only SQLITE_DONE means that all rows were read.
    if (rc != SQLITE_DONE) why = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
}

}  // namespace platform
