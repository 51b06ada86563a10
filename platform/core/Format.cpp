/*
 * Converts numbers to text and back and cuts a line into words, with no effect from the locale, as
 * std::to_chars and std::from_chars ignore it. The parsers accept a string only when all of it is
 * a number.
 */
#include "platform/core/Format.h"
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace platform {

std::string FormatNumber(double v) {
    if (std::isnan(v)) return "NaN";
    // Catches negative zero too, which to_chars would print as "-0".
    if (v == 0) return "0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Kept apart from the double form: 0.1f gives "0.1" here, but widened to double it would give
// "0.10000000149011612".
std::string FormatNumber(float v) {
    if (std::isnan(v)) return "NaN";
    if (v == 0) return "0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string FormatNumber(int v) { return std::to_string(v); }

std::vector<std::string> SplitWords(std::string_view line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) ++i;
        if (i >= line.size()) break;
        std::string word;
        if (line[i] == '"') {
            ++i;
            while (i < line.size() && line[i] != '"') {
                // A backslash keeps the next character as it is, so \" doesn't end the word.
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                word += line[i++];
            }
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n') word += line[i++];
        }
        // An empty pair of quotes still yields a word, an empty one.
        out.push_back(word);
    }
    return out;
}

std::string Trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\n')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
    return std::string(s.substr(a, b - a));
}

bool ParseInt(std::string_view s, int& out) {
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // "12x" stops at the x and fails, so out counts only when this returns true.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ParseFloat(std::string_view s, double& out) {
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace platform
