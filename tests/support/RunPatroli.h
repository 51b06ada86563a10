#pragma once
#include <string>

namespace testsupport {

struct RunResult {
    bool started = false;  // the shell could be started
    bool exited = false;   // the game ended by exiting, not by a signal
    int code = -1;         // its exit code; -1 unless it exited
    std::string out;       // standard output and error together
};

// Runs the game's executable with the given command-line arguments and waits for it.
RunResult RunPatroli(const std::string& args);

}  // namespace testsupport
