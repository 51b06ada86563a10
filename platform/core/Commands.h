#pragma once
// The debug console's commands as a table of rows (name, usage, handler). The console in app/
// brings the built-in rows; game code adds its own to `Engine::commands()`, so a new command
// is one `Add` call next to the code it drives.
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

class Engine;
class GameObject;

// What a command throws when it cannot do what the line asks; the console prints the reason
// and the script fails as it does on a failed `expect`. Anything else a handler throws is
// caught the same way.
struct CommandFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One console line being run: its words and what a handler needs to act on them.
class CommandLine {
public:
    CommandLine(Engine& engine, std::vector<std::string> words, std::ostream& out)
        : engine(engine), args(std::move(words)), out(out) {}

    Engine& engine;
    const std::vector<std::string> args;  // args[0] is the command's own name
    std::ostream& out;

    // At least `n` words, the command's name included.
    bool Has(size_t n) const { return args.size() >= n; }
    // Words `from` onwards joined by single spaces (scene names and log lines hold spaces).
    std::string Rest(size_t from) const;
    // The object that args[i] names (a path, `#Tag` or `@Class`); fails the line otherwise.
    GameObject& Object(size_t i) const;
    [[noreturn]] void Fail(const std::string& why) const { throw CommandFailed(why); }

    // Ends the script after this line (the line itself succeeds).
    void Quit() { quit = true; }
    bool quit = false;
};

struct Command {
    std::string name;
    std::string usage;  // what `help` prints, e.g. "paths on|off   the waypoint overlay"
    std::function<void(CommandLine&)> run;
};

class CommandTable {
public:
    // A row of the same name is replaced.
    void Add(Command c);
    void Add(std::string name, std::string usage, std::function<void(CommandLine&)> run) {
        Add(Command{std::move(name), std::move(usage), std::move(run)});
    }
    const Command* Find(const std::string& name) const;
    const std::vector<Command>& rows() const { return rows_; }

private:
    std::vector<Command> rows_;
};

// The object that `path` names: an object path ("Canvas/PanelMode/ButtonFree"), `#Tag` (the one
// active object with that tag), `@Class` (the one object carrying that behaviour, active
// ones first) or `@Class.field` (the object that reference field of that behaviour points
// at). Null, with the reason in `why`, when it names none or more than one.
GameObject* ResolveObject(const Engine& engine, const std::string& path, std::string& why);

}  // namespace platform
