/*
 * Gives a test one ENet connection whose messages stay as encoded bytes until they are asked for
 * by type. Connect only starts the handshake: connecting, receiving and noticing a disconnect
 * happen inside Pump, which does not wait, so a caller keeps pumping until the message it wants is
 * there. What is sent before the connect event waits in queued_ and goes out behind Hello. Pump
 * appends arrivals to in_, and the Take methods and Has search that store from the oldest on.
 */
#pragma once
// A client of one node that speaks the wire format itself (for tests and the load generator
// that must see each message, a Redirect among them, as the server sent it).
#include "platform/net/Wire.h"
#include <enet/enet.h>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// One connection to one node: Hello (with the app id "patroli", version "1.0.1") once
// connected, messages sent before that queued, everything received kept until taken.
class WireClient {
    using Msg = platform::wire::Msg;

public:
    WireClient(std::string user, platform::wire::ServiceKind kind = platform::wire::ServiceKind::Rooms) : user_(std::move(user)), kind_(kind) {
        // A function-local static runs the ENet start-up once per process, at the first
        // construction and so before any host is created.
        static const bool init = enet_initialize() == 0;
        (void)init;
    }
    ~WireClient() { Close(); }
    const std::string& user() const { return user_; }
    const std::string& address() const { return address_; }

    // Connects to "127.0.0.1:port" and says Hello; the answer arrives with Pump.
    bool Connect(const std::string& address) {
        // Drops the earlier host along with queued_ and in_, so messages meant to follow Hello
        // must be sent after Connect; those queued before it are lost.
        Close();
        address_ = address;
        host_ = enet_host_create(nullptr, 1, platform::wire::kChannelCount, 0, 0);
        if (!host_) return false;
        ENetAddress a{};
        enet_address_set_host(&a, address.substr(0, address.rfind(':')).c_str());
        a.port = (enet_uint16)std::stoi(address.substr(address.rfind(':') + 1));
        peer_ = enet_host_connect(host_, &a, platform::wire::kChannelCount, 0);
        return peer_ != nullptr;
    }
    void Close() {
        // The peer lives inside the host, so it is told to disconnect before the host is
        // destroyed. This form raises no local disconnect event.
        if (peer_) enet_peer_disconnect_now(peer_, 0);
        if (host_) {
            enet_host_flush(host_);
            enet_host_destroy(host_);
        }
        host_ = nullptr;
        peer_ = nullptr;
        connected_ = disconnected_ = false;
        in_.clear();
        queued_.clear();
    }
    template <class T>
    void Send(const T& msg) {
        SendBytes(platform::wire::Encode(msg));
    }
    void SendBytes(const std::string& b) {
        // Also true after a disconnect, when new messages are queued again instead of reaching a
        // dead peer.
        if (!connected_) {
            queued_.push_back(b);
            return;
        }
        // ENet copies the bytes, so `b` may go away at once. Reliable packets on the single
        // channel 0 arrive in the order sent.
        enet_peer_send(peer_, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
    }
    void Pump() {
        if (!host_) return;
        ENetEvent ev;
        while (enet_host_service(host_, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) {
                // Must come before SendBytes: otherwise Hello would join the queue, and the loop
                // below would append to the vector it is walking.
                connected_ = true;
                platform::wire::Hello h;
                h.service = (int32_t)kind_;
                h.appId = "patroli";
                h.gameVersion = "1.0.1";
                h.userId = user_;
                h.nickName = user_;
                SendBytes(platform::wire::Encode(h));
                for (auto& b : queued_) SendBytes(b);
                queued_.clear();
            } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                // The receiver owns the packet, so its bytes are copied before it is destroyed.
                in_.emplace_back((const char*)ev.packet->data, ev.packet->dataLength);
                enet_packet_destroy(ev.packet);
            } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
                connected_ = false;
                disconnected_ = true;
            }
        }
        enet_host_flush(host_);
    }
    bool disconnected() const { return disconnected_; }
    // The first message of `type` received and not yet taken, removed.
    std::optional<std::string> TakeRaw(Msg type) {
        for (auto it = in_.begin(); it != in_.end(); ++it) {
            platform::wire::Packet pk;
            if (pk.Parse(it->data(), it->size()) && pk.type() == type) {
                // Moved out first, because erase invalidates the iterator. Messages of other types
                // keep their places.
                std::string b = std::move(*it);
                in_.erase(it);
                return b;
            }
        }
        return std::nullopt;
    }
    bool Has(Msg type) const {
        for (auto& b : in_) {
            platform::wire::Packet pk;
            if (pk.Parse(b.data(), b.size()) && pk.type() == type) return true;
        }
        return false;
    }
    template <class T>
    std::optional<T> Take() {
        // The message leaves in_ even if it then fails to decode, so an empty result means either
        // absent or undecodable.
        auto b = TakeRaw(T::kType);
        if (!b) return std::nullopt;
        platform::wire::Packet pk;
        T m;
        if (!pk.Parse(b->data(), b->size()) || !pk.Decode(m)) return std::nullopt;
        return m;
    }
    // Failed is sent under more than one message type, so the caller names the type instead of it
    // coming from the record.
    std::optional<platform::wire::Failed> TakeFailed(Msg type) {
        auto b = TakeRaw(type);
        if (!b) return std::nullopt;
        platform::wire::Packet pk;
        platform::wire::Failed f;
        if (!pk.Parse(b->data(), b->size()) || !pk.Decode(f)) return std::nullopt;
        return f;
    }

private:
    std::string user_;
    platform::wire::ServiceKind kind_;
    std::string address_;
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    bool connected_ = false, disconnected_ = false;
    std::vector<std::string> queued_;
    std::deque<std::string> in_;
};

}  // namespace testsupport
