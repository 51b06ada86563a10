#include "tests/support/XServer.h"
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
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
    for (int d = 91; d <= 99; ++d) {
        std::string lock = "/tmp/.X" + std::to_string(d) + "-lock";
        std::string sock = "/tmp/.X11-unix/X" + std::to_string(d);
        if (std::filesystem::exists(lock) || std::filesystem::exists(sock)) continue;
        std::string disp = ":" + std::to_string(d);
        const char* argv[] = {bin, disp.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int rc = posix_spawn(&pid, bin, &fa, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) continue;
        // Ready once its socket exists; gone early means the display was taken after all.
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = 0;
                break;
            }
            if (std::filesystem::exists(sock)) {
                s.pid = pid;
                setenv("DISPLAY", disp.c_str(), 1);
                setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
                setenv("SDL_AUDIODRIVER", "dummy", 0);
                return true;
            }
        }
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    s.why = "no free display for Xvfb";
    return false;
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
