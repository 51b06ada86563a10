#pragma once
// The window runtime's frame: SDL events into the input, one engine tick, one rendered frame.
#include "app/App.h"

namespace platform {
class Engine;
}

namespace app {

// Runs one windowed frame of `dt` seconds; the console's frame runner in windowed mode.
void WindowFrame(platform::Engine& engine, double dt);

}  // namespace app
