// Load generator for the room server, against a bare ENet echo server carrying the same packets.
//
// N simulated clients in rooms of 2 (one ENet host with N peers, so one socket), each
// streaming a car pose at 20/s and a remote call every 3 s. The server (the real server::Server
// of patroli-server) and the baseline (an ENet host that forwards every packet to the other
// client of the pair, reading nothing) each run in a child process of their own, so their CPU
// is read from /proc alone. Reported per N: server CPU per client, p99 relay latency, and the
// ratios to the echo server. Then the memory of idle connected clients.
//
//   build/bench/server_load [--clients 200,1000,2000] [--seconds 8] [--idle 4000]
//
// One ENet host serves at most 4095 peers, so the idle figure is taken at 4000.
#include "platform/net/Wire.h"
#include "server/Server.h"
#include <enet/enet.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform;
namespace wire = platform::wire;

namespace {

using Clock = std::chrono::steady_clock;
double Now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// CPU seconds (user + system) of a process.
double CpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    auto close = s.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(s.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / sysconf(_SC_CLK_TCK);
}

long RssKiB(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The real server in a child process, on `port`, until killed.
pid_t StartServer(int port) {
    pid_t pid = fork();
    if (pid == 0) {
        server::ServerConfig cfg;
        cfg.bind = "127.0.0.1";
        cfg.port = port;
        cfg.maxClients = 4095;
        cfg.peerTimeoutMs = 30000;
        cfg.log = [](const std::string&) {};
        server::Server s(cfg);
        if (!s.Start()) _exit(1);
        for (;;) s.Service(1);
    }
    return pid;
}

// The baseline: every packet goes on to the other client of its pair (peers 0-1, 2-3, ...,
// in the order they connected), on the same channel with the same flags; nothing is read.
pid_t StartEcho(int port) {
    pid_t pid = fork();
    if (pid == 0) {
        enet_initialize();
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = (enet_uint16)port;
        ENetHost* h = enet_host_create(&a, 4095, 2, 0, 0);
        if (!h) _exit(1);
        h->maximumPacketSize = wire::kMaxMessageBytes;
        std::vector<ENetPeer*> order;
        ENetEvent ev;
        for (;;) {
            if (enet_host_service(h, &ev, 1) <= 0) continue;
            do {
                if (ev.type == ENET_EVENT_TYPE_CONNECT) {
                    ev.peer->data = (void*)(uintptr_t)order.size();
                    order.push_back(ev.peer);
                } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                    size_t i = (size_t)(uintptr_t)ev.peer->data;
                    size_t other = i ^ 1;
                    if (other < order.size())
                        enet_peer_send(order[other], ev.channelID,
                                       enet_packet_create(ev.packet->data, ev.packet->dataLength, ev.packet->flags & ENET_PACKET_FLAG_RELIABLE));
                    enet_packet_destroy(ev.packet);
                }
            } while (enet_host_check_events(h, &ev) > 0);
        }
    }
    return pid;
}

struct Sim {
    ENetPeer* peer = nullptr;
    bool connected = false, welcomed = false, joinSent = false, inRoom = false;
    int actor = 0;
    double nextStream = 0, nextRpc = 0;
};

struct Result {
    double cpuPerClientMs = 0;  // server CPU ms per client per second
    double coreShare = 0;       // server CPU seconds per second
    double p50 = 0, p99 = 0;    // ms
    long samples = 0;
    bool ok = false;
};

int32_t MicrosSince(double t0) { return (int32_t)((Now() - t0) * 1e6); }

// Runs `n` clients against the process on `port`. `echo`: the baseline (no Hello, no rooms:
// each client streams as actor 1 or 2 by its place in the pair).
Result RunLoad(pid_t target, int port, int n, double seconds, bool echo) {
    Result res;
    ENetHost* h = enet_host_create(nullptr, (size_t)n, 2, 0, 0);
    if (!h) return res;
    h->maximumPacketSize = wire::kMaxMessageBytes;
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = (enet_uint16)port;
    std::vector<Sim> sims(n);
    double t0 = Now();
    // The second of a pair joins the first's room once the room is there and it is greeted.
    auto joinPartner = [&](size_t creator) {
        if (creator + 1 >= sims.size()) return;
        Sim& p = sims[creator + 1];
        if (!sims[creator].inRoom || !p.welcomed || p.joinSent) return;
        p.joinSent = true;
        std::string b = wire::Encode(wire::JoinRoom{"r" + std::to_string(creator / 2), {}});
        enet_peer_send(p.peer, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
    };
    auto service = [&](int timeoutMs, std::vector<double>* lat, double measureFrom) {
        ENetEvent ev;
        int r = enet_host_service(h, &ev, (enet_uint32)timeoutMs);
        while (r > 0) {
            size_t i = (size_t)(uintptr_t)ev.peer->data;
            if (ev.type == ENET_EVENT_TYPE_CONNECT) {
                sims[i].connected = true;
                if (!echo) {
                    wire::Hello hello;
                    hello.appId = "bench";
                    hello.gameVersion = "1";
                    hello.userId = "u" + std::to_string(i);
                    hello.nickName = hello.userId;
                    std::string b = wire::Encode(hello);
                    enet_peer_send(ev.peer, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
                } else {
                    sims[i].inRoom = true;
                    sims[i].actor = (int)(i % 2) + 1;
                }
            } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                wire::Packet pk;
                if (pk.Parse(ev.packet->data, ev.packet->dataLength)) {
                    Sim& s = sims[i];
                    switch (pk.type()) {
                        case wire::Msg::Welcome: {
                            s.welcomed = true;
                            if (i % 2 == 0) {
                                wire::CreateRoom create;
                                create.name = "r" + std::to_string(i / 2);
                                create.options.maxPlayers = 2;
                                std::string b = wire::Encode(create);
                                enet_peer_send(ev.peer, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
                            } else {
                                joinPartner(i - 1);
                            }
                            break;
                        }
                        case wire::Msg::RoomJoined: {
                            wire::RoomJoined j;
                            if (pk.Decode(j)) s.actor = j.localActorNumber;
                            break;
                        }
                        case wire::Msg::RoomJoinedEnd:
                            s.inRoom = true;
                            if (i % 2 == 0) joinPartner(i);
                            break;
                        case wire::Msg::StreamsEvent:
                        case wire::Msg::Streams: {
                            std::vector<wire::StreamEntry> entries;
                            if (pk.type() == wire::Msg::Streams) {
                                wire::Streams m;
                                if (pk.Decode(m)) entries = std::move(m.entries);
                            } else {
                                wire::StreamsEvent m;
                                if (pk.Decode(m)) entries = std::move(m.entries);
                            }
                            if (lat && Now() >= measureFrom)
                                for (auto& e : entries)
                                    if (e.values.size() == 3)
                                        if (auto* sent = std::get_if<int32_t>(&e.values[2]))
                                            lat->push_back((MicrosSince(t0) - *sent) / 1000.0);
                            break;
                        }
                        default: break;
                    }
                }
                enet_packet_destroy(ev.packet);
            }
            r = enet_host_check_events(h, &ev);
        }
    };
    for (int i = 0; i < n; ++i) {
        sims[i].peer = enet_host_connect(h, &a, 2, 0);
        if (!sims[i].peer) break;
        sims[i].peer->data = (void*)(uintptr_t)i;
        enet_peer_timeout(sims[i].peer, 0, 20000, 40000);
        // A steady stream of connections, not one burst.
        if (i % 50 == 49) service(1, nullptr, 0);
    }
    // Connected and seated.
    double until = Now() + 30;
    while (Now() < until) {
        service(2, nullptr, 0);
        int ready = 0;
        for (auto& s : sims) ready += s.inRoom;
        if (ready == n) break;
    }
    int ready = 0;
    for (auto& s : sims) ready += s.inRoom;
    if (ready != n) {
        std::fprintf(stderr, "  only %d of %d clients got seated\n", ready, n);
        enet_host_destroy(h);
        return res;
    }
    // Spread the clients' ticks over the interval, as real clients are.
    for (int i = 0; i < n; ++i) {
        sims[i].nextStream = Now() + (i % 50) * 0.001;
        sims[i].nextRpc = Now() + (i % 300) * 0.01;
    }
    std::vector<double> lat;
    double warm = Now() + 1.0;
    double end = warm + seconds;
    double cpu0 = -1, tCpu0 = 0;
    while (Now() < end) {
        double now = Now();
        if (cpu0 < 0 && now >= warm) {
            cpu0 = CpuSeconds(target);
            tCpu0 = now;
        }
        for (size_t i = 0; i < sims.size(); ++i) {
            Sim& s = sims[i];
            if (now >= s.nextStream) {
                s.nextStream += 0.05;
                wire::Streams st;
                st.entries.push_back({s.actor * 1000 + 1, {Vec3(1.5f, 0.5f, (float)i), Quat(1, 0, 0, 0), (int32_t)MicrosSince(t0)}});
                std::string b = wire::Encode(st);
                enet_peer_send(s.peer, 1, enet_packet_create(b.data(), b.size(), 0));
            }
            if (now >= s.nextRpc) {
                s.nextRpc += 3.0;
                std::string b = wire::Encode(wire::Rpc{s.actor * 1000 + 1, "RPC_SirineAktif", 0, {}});
                enet_peer_send(s.peer, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
            }
        }
        service(1, &lat, warm);
    }
    double cpu = CpuSeconds(target) - cpu0;
    double wall = Now() - tCpu0;
    for (auto& s : sims) enet_peer_disconnect_now(s.peer, 0);
    enet_host_flush(h);
    enet_host_destroy(h);
    std::sort(lat.begin(), lat.end());
    res.samples = (long)lat.size();
    if (!lat.empty()) {
        res.p50 = lat[lat.size() / 2];
        res.p99 = lat[std::min(lat.size() - 1, (size_t)(lat.size() * 0.99))];
    }
    res.coreShare = cpu / wall;
    res.cpuPerClientMs = res.coreShare * 1000.0 / n;
    res.ok = true;
    return res;
}

// Memory of `n` idle clients connected (and greeted) to the server.
bool IdleMemory(int port, pid_t pid, int n, double& perClientBytes, long& before, long& after) {
    before = RssKiB(pid);
    ENetHost* h = enet_host_create(nullptr, (size_t)n, 2, 0, 0);
    if (!h) return false;
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = (enet_uint16)port;
    std::vector<ENetPeer*> peers;
    int welcomed = 0;
    auto service = [&](int ms) {
        ENetEvent ev;
        int r = enet_host_service(h, &ev, (enet_uint32)ms);
        while (r > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) {
                wire::Hello hello;
                hello.appId = "bench";
                hello.gameVersion = "1";
                hello.userId = "idle" + std::to_string((uintptr_t)ev.peer->data);
                std::string b = wire::Encode(hello);
                enet_peer_send(ev.peer, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
            } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                ++welcomed;
                enet_packet_destroy(ev.packet);
            }
            r = enet_host_check_events(h, &ev);
        }
    };
    for (int i = 0; i < n; ++i) {
        ENetPeer* p = enet_host_connect(h, &a, 2, 0);
        if (!p) break;
        p->data = (void*)(uintptr_t)i;
        peers.push_back(p);
        if (i % 20 == 19) service(2);
    }
    double until = Now() + 30;
    while (welcomed < n && Now() < until) service(5);
    // Idle for a moment: acknowledgements settle, buffers shrink to what idle peers keep.
    double idle = Now() + 2;
    while (Now() < idle) service(10);
    after = RssKiB(pid);
    perClientBytes = (after - before) * 1024.0 / std::max(1, welcomed);
    for (auto* p : peers) enet_peer_disconnect_now(p, 0);
    enet_host_flush(h);
    enet_host_destroy(h);
    return welcomed == n;
}

std::vector<int> ParseList(const char* s) {
    std::vector<int> out;
    std::stringstream in(s);
    for (std::string x; std::getline(in, x, ',');) out.push_back(std::atoi(x.c_str()));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts = {200, 1000, 2000};
    double seconds = 8;
    int idle = 4000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--clients")) counts = ParseList(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--idle")) idle = std::atoi(argv[i + 1]);
    }
    seconds = std::clamp(seconds, 1.0, 60.0);
    idle = std::clamp(idle, 0, 4095);
    enet_initialize();
    std::signal(SIGPIPE, SIG_IGN);
    int basePort = 20000 + (int)(getpid() % 20000);

