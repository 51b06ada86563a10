#pragma once
#include <cstdint>
#include <string>

namespace platform {
class Engine;
}

namespace app {

struct AppOptions {
    bool headless = false;
    std::string script;      // console script to play
    std::string dataDir;     // persistent data folder
    uint64_t seed = 0;
    double dt = 1.0 / 60;    // fixed frame time in headless runs
    int width = 1280, height = 720;
    bool fullscreen = false;
    std::string screenshot;  // PNG written after the script
    std::string server;      // HOST:PORT of a patroli-server; empty: the network settings
};

class Console;

// Opens the window and runs the game until it quits; the console runs the script (if any)
// between rendered frames and is shown on the backquote key. Returns the exit code.
int RunWindowed(platform::Engine& engine, const AppOptions& opt, Console& console);

// Registers every scene and template of the game with the engine.
void RegisterGame(platform::Engine& engine);

}  // namespace app
