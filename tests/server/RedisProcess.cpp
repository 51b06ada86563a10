/*
 * Starts a real redis-server as a child process and builds a cluster of server nodes that register
 * with it. A launch forks, then polls with PING until an answer comes, the child exits or ten
 * seconds pass; a failed attempt is cleaned up with Kill before the next one. The process id is
 * the shared state: it is -1 whenever no child is held, and signals are sent only while it is
 * positive. The cluster starts its nodes one after another and reads their output to learn that
 * each has registered.
 */
#include "tests/server/RedisProcess.h"
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// A TCP port free on loopback now (redis-server has no "any free port" of its own).
int FreeTcpPort() {
    // The bind below uses port 0, so the kernel picks the port and getsockname reads it back.
    // Closing the socket frees it again, so another process can take it before redis-server does.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, (sockaddr*)&a, sizeof a) == 0 && getsockname(s, (sockaddr*)&a, &len) == 0) port = ntohs(a.sin_port);
    close(s);
    return port;
}

}  // namespace

RedisProcess::RedisProcess() {
    // Each attempt picks a new port, which covers losing the last one to another process.
    for (int attempt = 0; attempt < 5 && !ok(); ++attempt) {
        port_ = FreeTcpPort();
        if (!Launch()) Kill();
    }
}

RedisProcess::~RedisProcess() { Kill(); }

bool RedisProcess::Launch() {
    if (port_ <= 0) return false;
    std::string port = std::to_string(port_);
    std::string log = dir_.str() + "/redis.log";
    pid_ = fork();
    if (pid_ == 0) {
        execlp("redis-server", "redis-server", "--port", port.c_str(), "--bind", "127.0.0.1", "--save", "", "--appendonly", "no",
               "--dir", dir_.str().c_str(), "--logfile", log.c_str(), "--daemonize", "no", (char*)nullptr);
        _exit(127);
    }
    if (pid_ < 0) return false;
    // On a timeout pid_ stays set, so the caller must call Kill to end and reap the child.
    auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
        if (Ping()) return true;
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {  // could not start (the port was taken meanwhile)
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool RedisProcess::Ping() const {
    if (port_ <= 0) return false;
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool pong = false;
    if (connect(s, (sockaddr*)&a, sizeof a) == 0 && write(s, "PING\r\n", 6) == 6) {
        pollfd p{s, POLLIN, 0};
        // At most 15 of the 16 zeroed bytes are filled, so the text stays terminated.
        char buf[16] = {};
        if (poll(&p, 1, 1000) == 1 && read(s, buf, sizeof buf - 1) > 0) pong = std::strncmp(buf, "+PONG", 5) == 0;
    }
    close(s);
    return pong;
}

void RedisProcess::Kill() {
    if (pid_ > 0) {
        kill(pid_, SIGCONT);
        kill(pid_, SIGKILL);
        // Reaping here means the old process is gone before Restart launches on the same port.
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

void RedisProcess::Pause() {
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

void RedisProcess::Resume() {
    if (pid_ > 0) kill(pid_, SIGCONT);
}

bool RedisProcess::Restart() {
    Kill();
    // The limit is checked between attempts only, and one Launch can itself take ten seconds.
    auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until) {
        if (Launch()) return true;
        Kill();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

Cluster::Cluster(int nodes, const std::string& extraArgs) {
    if (!redis_.ok()) return;
    for (int i = 0; i < nodes; ++i) AddNode(extraArgs);
    ok_ = nodes_.size() == (size_t)nodes;
    // A node that started but did not register in time makes the whole cluster not ok.
    for (auto& n : nodes_) ok_ = ok_ && n->ok() && n->Logged("registered with redis");
}

std::string Cluster::NodeArgs() const { return "--redis " + redis_.address() + " --public-address 127.0.0.1"; }

bool Cluster::WaitRegistered(ServerProcess& p) {
    auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until && p.alive()) {
        if (p.Logged("registered with redis")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

ServerProcess& Cluster::AddNode(const std::string& extraArgs) {
    // The nodes are held by pointer, so references returned earlier stay valid when the vector
    // grows.
    nodes_.push_back(std::make_unique<ServerProcess>(NodeArgs() + " " + extraArgs));
    ServerProcess& p = *nodes_.back();
    if (p.ok()) WaitRegistered(p);
    return p;
}

std::string Cluster::Output() {
    std::string all;
    for (size_t i = 0; i < nodes_.size(); ++i) all += "---- node " + std::to_string(i) + "\n" + nodes_[i]->output();
    return all;
}

}  // namespace testsupport
