#pragma once
// Where the game's online services are: `--server HOST:PORT`, else the stored network
// settings (network.json in the data folder), else the packed ones (assets/network.json).
// With no server named anywhere the game hosts the room and chat services itself on
// 127.0.0.1 (the embedded default), pumped on the main thread with the frame; a second game
// on the same machine finds the port taken and connects to the first one's services.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class Engine;
}

namespace app {

class Console;

struct OnlineSettings {
    std::string server;              // HOST:PORT; empty: the embedded default
    int embeddedPort = 5055;
    std::string appIdRealtime = "patroli";
    std::string appIdChat = "patroli-chat";  // empty: no chat
    std::string fixedRegion;
    std::string source = "built-in defaults";  // where `server` came from, for the log
};

// Packed settings, then stored ones over them, then --server over both. False (why in
// `error`) for a file that is there but unreadable, or a bad address.
bool LoadOnlineSettings(const platform::Engine& engine, const std::string& serverArg, OnlineSettings& out, std::string& error);

// Sets the networking service's settings and its ENet transport, and hosts the embedded
// services when no server is named. False (why in `error`) only for bad settings.
bool SetUpOnline(platform::Engine& engine, const std::string& serverArg, std::string& error);

// Console rows for online play from scripts (`net ...`); `frame` runs one frame.
void AddOnlineCommands(Console& console, platform::Engine& engine, std::function<void()> frame);

// Headless frames keep their fixed frame time; while the game is connected online they are
// also paced to real time, so timers and timeouts see the network as a player does.
class RealTimePacer {
public:
    explicit RealTimePacer(double dt) : dt_(dt) {}
    void AfterFrame(bool online);

private:
    double dt_;
    std::chrono::steady_clock::time_point next_{};
    bool pacing_ = false;
};

// True while the networking service is connected through its online transport.
bool IsOnline(platform::Engine& engine);

}  // namespace app
