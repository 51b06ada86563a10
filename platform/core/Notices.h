#pragma once
#include <deque>
#include <string>

namespace platform {

// What the player must be told that no scene asked for: the settings store reset or kept in
// memory at start, a map that would not load, a start that could not be stored. Each notice is
// taken once by whatever shows it, so it is shown once.
struct Notice {
    std::string kind;    // "PrefsReset", "PrefsInMemory", "MapBroken", "StartFailed"
    std::string detail;  // the file kept aside, the broken map's scene...
};

class Notices {
public:
    void Post(Notice n) { pending_.push_back(std::move(n)); }
    bool empty() const { return pending_.empty(); }
    // The oldest notice not yet shown; empty kind when there is none.
    Notice Take() {
        if (pending_.empty()) return {};
        Notice n = std::move(pending_.front());
        pending_.pop_front();
        return n;
    }
    const std::deque<Notice>& pending() const { return pending_; }

private:
    std::deque<Notice> pending_;
};

}  // namespace platform
