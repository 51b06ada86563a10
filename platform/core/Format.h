#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Numbers in their shortest exact decimal form ("1", "0.5", "6693.08").
std::string FormatNumber(double v);
std::string FormatNumber(float v);
std::string FormatNumber(int v);
// Splits on whitespace; a double-quoted part is one word without its quotes.
std::vector<std::string> SplitWords(std::string_view line);
std::string Trim(std::string_view s);
bool ParseInt(std::string_view s, int& out);
bool ParseFloat(std::string_view s, double& out);

}  // namespace platform
