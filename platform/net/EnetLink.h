#pragma once
// One ENet connection to the online service: a client host with one peer and the wire's two
// channels, ENet's packet limit set to the wire's message limit. The room transport and the
// chat client each own one. Main thread only; Poll never blocks.
#include <cstdint>
#include <string>
#include <vector>

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace platform {

class EnetLink {
public:
    static constexpr int kDefaultPort = 5055;
    static constexpr const char* kDefaultHost = "127.0.0.1";

    enum class State { Idle, Connecting, Connected };
    struct Event {
        enum class Kind { Connected, Received, Closed };
        Kind kind = Kind::Received;
        uint8_t channel = 0;
        std::string data;
        bool timedOut = false;     // Closed: no answer in time (connecting or connected)
        uint32_t closeCode = 0;    // Closed by the server: its code (1 server logic, 2 refused)
    };

    EnetLink() = default;
    ~EnetLink();
    EnetLink(const EnetLink&) = delete;
    EnetLink& operator=(const EnetLink&) = delete;

    // "host:port", "host" (default port) or empty (the embedded default on loopback).
    static bool ParseEndpoint(const std::string& text, std::string& host, int& port);

    // Starts connecting; the outcome is a Connected or Closed event.
    bool Open(const std::string& endpoint, int connectTimeoutMs, std::string* error);
    // Says goodbye at once and forgets the connection; no Closed event follows.
    void Close();
    // Drops the connection without a word to the other end, as a crashed or unplugged client
    // does (for tests of the server's timeouts).
    void Abandon() { Destroy(); }
    bool Send(const std::string& bytes, uint8_t channel, bool reliable);
    void Flush();
    void Poll(std::vector<Event>& out);
    State state() const { return state_; }
    int RoundTripMs() const;
    const std::string& endpoint() const { return endpoint_; }

private:
    void Destroy();
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    State state_ = State::Idle;
    double deadline_ = 0;
    std::string endpoint_;
};

}  // namespace platform
