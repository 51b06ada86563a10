#pragma once
#include <string>
#include <sys/types.h>

namespace testsupport {

// A patroli-server child process on an ephemeral loopback port, its output collected.
// `extraArgs` are more of its arguments, split at spaces (a cluster node's: see RedisProcess.h).
class ServerProcess {
public:
    explicit ServerProcess(const std::string& extraArgs = "");
    ~ServerProcess();
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Everything it printed so far.
    const std::string& output();
    bool Logged(const std::string& part) { return output().find(part) != std::string::npos; }
    // SIGTERM, then waits; the exit code, or -1 when it did not exit by itself in time.
    int Stop();
    // SIGKILL, as a crash would; waits until it is gone.
    void Kill();
    bool alive();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    int port_ = 0;
    std::string out_;
};

}  // namespace testsupport
