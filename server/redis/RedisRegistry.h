#pragma once
// The cluster registry in a Redis server, over hiredis, on a thread of its own.
//
// Keys (all under "patroli:"): node:<id> (a hash: its public address and a version that moves
// when its rooms change), rooms:<id> and users:<id> (hashes of its rooms' records and its
// users' rooms), name:<room key> (the node that holds the name), and the set "nodes". Every
// key of a node carries a time-to-live the node refreshes, so the entries of a node that dies
// go with it. Private messages go by publish/subscribe, one channel per user; a node that
// changed its rooms says so on the channel "patroli:rooms", and the others read them then (and
// every tenth of a second in any case).
//
// Commands are argument vectors (room names and user ids never become part of a command) and
// what is read back is bounded and decoded strictly. When Redis cannot be reached the node
// logs a line, serves its own clients alone and retries every second; once back it writes its
// rooms and users again.
#include "server/Registry.h"
#include <memory>
#include <string>

namespace server {

struct RedisOptions {
    std::string host = "127.0.0.1";
    int port = 6379;
    int ttlMs = 5000;  // entries' time-to-live; refreshed every fifth of it
};

std::unique_ptr<Registry> MakeRedisRegistry(const RedisOptions& options);

// "host:port" to host and port; false when it is not that.
bool ParseHostPort(const std::string& text, std::string& host, int& port);

}  // namespace server
