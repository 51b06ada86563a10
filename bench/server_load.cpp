// Load generator for the room server, against a bare ENet echo server carrying the same packets;
// then one node against three nodes of a cluster on one redis-server.
//
// N simulated clients in rooms of 2 (one ENet host with N peers, so one socket), each
// streaming a car pose at 20/s and a remote call every 3 s. The server (the real server::Server
// of patroli-server) and the baseline (an ENet host that forwards every packet to the other
// client of the pair, reading nothing) each run in a child process of their own, so their CPU
// is read from /proc alone. Reported per N: server CPU per client, p99 relay latency, and the
// ratios to the echo server. Then the memory of idle connected clients.
//
// Cluster (skipped with --per-node 0): the same load on one node alone and on each of three
// nodes of a cluster at once (a generator process per node), read as server CPU per client;
// then a join by name from a fresh connection (on the room's node, and on another node, which
// sends the client on) and the time a new room takes to reach a lobby (of the same node, of
// another node), as medians; and the CPU a node spends following another node's rooms while
// they change. Every figure is also given as a ratio to the node alone (or at rest).
//
//   build/bench/server_load [--clients 200,1000,2000] [--seconds 8] [--idle 4000]
//                           [--per-node 600] [--joins 100] [--churn-rooms 1000]
//
// One ENet host serves at most 4095 peers, so the idle figure is taken at 4000.
#include "platform/net/Wire.h"
#include "server/Server.h"
#include "server/redis/RedisRegistry.h"
#include "tests/server/RedisProcess.h"
#include "tests/server/WireClient.h"
#include <enet/enet.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <poll.h>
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

