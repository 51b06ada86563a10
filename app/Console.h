#pragma once
// The debug console: one command a line, `#` starts a comment. The same commands come from
// `--script FILE` and from the console overlay of the window; `help` lists them. The built-in
// rows live in Console.cpp; game code adds rows to `Engine::commands()`.
#include "platform/core/Commands.h"
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace platform {
class Engine;
class GameObject;
}

namespace app {

class Console {
public:
    enum class Status { Ok, Failed, Quit };

    // `runFrame` advances the game by one frame (headless: a fixed tick; windowed: a
    // rendered frame).
    Console(platform::Engine& engine, std::function<void()> runFrame, double dt);

    // Runs one line. Failed: an expectation did not hold, the command named nothing or it
    // threw; the reason is written to `out`.
    Status Execute(const std::string& line, std::ostream& out);
    // Runs a whole script; stops at the first failure or at a quit. A script that cannot be
    // read fails.
    Status RunScript(const std::string& file, std::ostream& out);
    // The lines of a script file; false, with the reason, when it is a folder or cannot be read.
    static bool ReadScript(const std::string& file, std::vector<std::string>& lines, std::string& why);

    // A row of this console only; it comes before the engine's rows of the same name.
    void AddCommand(platform::Command c) { own_.Add(std::move(c)); }
    // This console's rows, then the game's.
    std::vector<const platform::Command*> Commands() const;
    void PrintHelp(std::ostream& out) const;

    // Object by PATH, `#Tag` or `@Class`; null (and a reason) when it names nothing or more
    // than one.
    platform::GameObject* Resolve(const std::string& path, std::string& why) const;

private:
    const platform::Command* Find(const std::string& name) const;
    void AddBuiltIns();
    void Frames(long n, platform::CommandLine& line);
    platform::Engine& engine_;
    std::function<void()> runFrame_;
    double dt_;
    platform::CommandTable own_;
};

}  // namespace app
