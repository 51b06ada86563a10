#pragma once
// A private X server (Xvfb) for the tests that open a window, started once per program.
#include <string>

namespace rendertest {

// Starts Xvfb on a display it picks itself and points DISPLAY at it, with Mesa's
// software renderer. False (the caller skips) when Xvfb is not installed or will not start.
bool EnsureXServer(std::string* why = nullptr);

}  // namespace rendertest
