#pragma once
#include <map>
#include <string>
#include <vector>

struct sqlite3;

namespace platform {

// Integer and text values by key in an SQLite file; every write is committed before the call
// returns. Absent keys read as 0 or "" unless the reader gives a default.
//
// Opening never fails: a damaged store (not a database, cut short, a row without a key, a
// folder in its place) is moved aside under a dated name and a fresh one started; a store
// that cannot be written (read-only or full data folder, held by another process) is kept in
// memory for this run, starting from the values it can still read. state() says which.
class Prefs {
public:
    explicit Prefs(const std::string& file);
    ~Prefs();
    Prefs(const Prefs&) = delete;
    Prefs& operator=(const Prefs&) = delete;

    enum class State {
        Ok,        // the file, as it was
        Reset,     // the file was damaged: kept aside at keptAside(), a fresh store in its place
        InMemory,  // the file cannot be written: nothing outlives this run
    };
    State state() const { return state_; }
    const std::string& problem() const { return problem_; }  // why the state is not Ok
    const std::string& keptAside() const { return keptAside_; }

    int GetInt(const std::string& key, int def = 0) const;
    std::string GetString(const std::string& key, const std::string& def = "") const;
    float GetFloat(const std::string& key, float def = 0) const;
    bool HasKey(const std::string& key) const;
    // Throw std::runtime_error when the write cannot be committed; the value is then unchanged.
    void SetInt(const std::string& key, int value);
    void SetString(const std::string& key, const std::string& value);
    void SetFloat(const std::string& key, float value);
    void DeleteKey(const std::string& key);

    struct Value {
        char kind;  // 'i', 'f' or 's'
        long long i;
        double f;
        std::string s;
        static Value Int(long long v) { return {'i', v, 0, ""}; }
        static Value Text(std::string v) { return {'s', 0, 0, std::move(v)}; }
    };
    // Several values in one transaction: all are committed, or none and false with the reason.
    bool SetAll(const std::vector<std::pair<std::string, Value>>& values, std::string* why = nullptr);

    std::map<std::string, Value> All() const;
    const std::string& file() const { return file_; }

private:
    enum class Opened { Ok, Damaged, Unwritable };
    Opened Open(const std::string& target, std::string& why);
    void OpenInMemory(const std::string& seedFrom);
    void Close();
    bool Read(const std::string& key, Value& out) const;
    bool Insert(const std::string& key, const Value& v, std::string& why);
    void Write(const std::string& key, const Value& v);
    bool Load(sqlite3* db, std::map<std::string, Value>& out, std::string& why) const;
    sqlite3* db_ = nullptr;
    // This process is the store's only writer, so reads come from memory; every write still
    // goes to the file first. Game code reads some keys every physics step.
    std::map<std::string, Value> cache_;
    std::string file_;
    State state_ = State::Ok;
    std::string problem_;
    std::string keptAside_;
};

}  // namespace platform
