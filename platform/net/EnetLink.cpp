/*
 * Wraps one ENet client connection as a small state machine. Open resolves the address, creates a
 * host with one peer and goes to Connecting; Poll turns ENet's events into Event values and moves
 * the state on; Close and Destroy return it to Idle. A connection lost or refused yields one
 * Closed event, after which the host is gone and Open must be called again.
 */
#include "platform/net/EnetLink.h"
#include "platform/net/Wire.h"
#include <enet/enet.h>
#include <chrono>
#include <cstdlib>

namespace platform {

namespace {
// The steady clock keeps the connect deadline right when the system time is changed.
double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
// Runs on the first call only; a failure is remembered and not tried again.
bool EnsureEnet() {
    static const bool ok = enet_initialize() == 0;
    return ok;
}
}  // namespace

EnetLink::~EnetLink() { Close(); }

// Splits at the last colon: "myhost:7000" gives myhost and 7000, while "myhost:" and ":7000" are
// refused. On false the outputs hold the defaults.
bool EnetLink::ParseEndpoint(const std::string& text, std::string& host, int& port) {
    host = kDefaultHost;
    port = kDefaultPort;
    if (text.empty()) return true;
    std::string h = text;
    std::string p;
    if (h.front() == '[') {  // [v6]:port is not served by ENet 1.3; refuse clearly
        return false;
    }
    auto colon = h.rfind(':');
    if (colon != std::string::npos) {
        p = h.substr(colon + 1);
        h = h.substr(0, colon);
    }
    if (h.empty() || h.size() > 255) return false;
    if (!p.empty() || colon != std::string::npos) {
        char* end = nullptr;
        long v = std::strtol(p.c_str(), &end, 10);
        // The end pointer catches trailing characters, and an overflowing number comes back from
        // strtol as a huge value that the range test refuses.
        if (p.empty() || *end || v <= 0 || v > 65535) return false;
        port = (int)v;
    }
    host = h;
    return true;
}

bool EnetLink::Open(const std::string& endpoint, int connectTimeoutMs, std::string* error) {
    Close();
    if (!EnsureEnet()) {
        if (error) *error = "ENet could not be initialised";
        return false;
    }
    std::string hostName;
    int port = 0;
    if (!ParseEndpoint(endpoint, hostName, port)) {
        if (error) *error = "bad server address '" + endpoint + "' (HOST:PORT)";
        return false;
    }
    ENetAddress addr{};
    // The name lookup is synchronous, so a slow resolver holds up the caller.
    if (enet_address_set_host(&addr, hostName.c_str()) != 0) {
        if (error) *error = "cannot resolve the server host " + hostName;
        return false;
    }
    addr.port = (enet_uint16)port;
    host_ = enet_host_create(nullptr, 1, wire::kChannelCount, 0, 0);
    if (!host_) {
        if (error) *error = "cannot open a UDP socket";
        return false;
    }
    host_->maximumPacketSize = wire::kMaxMessageBytes;
    host_->maximumWaitingData = 256 * wire::kMaxMessageBytes;
    peer_ = enet_host_connect(host_, &addr, wire::kChannelCount, 0);
    if (!peer_) {
        Destroy();
        if (error) *error = "cannot start the connection";
        return false;
    }
    // Once connected, a peer that stops acknowledging is given up after 5 to 10 seconds. The
    // connect phase has its own deadline below.
    enet_peer_timeout(peer_, 0, 5000, 10000);
    endpoint_ = hostName + ":" + std::to_string(port);
    state_ = State::Connecting;
    deadline_ = Now() + connectTimeoutMs / 1000.0;
    enet_host_flush(host_);
    return true;
}

// Destroying the host frees its peer too, so peer_ is just cleared. endpoint_ survives for later
// messages.
void EnetLink::Destroy() {
    if (host_) enet_host_destroy(host_);
    host_ = nullptr;
    peer_ = nullptr;
    state_ = State::Idle;
}

void EnetLink::Close() {
    if (peer_ && state_ == State::Connected) {
        enet_peer_disconnect_now(peer_, 0);
        enet_host_flush(host_);
    }
    Destroy();
}

bool EnetLink::Send(const std::string& bytes, uint8_t channel, bool reliable) {
    if (state_ != State::Connected || !peer_ || bytes.size() > wire::kMaxMessageBytes) return false;
    // ENet owns the packet once it is queued; only a refused one is destroyed here. True means
    // queued, not delivered.
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (enet_peer_send(peer_, channel, p) != 0) {
        enet_packet_destroy(p);
        return false;
    }
    return true;
}

void EnetLink::Flush() {
    if (host_) enet_host_flush(host_);
}

int EnetLink::RoundTripMs() const { return peer_ && state_ == State::Connected ? (int)peer_->roundTripTime : 0; }

void EnetLink::Poll(std::vector<Event>& out) {
    if (!host_) return;
    ENetEvent ev;
    // Bounds the work of one call, so a flood of packets cannot hold the caller in the loop.
    int guard = 100000;
    while (host_ && guard-- > 0 && enet_host_service(host_, &ev, 0) > 0) {
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT:
                state_ = State::Connected;
                out.emplace_back();
                out.back().kind = Event::Kind::Connected;
                break;
            case ENET_EVENT_TYPE_RECEIVE: {
                Event e;
                e.kind = Event::Kind::Received;
                e.channel = ev.channelID;
                e.data.assign(reinterpret_cast<const char*>(ev.packet->data), ev.packet->dataLength);
                enet_packet_destroy(ev.packet);
                out.push_back(std::move(e));
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                Event e;
                e.kind = Event::Kind::Closed;
                e.closeCode = ev.data;
                // A lost peer is reported with data 0, so a close without a code is read as a
                // timeout.
                e.timedOut = ev.data == 0;
                out.push_back(e);
                Destroy();
                return;
            }
            default: break;
        }
    }
    // Checked after the events, so a connect that arrived in this same call beats the deadline.
    if (state_ == State::Connecting && Now() > deadline_) {
        Event e;
        e.kind = Event::Kind::Closed;
        e.timedOut = true;
        out.push_back(e);
        Destroy();
    }
}

}  // namespace platform
