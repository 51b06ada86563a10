#pragma once
#include <string>
#include <vector>

namespace platform {

enum class LogLevel { Info, Warning, Error };

struct LogEntry {
    LogLevel level;
    std::string text;
    long frame;
};

// The debug log: every line goes to stderr with its level and into an in-memory record.
class LogRecord {
public:
    void Write(LogLevel level, std::string text, long frame);
    const std::vector<LogEntry>& entries() const { return entries_; }
    bool Contains(const std::string& text) const;
    size_t Count(const std::string& text) const;
    void Clear() { entries_.clear(); }
    bool echo = true;  // to stderr

private:
    std::vector<LogEntry> entries_;
};

const char* LevelName(LogLevel l);

}  // namespace platform
