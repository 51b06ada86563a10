/*
 * Runs the game's executable through the shell, gathers its output and turns the wait status into
 * a RunResult.
 */
#include "tests/support/RunPatroli.h"
#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace testsupport {

RunResult RunPatroli(const std::string& args) {
    RunResult r;
    std::string cmd = std::string(PATROLI_BIN) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    r.started = true;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // Comes after reading to end of file, so the child can't block on a full pipe.
    int status = pclose(p);
    r.exited = WIFEXITED(status);
    r.code = r.exited ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace testsupport
