#include "platform/core/Prefs.h"
#include <sqlite3.h>
#include <stdexcept>

namespace platform {

Prefs::Prefs(const std::string& file) : file_(file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("cannot open preferences store " + file + ": " + msg);
    }
    sqlite3_busy_timeout(db_, 2000);
    // FULL sync: a write is on disk when the call returns.
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    char* err = nullptr;
    if (sqlite3_exec(db_,
                     "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, kind TEXT NOT NULL, "
                     "ival INTEGER, fval REAL, sval TEXT)",
                     nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error("cannot prepare preferences store: " + msg);
    }
    cache_ = Load();
}

Prefs::~Prefs() {
    if (db_) sqlite3_close(db_);
}

bool Prefs::Read(const std::string& key, Value& out) const {
    auto it = cache_.find(key);
    if (it == cache_.end()) return false;
    out = it->second;
    return true;
}

std::map<std::string, Prefs::Value> Prefs::All() const { return cache_; }

void Prefs::Write(const std::string& key, const Value& v) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO prefs (key, kind, ival, fval, sval) VALUES (?1, ?2, ?3, ?4, ?5)",
                           -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("preferences write failed: ") + sqlite3_errmsg(db_));
    char kind[2] = {v.kind, 0};
    sqlite3_bind_text(st, 1, key.c_str(), (int)key.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, kind, 1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 3, v.i);
    sqlite3_bind_double(st, 4, v.f);
    sqlite3_bind_text(st, 5, v.s.c_str(), (int)v.s.size(), SQLITE_TRANSIENT);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("preferences write failed: ") + sqlite3_errmsg(db_));
    cache_[key] = v;
}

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

void Prefs::SetInt(const std::string& key, int value) { Write(key, {'i', value, 0, ""}); }
void Prefs::SetFloat(const std::string& key, float value) { Write(key, {'f', 0, value, ""}); }
void Prefs::SetString(const std::string& key, const std::string& value) { Write(key, {'s', 0, 0, value}); }

void Prefs::DeleteKey(const std::string& key) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "DELETE FROM prefs WHERE key = ?1", -1, &st, nullptr) != SQLITE_OK) return;
    sqlite3_bind_text(st, 1, key.c_str(), (int)key.size(), SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_DONE) cache_.erase(key);
    sqlite3_finalize(st);
}

std::map<std::string, Prefs::Value> Prefs::Load() const {
    std::map<std::string, Value> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT key, kind, ival, fval, sval FROM prefs ORDER BY key", -1, &st, nullptr) != SQLITE_OK)
        return out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        Value v;
        std::string key = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const unsigned char* k = sqlite3_column_text(st, 1);
        v.kind = k ? (char)k[0] : 's';
        v.i = sqlite3_column_int64(st, 2);
        v.f = sqlite3_column_double(st, 3);
        const unsigned char* s = sqlite3_column_text(st, 4);
        v.s = s ? reinterpret_cast<const char*>(s) : "";
        out[key] = v;
    }
    sqlite3_finalize(st);
    return out;
}

}  // namespace platform
