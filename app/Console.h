#pragma once
// The debug console: one command a line, `#` starts a comment. The same commands come from
// `--script FILE` and from the console overlay of the window.
//
//   frames N | seconds S                 run frames
//   press Class.Method [ARG]             tap the one active button bound to that handler
//   tap PATH                             tap the button at an object path
//   key NAME | axis NAME VALUE           key down for one frame | axis held until changed
//   type PATH TEXT                       an input field's text changes as if typed
//   pref set KEY int|text VALUE
//   print scene|tree|prefs|log
//   inspect PATH
//   place PATH X Y Z [YAW] | place PATH at PATH2
//   load SCENE                           a debug scene change, between frames
//   paths on|off                         the waypoint overlay of the path groups
//   expect scene NAME | expect active PATH | expect inactive PATH | expect text PATH "TEXT"
//   expect pref KEY VALUE | expect log "LINE" | expect field PATH Class.field VALUE [TOL]
//
// PATH is an object path ("Canvas/PanelMode/ButtonFree"), `#Tag` (the one active object with
// that tag) or `@Class` (the one object carrying that behaviour).
#include <functional>
#include <map>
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
    using Command = std::function<Status(const std::vector<std::string>& args, std::ostream& out)>;

    // `runFrame` advances the game by one frame (headless: a fixed tick; windowed: a
    // rendered frame).
    Console(platform::Engine& engine, std::function<void()> runFrame, double dt);

    // Runs one line. Failed: an expectation did not hold or the command named nothing; the
    // reason is written to `out`.
    Status Execute(const std::string& line, std::ostream& out);
    // Runs a whole script; stops at the first failure or at a quit.
    Status RunScript(const std::string& file, std::ostream& out);

    // Later subsystems add their own commands.
    void AddCommand(const std::string& name, Command c) { extra_[name] = std::move(c); }

    // Object by PATH, `#Tag` or `@Class`; null (and a reason) when it names nothing or more
    // than one.
    platform::GameObject* Resolve(const std::string& path, std::string& why) const;

private:
    Status Frames(long n, std::ostream& out);
    platform::Engine& engine_;
    std::function<void()> runFrame_;
    double dt_;
    std::map<std::string, Command> extra_;
};

}  // namespace app