// The real server in a child process, on `port`, until killed. With `redisPort`, a node of
// the cluster on that Redis, which writes a byte to `readyFd` once registered.
pid_t StartServer(int port, int redisPort = 0, int readyFd = -1) {
    pid_t pid = fork();
    if (pid == 0) {
        server::ServerConfig cfg;
        cfg.bind = "127.0.0.1";
        cfg.port = port;
        cfg.maxClients = 4095;
        cfg.peerTimeoutMs = 30000;
        cfg.log = [](const std::string&) {};
        if (redisPort > 0) {
            server::RedisOptions ro;
            ro.port = redisPort;
            cfg.registry = server::MakeRedisRegistry(ro);
            cfg.publicAddress = "127.0.0.1:" + std::to_string(port);
            cfg.log = [readyFd](const std::string& line) {
                if (line.find("registered with redis") != std::string::npos) (void)!write(readyFd, "r", 1);
            };
        }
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
// each client streams as actor 1 or 2 by its place in the pair). `prefix` names the rooms and
// users (distinct per node of a cluster, whose names are the cluster's).
Result RunLoad(pid_t target, int port, int n, double seconds, bool echo, const std::string& prefix = "r") {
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
        std::string b = wire::Encode(wire::JoinRoom{prefix + std::to_string(creator / 2), {}});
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
                    hello.userId = prefix + "u" + std::to_string(i);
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
                                create.name = prefix + std::to_string(i / 2);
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

// ---------------------------------------------------------------- cluster

using testsupport::WireClient;

bool PumpUntil(const std::vector<WireClient*>& cs, const std::function<bool()>& done, double seconds = 5) {
    double end = Now() + seconds;
    while (Now() < end) {
        for (auto* c : cs) c->Pump();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Joins of room `room` by fresh connections to `first`, following a Redirect when the room
// lives elsewhere: the median ms from connecting to the room's header, how many moved, and the
// median ms to the Redirect.
double JoinMs(const std::string& first, const std::string& room, int k, WireClient& holder, int& moved,
              double* redirectMs = nullptr) {
    std::vector<double> ms, toRedirect;
    moved = 0;
    for (int i = 0; i < k; ++i) {
        WireClient c("joiner" + std::to_string(i));
        double t0 = Now();
        c.Connect(first);
        if (!PumpUntil({&c, &holder}, [&] { return c.Has(wire::Msg::Welcome); })) continue;
        c.Send(wire::JoinRoom{room, {}});
        bool joined = PumpUntil({&c, &holder}, [&] {
            if (auto r = c.Take<wire::Redirect>()) {
                ++moved;
                toRedirect.push_back((Now() - t0) * 1000);
                c.Connect(r->address);
                c.Send(wire::JoinRoom{r->roomName, {}});  // sent after its Hello, once connected
            }
            return c.Has(wire::Msg::RoomJoined) || c.Has(wire::Msg::JoinFailed);
        });
        if (joined && c.Has(wire::Msg::RoomJoined)) ms.push_back((Now() - t0) * 1000);
        c.Send(wire::LeaveRoom{false});
        PumpUntil({&c, &holder}, [&] { return c.Has(wire::Msg::LeftRoom); }, 1);
    }
    if (redirectMs) *redirectMs = Median(toRedirect);
    return Median(ms);
}

// Rooms made by `creator` until `watcher`'s lobby lists them: the median ms from the create
// to the list that has it (each room goes again, and is seen gone, before the next; and the
// next waits out the lobby's coalescing interval, so what is timed is the way there).
double LobbyMs(WireClient& creator, WireClient& watcher, int k) {
    std::vector<double> ms;
    auto listed = [&](const std::string& name, bool want) {
        std::vector<RoomInfo> acc;
        return PumpUntil({&creator, &watcher}, [&] {
            while (auto part = watcher.Take<wire::RoomList>()) {
                acc.insert(acc.end(), part->rooms.begin(), part->rooms.end());
                if (!part->last) continue;
                bool has = false;
                for (auto& r : acc) has |= r.name == name;
                acc.clear();
                if (has == want) return true;
            }
            return false;
        });
    };
    for (int i = 0; i < k; ++i) {
        std::string name = "lobby" + std::to_string(i) + "-" + creator.user();
        wire::CreateRoom create;
        create.name = name;
        PumpUntil({&creator, &watcher}, [] { return false; }, server::Limits::kRoomListInterval + 0.05);
        double t0 = Now();
        creator.Send(create);
        if (listed(name, true)) ms.push_back((Now() - t0) * 1000);
        PumpUntil({&creator, &watcher}, [&] { return creator.Has(wire::Msg::RoomJoinedEnd); }, 2);
        creator.Take<wire::RoomJoinedEnd>();
        creator.Send(wire::LeaveRoom{false});
        listed(name, false);
    }
    return Median(ms);
}

WireClient& Greeted(std::vector<std::unique_ptr<WireClient>>& keep, const std::string& user, int port, bool lobby = false) {
    keep.push_back(std::make_unique<WireClient>(user));
    WireClient& c = *keep.back();
    c.Connect("127.0.0.1:" + std::to_string(port));
    PumpUntil({&c}, [&] { return c.Has(wire::Msg::Welcome); });
    if (lobby) {
        c.Send(wire::JoinLobby{});
        PumpUntil({&c}, [&] { return c.Has(wire::Msg::JoinedLobby); });
    }
    return c;
}

struct JoinLobbyFigures {
    double localJoin = 0, crossJoin = 0, redirect = 0, localLobby = 0, crossLobby = 0;
    int moved = 0;
};

// Join and lobby figures against nodes on `ports` (one: a node alone, or the room's node).
JoinLobbyFigures JoinsAndLobbies(const std::vector<int>& ports, int joins) {
    JoinLobbyFigures f;
    std::vector<std::unique_ptr<WireClient>> keep;
    WireClient& holder = Greeted(keep, "holder", ports[0]);
    wire::CreateRoom create;
    create.name = "JoinHere";
    holder.Send(create);
    PumpUntil({&holder}, [&] { return holder.Has(wire::Msg::RoomJoinedEnd); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // in the registry
    std::string here = "127.0.0.1:" + std::to_string(ports[0]);
    int moved = 0;
    f.localJoin = JoinMs(here, "JoinHere", joins, holder, moved);
    if (ports.size() > 1) f.crossJoin = JoinMs("127.0.0.1:" + std::to_string(ports[1]), "JoinHere", joins, holder, f.moved, &f.redirect);
    int rounds = std::max(5, joins / 5);
    WireClient& creator = Greeted(keep, "creator", ports[0]);
    WireClient& sameNode = Greeted(keep, "watcher0", ports[0], true);
    f.localLobby = LobbyMs(creator, sameNode, rounds);
    if (ports.size() > 1) {
        WireClient& otherNode = Greeted(keep, "watcher1", ports[1], true);
        WireClient& creator2 = Greeted(keep, "creator2", ports[0]);
        f.crossLobby = LobbyMs(creator2, otherNode, rounds);
    }
    return f;
}

// `n` clients on each of the nodes on `ports` at once, a generator process per node: each
// node's server CPU per client (ms per client per second).
std::vector<Result> LoadEach(const std::vector<std::pair<pid_t, int>>& nodes, int n, double seconds) {
    std::vector<std::pair<pid_t, int>> gens;  // generator, read end of its pipe
    for (size_t i = 0; i < nodes.size(); ++i) {
        int fds[2];
        if (pipe(fds) != 0) break;
        pid_t g = fork();
        if (g == 0) {
            close(fds[0]);
            Result r = RunLoad(nodes[i].first, nodes[i].second, n, seconds, false, "n" + std::to_string(i) + "r");
            (void)!write(fds[1], &r, sizeof r);
            _exit(0);
        }
        close(fds[1]);
        gens.push_back({g, fds[0]});
    }
    std::vector<Result> out;
    for (auto& [g, fd] : gens) {
        Result r;
        if (read(fd, &r, sizeof r) != (ssize_t)sizeof r) r = Result{};
        close(fd);
        waitpid(g, nullptr, 0);
        out.push_back(r);
    }
    return out;
}

// CPU a node spends following another node's rooms: `rooms` kept rooms on the node on
// `ports[0]` (made empty with an empty-room time-to-live), then clients there entering and
// leaving them (each a change of a room's record) at about `changesPerSecond`. The CPU of the
// node on `ports[1]` (no clients of its own), in ms per second, idle and during the churn.
void ChurnFigures(const std::vector<std::pair<pid_t, int>>& nodes, int rooms, int changesPerSecond, double seconds) {
    std::vector<std::unique_ptr<WireClient>> keep;
    std::vector<WireClient*> makers;
    for (int i = 0; i < 25; ++i) makers.push_back(&Greeted(keep, "maker" + std::to_string(i), nodes[0].second));
    // Each maker makes its share at its request rate (a create and a leave a room).
    int made = 0;
    for (int r = 0; r < rooms; ++r) {
        WireClient& m = *makers[r % makers.size()];
        wire::CreateRoom c;
        c.name = "kept" + std::to_string(r);
        c.options.emptyRoomTtl = 300000;
        c.options.customRoomProperties = {{"map", std::string("kota1")}, {"sandi", (int32_t)r}};
        c.options.customRoomPropertiesForLobby = {"map"};
        m.Send(c);
        PumpUntil({&m}, [&] { return m.Has(wire::Msg::RoomJoinedEnd) || m.Has(wire::Msg::CreateFailed); }, 2);
        made += m.Take<wire::RoomJoinedEnd>().has_value();
        m.Send(wire::LeaveRoom{false});
        PumpUntil({&m}, [&] { return m.Has(wire::Msg::LeftRoom); }, 2);
        m.Take<wire::LeftRoom>();
        if (r % makers.size() == makers.size() - 1) std::this_thread::sleep_for(std::chrono::milliseconds(110));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    pid_t follower = nodes[1].first;
    double c0 = CpuSeconds(follower), t0 = Now();
    PumpUntil(makers, [] { return false; }, seconds);
    double idle = (CpuSeconds(follower) - c0) / (Now() - t0) * 1000;

    // Churn: enter and leave the kept rooms in turn, spread over the makers.
    int changes = 0;
    c0 = CpuSeconds(follower);
    t0 = Now();
    double next = t0;
    size_t at = 0;
    std::vector<int> state(makers.size(), 0);  // 0: free, 1: entering, 2: in a room
    while (Now() < t0 + seconds) {
        for (auto* m : makers) m->Pump();
        if (Now() < next) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        next += 2.0 / std::max(1, changesPerSecond);  // a change entering, another leaving
        size_t i = at++ % makers.size();
        WireClient& m = *makers[i];
        while (m.TakeRaw(wire::Msg::RoomJoinedEnd) || m.TakeRaw(wire::Msg::LeftRoom) || m.TakeRaw(wire::Msg::JoinFailed)) {
        }
        if (state[i] == 2) {
            m.Send(wire::LeaveRoom{false});
            state[i] = 0;
        } else {
            m.Send(wire::JoinRoom{"kept" + std::to_string((at * 7) % std::max(1, made)), {}});
            state[i] = 2;
        }
        changes += 1;
    }
    double busy = (CpuSeconds(follower) - c0) / (Now() - t0) * 1000;
    std::printf("\ncluster: a node following another's %d rooms (no clients of its own)\n", made);
    std::printf("  CPU, the other node idle:          %8.2f ms per second\n", idle);
    std::printf("  CPU, %4.0f room changes a second:   %8.2f ms per second   ratio %.2f\n", changes / seconds, busy,
                idle > 0 ? busy / idle : 0);
}

void ClusterFigures(int basePort, int perNode, int joins, double seconds, int churnRooms) {
    testsupport::RedisProcess redis;
    if (!redis.ok()) {
        std::printf("cluster: no redis-server could be started; skipped\n");
        return;
    }
    int alonePort = basePort, p0 = basePort + 1;
    pid_t alone = StartServer(alonePort);
    int ready[2];
    if (pipe(ready) != 0) return;
    std::vector<std::pair<pid_t, int>> nodes;
    for (int i = 0; i < 3; ++i) nodes.push_back({StartServer(p0 + i, redis.port(), ready[1]), p0 + i});
    int registered = 0;
    double until = Now() + 10;
    while (registered < 3 && Now() < until) {
        pollfd pf{ready[0], POLLIN, 0};
        char c;
        if (poll(&pf, 1, 100) == 1 && read(ready[0], &c, 1) == 1) ++registered;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto stopAll = [&] {
        kill(alone, SIGKILL);
        waitpid(alone, nullptr, 0);
        for (auto& [pid, port] : nodes) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(ready[0]);
        close(ready[1]);
    };
    if (registered < 3) {
        std::printf("cluster: only %d of 3 nodes registered; skipped\n", registered);
        return stopAll();
    }

    Result one = LoadEach({{alone, alonePort}}, perNode, seconds).at(0);
    auto three = LoadEach(nodes, perNode, seconds);
    double sum = 0;
    int ok = 0;
    for (auto& r : three)
        if (r.ok) sum += r.cpuPerClientMs, ++ok;
    double perClient3 = ok ? sum / ok : 0;
    std::printf("\ncluster: %d clients per node in rooms of 2, streaming at 20/s\n", perNode);
    std::printf("  node alone:          %.4f ms CPU per client per second (%.3f of a core), p99 %.2f ms\n", one.cpuPerClientMs,
                one.coreShare, one.p99);
    for (size_t i = 0; i < three.size(); ++i)
        std::printf("  cluster node %zu of 3: %.4f ms CPU per client per second (%.3f of a core), p99 %.2f ms\n", i,
                    three[i].cpuPerClientMs, three[i].coreShare, three[i].p99);
    if (one.ok && perClient3 > 0)
        std::printf("  CPU per client, cluster node / node alone = %.2f; clients per node at the same CPU = %.2f of a node alone\n",
                    perClient3 / one.cpuPerClientMs, one.cpuPerClientMs / perClient3);

    if (churnRooms > 0) ChurnFigures(nodes, churnRooms, 200, seconds);
    JoinLobbyFigures a = JoinsAndLobbies({alonePort}, joins);
    JoinLobbyFigures c = JoinsAndLobbies({p0, p0 + 1}, joins);
    std::printf("\ncluster: join by name from a fresh connection (median of %d) and a new room reaching a lobby\n", joins);
    std::printf("  join, node alone:               %8.2f ms\n", a.localJoin);
    std::printf("  join, on the room's node:       %8.2f ms   ratio %.2f\n", c.localJoin, a.localJoin > 0 ? c.localJoin / a.localJoin : 0);
    std::printf("  join, from another node:        %8.2f ms   ratio %.2f   (%d of %d sent on; the Redirect after %.2f ms)\n",
                c.crossJoin, a.localJoin > 0 ? c.crossJoin / a.localJoin : 0, c.moved, joins, c.redirect);
    std::printf("  lobby, node alone:              %8.2f ms\n", a.localLobby);
    std::printf("  lobby, same node of a cluster:  %8.2f ms   ratio %.2f\n", c.localLobby,
                a.localLobby > 0 ? c.localLobby / a.localLobby : 0);
    std::printf("  lobby, another node:            %8.2f ms   ratio %.2f\n", c.crossLobby,
                a.localLobby > 0 ? c.crossLobby / a.localLobby : 0);
    stopAll();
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
    int perNode = 600, joins = 100, churn = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--per-node")) perNode = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--joins")) joins = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--churn-rooms")) churn = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--clients")) counts = ParseList(argv[i + 1]);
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
    perNode = std::clamp(perNode, 0, 4094);
    perNode -= perNode % 2;
    if (perNode > 0) ClusterFigures(basePort + 2 * k + 11, perNode, std::clamp(joins, 5, 2000), seconds, std::clamp(churn, 0, 20000));
    return 0;
}
