#pragma once
#include <map>
#include <string>

struct sqlite3;

namespace platform {

// Integer and text values by key in an SQLite file; every write is committed before the call
// returns. Absent keys read as 0 or "" unless the reader gives a default.
class Prefs {
public:
    explicit Prefs(const std::string& file);
    ~Prefs();
    Prefs(const Prefs&) = delete;
    Prefs& operator=(const Prefs&) = delete;

    int GetInt(const std::string& key, int def = 0) const;
    std::string GetString(const std::string& key, const std::string& def = "") const;
    float GetFloat(const std::string& key, float def = 0) const;
    bool HasKey(const std::string& key) const;
    void SetInt(const std::string& key, int value);
    void SetString(const std::string& key, const std::string& value);
    void SetFloat(const std::string& key, float value);
    void DeleteKey(const std::string& key);

    struct Value {
        char kind;  // 'i', 'f' or 's'
        long long i;
        double f;
        std::string s;
    };
    std::map<std::string, Value> All() const;
    const std::string& file() const { return file_; }

private:
    bool Read(const std::string& key, Value& out) const;
    void Write(const std::string& key, const Value& v);
    std::map<std::string, Value> Load() const;
    sqlite3* db_ = nullptr;
    // This process is the store's only writer, so reads come from memory; every write still
    // goes to the file first. Game code reads some keys every physics step.
    std::map<std::string, Value> cache_;
    std::string file_;
};

}  // namespace platform