    std::printf("%-8s %14s %12s %10s %10s | %14s %10s | %9s %9s\n", "clients", "server ms/cl/s", "server core", "p50 ms",
                "p99 ms", "echo ms/cl/s", "echo p99", "cpu ratio", "p99 ratio");
    int k = 0;
    for (int n : counts) {
        if (n < 2 || n > 4094) continue;
        n -= n % 2;
        int sp = basePort + 2 * k, ep = basePort + 2 * k + 1;
        ++k;
        pid_t srv = StartServer(sp);
        pid_t echo = StartEcho(ep);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Result s = RunLoad(srv, sp, n, seconds, false);
        Result e = RunLoad(echo, ep, n, seconds, true);
        kill(srv, SIGKILL);
        kill(echo, SIGKILL);
        waitpid(srv, nullptr, 0);
        waitpid(echo, nullptr, 0);
        if (!s.ok || !e.ok) {
            std::printf("%-8d run failed\n", n);
            continue;
        }
        std::printf("%-8d %14.4f %12.3f %10.2f %10.2f | %14.4f %10.2f | %9.2f %9.2f\n", n, s.cpuPerClientMs, s.coreShare, s.p50,
                    s.p99, e.cpuPerClientMs, e.p99, e.coreShare > 0 ? s.coreShare / e.coreShare : 0,
                    e.p99 > 0 ? s.p99 / e.p99 : 0);
        std::fflush(stdout);
    }
    if (idle > 0) {
        int port = basePort + 2 * k + 7;
        pid_t srv = StartServer(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        double per = 0;
        long before = 0, after = 0;
        bool ok = IdleMemory(port, srv, idle, per, before, after);
        kill(srv, SIGKILL);
        waitpid(srv, nullptr, 0);
        std::printf("idle: %d clients%s, server RSS %ld KiB -> %ld KiB, %.0f bytes per idle client\n", idle,
                    ok ? "" : " (not all greeted: the figure is per greeted client)", before, after, per);
        // ENet allocates its peer table whole when the host starts (in the "before" figure).
        std::printf("idle: plus ENet's peer table, %zu bytes a peer, 4095 peers allocated at start (%.0f KiB)\n",
                    sizeof(ENetPeer), 4095.0 * sizeof(ENetPeer) / 1024);
    }
    return 0;
}
