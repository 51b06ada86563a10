/*
 * Keeps log messages in memory, echoing each to stderr while echo is on, and answers searches by
 * scanning the record from its oldest entry.
 */
#include "platform/core/Log.h"
#include <cstdio>

namespace platform {

const char* LevelName(LogLevel l) {
    switch (l) {
        case LogLevel::Info: return "Log";
        case LogLevel::Warning: return "Warning";
        case LogLevel::Error: return "Error";
    }
    return "Log";
}

void LogRecord::Write(LogLevel level, std::string text, long frame) {
    if (echo) std::fprintf(stderr, "[%s] %s\n", LevelName(level), text.c_str());
    // Keep memory bounded in long runs; the oldest half goes.
    if (entries_.size() >= 200000) entries_.erase(entries_.begin(), entries_.begin() + 100000);
    // The echo above still needs the text, so it is moved only here.
    entries_.push_back({level, std::move(text), frame});
}

bool LogRecord::Contains(const std::string& text) const {
    for (auto& e : entries_)
        if (e.text == text) return true;
    return false;
}

// Counts whole, case-sensitive matches among the entries still held; "Map" does not match "Map
// loaded".
size_t LogRecord::Count(const std::string& text) const {
    size_t n = 0;
    for (auto& e : entries_)
        if (e.text == text) ++n;
    return n;
}

}  // namespace platform
