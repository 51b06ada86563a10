/*
 * Translates between key codes and their text names by trying letters and digits first, then the
 * shared name table, then plain numbers.
 */
#include "platform/input/KeyCode.h"
#include "platform/core/Format.h"
#include <cctype>
#include <utility>

namespace platform {

namespace {
// Order matters where two names share a code: KeyCodeName returns the first, so Return wins over
// Enter and Escape over Back.
const std::pair<const char*, KeyCode> kNamed[] = {
    {"Backspace", KeyCode::Backspace}, {"Tab", KeyCode::Tab}, {"Return", KeyCode::Return},
    {"Enter", KeyCode::Return}, {"Escape", KeyCode::Escape}, {"Back", KeyCode::Escape},
    {"Space", KeyCode::Space}, {"BackQuote", KeyCode::BackQuote}, {"UpArrow", KeyCode::UpArrow},
    {"DownArrow", KeyCode::DownArrow}, {"RightArrow", KeyCode::RightArrow}, {"LeftArrow", KeyCode::LeftArrow},
    {"RightShift", KeyCode::RightShift}, {"LeftShift", KeyCode::LeftShift},
    {"RightControl", KeyCode::RightControl}, {"LeftControl", KeyCode::LeftControl}, {"Mouse0", KeyCode::Mouse0},
};
}

// Single letters match in either case, but table names must match exactly. One digit means the
// digit key, so "5" gives 53, while "13" falls through to the number 13, Return.
KeyCode KeyCodeFromName(const std::string& name) {
    if (name.size() == 1) {
        char c = (char)std::tolower((unsigned char)name[0]);
        if (c >= 'a' && c <= 'z') return static_cast<KeyCode>(c);
        if (c >= '0' && c <= '9') return static_cast<KeyCode>(c);
    }
    for (auto& [n, k] : kNamed)
        if (name == n) return k;
    int v;
    if (ParseInt(name, v) && v > 0) return static_cast<KeyCode>(v);
    return KeyCode::None;
}

std::string KeyCodeName(KeyCode k) {
    int v = static_cast<int>(k);
    if (v >= 'a' && v <= 'z') return std::string(1, (char)std::toupper(v));
    if (v >= '0' && v <= '9') return std::string(1, (char)v);
    for (auto& [n, kk] : kNamed)
        if (kk == k) return n;
    return std::to_string(v);
}

}  // namespace platform
