#pragma once
// A real redis-server for cluster tests, and a cluster of patroli-server nodes sharing it.
#include "tests/server/ServerProcess.h"
#include "tests/support/TempDir.h"
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// redis-server on a free loopback port, without persistence, in a folder of its own; killed
// with the object. ok() once it answered PING.
class RedisProcess {
public:
    RedisProcess();
    ~RedisProcess();
    RedisProcess(const RedisProcess&) = delete;
    RedisProcess& operator=(const RedisProcess&) = delete;
    bool ok() const { return pid_ > 0 && port_ > 0; }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // True when it answers PING now.
    bool Ping() const;
    // SIGKILL (the registry goes away with everything in it).
    void Kill();
    // SIGSTOP and SIGCONT: a Redis that stops answering with its connections open, and comes to.
    void Pause();
    void Resume();
    // A fresh, empty redis-server on the same port (after Kill); true once it answers PING.
    bool Restart();

private:
    bool Launch();
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// `nodes` patroli-server nodes on one RedisProcess, each on its own ephemeral loopback port
// with --redis and --public-address, and registration times short enough for tests (entries
// live 1.5 s unless `extraArgs` says otherwise with --redis-ttl). ok() once every node has
// registered.
class Cluster {
public:
    explicit Cluster(int nodes, const std::string& extraArgs = "--timeout 1500 --redis-ttl 1500");
    bool ok() const { return ok_; }
    RedisProcess& redis() { return redis_; }
    ServerProcess& node(size_t i) { return *nodes_.at(i); }
    size_t size() const { return nodes_.size(); }
    // A node started on the same Redis later (and registered), kept with the others.
    ServerProcess& AddNode(const std::string& extraArgs = "--timeout 1500 --redis-ttl 1500");
    // The arguments that make a node of this cluster (for a ServerProcess of the test's own).
    std::string NodeArgs() const;
    // Everything every node printed, for a failure message.
    std::string Output();

private:
    bool WaitRegistered(ServerProcess& p);
    RedisProcess redis_;
    std::vector<std::unique_ptr<ServerProcess>> nodes_;
    bool ok_ = false;
};

}  // namespace testsupport
