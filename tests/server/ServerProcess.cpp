/*
 * Runs the server binary as a child and talks to it through signals and one pipe that carries both
 * its output streams. The constructor returns once the child has printed its port, has exited, or
 * ten seconds have passed; only the first leaves a positive port. Output is gathered only when it
 * is asked for.
 */
#include "tests/server/ServerProcess.h"
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

ServerProcess::ServerProcess(const std::string& extraArgs) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> args = {PATROLI_SERVER_BIN, "--port", "0", "--bind", "127.0.0.1"};
    std::istringstream extra(extraArgs);
    for (std::string a; extra >> a;) args.push_back(a);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    fd_ = fds[0];
    // Without O_NONBLOCK, output() would hang as soon as the pipe ran empty while the child lives.
    fcntl(fd_, F_SETFL, O_NONBLOCK);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        auto pos = output().find("listening on ");
        if (pos != std::string::npos) {
            auto eol = out_.find('\n', pos);
            if (eol != std::string::npos) {
                auto colon = out_.rfind(':', eol);
                port_ = std::atoi(out_.substr(colon + 1, eol - colon - 1).c_str());
                return;
            }
        }
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {  // refused its arguments, or failed to start
            pid_ = -1;
            output();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The pipe stays open, so what the child printed before it died can still be read.
void ServerProcess::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
}

const std::string& ServerProcess::output() {
    // The loop ends on an empty pipe (-1) as well as on end of file (0).
    char buf[4096];
    ssize_t n;
    while (fd_ >= 0 && (n = read(fd_, buf, sizeof buf)) > 0) out_.append(buf, (size_t)n);
    return out_;
}

bool ServerProcess::alive() {
    if (pid_ <= 0) return false;
    int status;
    return waitpid(pid_, &status, WNOHANG) == 0;
}

int ServerProcess::Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            output();
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On a timeout pid_ is kept, so the destructor still kills and reaps the child.
    return -1;
}

}  // namespace testsupport
