/*
 * Starts one Xvfb process on first demand, learns its display number through a pipe and sets the
 * environment so that windows open there. EnsureXServer keeps the outcome in g_server, so later
 * calls return the first result, failure included, without another try. The destructor of that
 * global stops the server when the program ends.
 */
#include "tests/support/XServer.h"
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace rendertest {

namespace {

struct Server {
    pid_t pid = 0;
    bool tried = false, ok = false;
    std::string why;
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int st = 0;
            waitpid(pid, &st, 0);
        }
    }
};
Server g_server;

bool Start(Server& s) {
    const char* bin = "/usr/bin/Xvfb";
    if (!std::filesystem::exists(bin)) {
        s.why = "Xvfb is not installed";
        return false;
    }
    // Xvfb picks a free display itself and writes its number to the pipe once it is ready,
    // so test programs running side by side never race for one.
    int fds[2];
    if (pipe(fds) != 0) {
        s.why = "no pipe for Xvfb";
        return false;
    }
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {bin, "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The server's own messages are dropped so they don't mix with the test output.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, bin, &fa, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must give up its copy of the write end, or read would not see end of file if Xvfb
    // died early.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        s.why = "Xvfb would not start";
        return false;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        // Waits in slices of 200 ms so that the 20 second deadline is checked even when nothing
        // arrives.
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;  // Xvfb went away
        number.append(buf, (size_t)n);
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    // Accepts digits only: "99\n" is trimmed to "99" and becomes DISPLAY ":99". Otherwise the
    // child is stopped and reaped right here.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        s.why = "Xvfb did not report a display";
        return false;
    }
    // Stored only on success, so the destructor doesn't signal a process that was already reaped
    // above.
    s.pid = pid;
    std::string disp = ":" + number;
    setenv("DISPLAY", disp.c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // The last argument 0 keeps a driver the caller has already set; the two settings above
    // overwrite.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}

}  // namespace

bool EnsureXServer(std::string* why) {
    if (!g_server.tried) {
        g_server.tried = true;
        g_server.ok = Start(g_server);
    }
    if (why) *why = g_server.why;
    return g_server.ok;
}

}  // namespace rendertest
