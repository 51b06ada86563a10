// patroli-server: the room service, friend look-up and the chat service of patroli over ENet.
#include "server/Server.h"
#include "server/redis/RedisRegistry.h"
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The handler does nothing but set this flag; main's loop sees it and does the closing work
// outside the handler, where printing and freeing memory are allowed.
std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: patroli-server [--port N] [--bind ADDR] [--max-clients N] [--region CODE] [--timeout MS]\n"
                 "                      [--redis HOST:PORT --public-address HOST[:PORT] [--redis-ttl MS]]\n"
                 "\n"
                 "The room service (master server, lobby, rooms, relay of remote calls, state streams, spawns\n"
                 "and level loads), friend look-up and the chat service of patroli, in one process, over ENet (UDP).\n"
                 "\n"
                 "  --port N         UDP port to listen on (default 5055; 0 picks a free port, printed at start)\n"
                 "  --bind ADDR      address to listen on (default 0.0.0.0, every interface; 127.0.0.1 for this\n"
                 "                   machine only)\n"
                 "  --max-clients N  most connections at once, 1 to 4095 (default 4000); more are refused by ENet\n"
                 "  --region CODE    the region code reported to clients on connect (default \"local\")\n"
                 "  --timeout MS     a client silent this long (or that has not said who it is) is dropped and\n"
                 "                   leaves its room (default 10000)\n"
                 "  --redis HOST:PORT  join a cluster: the Redis server the nodes share for their rooms, who is\n"
                 "                   online where and private messages; without it the server runs alone\n"
                 "  --public-address HOST[:PORT]  where clients reach this node (required with --redis): clients\n"
                 "                   of other nodes are sent here to join its rooms; without PORT, the port it\n"
                 "                   listens on\n"
                 "  --redis-ttl MS   how long this node's entries outlive it in Redis (default 5000, refreshed\n"
                 "                   every fifth of it): a node that dies leaves the other lobbies that soon\n"
                 "  --help           this text\n"
                 "\n"
                 "Logs one line per connection, room created or removed, refusal and dropped message to\n"
                 "standard output. The first line is \"listening on ADDR:PORT\". SIGINT or SIGTERM says goodbye\n"
                 "to every client and exits 0.\n");
}

// The whole of `s` must be a number within lo..hi: "80x" fails on the leftover 'x' and "" on the
// first test. A number too large for long comes back from strtol as the limit of long, which the
// range check then refuses. `out` is written only on success.
bool ParseInt(const char* s, long lo, long hi, int& out) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!s[0] || *end || v < lo || v > hi) return false;
    out = (int)v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    server::ServerConfig cfg;
    std::string redis;
    server::RedisOptions redisOptions;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // The option's value, or null when the option is the last argument. A branch that takes a
        // value steps over it with its own ++i, so --help needs none.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        // Prints the refused value with the usage text and yields 2, so `return bad(...)` ends
        // main with the exit code for a wrong command line.
        auto bad = [&](const char* what) {
            std::fprintf(stderr, "patroli-server: %s %s\n", what, v ? v : "(missing)");
            Usage(stderr);
            return 2;
        };
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--port") {
            if (!v || !ParseInt(v, 0, 65535, cfg.port)) return bad("bad --port");
            ++i;
        } else if (a == "--bind") {
            if (!v || !*v) return bad("bad --bind");
            cfg.bind = v;
            ++i;
        } else if (a == "--max-clients") {
            if (!v || !ParseInt(v, 1, 4095, cfg.maxClients)) return bad("bad --max-clients (1 to 4095)");
            ++i;
        } else if (a == "--region") {
            if (!v || !*v || std::strlen(v) > 32) return bad("bad --region");
            cfg.region = v;
            ++i;
        } else if (a == "--timeout") {
            if (!v || !ParseInt(v, 200, 600000, cfg.peerTimeoutMs)) return bad("bad --timeout (200 to 600000 ms)");
            ++i;
        } else if (a == "--redis") {
            // The parts go straight into redisOptions; `redis` itself serves below as the sign
            // that the option was given.
            if (!v || !server::ParseHostPort(v, redisOptions.host, redisOptions.port)) return bad("bad --redis (HOST:PORT)");
            redis = v;
            ++i;
        } else if (a == "--public-address") {
            std::string host;
            int port = 0;
            // A host without a colon is accepted as it stands. The limit of 249 characters leaves
            // room for a colon and five digits within the 255 that ParseHostPort takes.
            bool hostOnly = v && *v && std::strlen(v) < 250 && !std::strchr(v, ':');
            if (!v || (!hostOnly && !server::ParseHostPort(v, host, port)) || std::strpbrk(v, " \t\r\n"))
                return bad("bad --public-address (HOST or HOST:PORT)");
            // The text is kept as given; `host` and `port` were filled only to check its form.
            cfg.publicAddress = v;
            ++i;
        } else if (a == "--redis-ttl") {
            if (!v || !ParseInt(v, 300, 600000, redisOptions.ttlMs)) return bad("bad --redis-ttl (300 to 600000 ms)");
            ++i;
        } else {
            std::fprintf(stderr, "patroli-server: unknown option %s\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    // Checked after the loop because the two options may come in either order.
    if (!redis.empty() && cfg.publicAddress.empty()) {
        std::fprintf(stderr, "patroli-server: --redis needs --public-address (where clients reach this node)\n");
        return 2;
    }
    if (!redis.empty()) cfg.registry = server::MakeRedisRegistry(redisOptions);
    // Installed before Start, so a signal during start-up is remembered and the loop below ends
    // without a turn.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // A write to a connection the other end has closed raises SIGPIPE, which would end the
    // process; ignored, the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);

    server::Server srv(cfg);
    std::string error;
    // A failed start exits with 1, a bad command line with 2, so a script can tell them apart.
    if (!srv.Start(&error)) {
        std::fprintf(stderr, "patroli-server: %s\n", error.c_str());
        return 1;
    }
    // The port comes from the server and not from cfg, since with --port 0 the real one is known
    // only after Start.
    std::printf("listening on %s:%d\n", cfg.bind.c_str(), srv.port());
    // Standard output is fully buffered when it is a pipe or a file; without the flush, a program
    // waiting for this line would not see it yet.
    std::fflush(stdout);
    while (!g_stop) srv.Service(50);
    // Counted before Shutdown, while the clients and rooms are still there.
    std::printf("shutting down: %zu connections, %zu rooms\n", srv.peerCount(), srv.roomCount());
    std::fflush(stdout);
    srv.Shutdown();
    std::printf("stopped\n");
    return 0;
}
