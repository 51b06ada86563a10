/*
 * Runs the client side of a chat connection over a network link. Connect opens the link and
 * prepares a hello message; Service then has to be called repeatedly, since it polls the link,
 * sends the hello once the link is up and passes incoming data to Handle. Listener callbacks run
 * inside these calls. SetState is the common path for state changes and also keeps the engine's
 * count of live chat links in step.
 */
#include "platform/chat/ChatClient.h"
#include "platform/net/NetworkService.h"
#include "platform/net/Wire.h"

namespace platform {

using wire::Msg;

const char* ToString(ChatState s) {
    switch (s) {
        case ChatState::Uninitialized: return "Uninitialized";
        case ChatState::ConnectingToFrontEnd: return "ConnectingToFrontEnd";
        case ChatState::ConnectedToFrontEnd: return "ConnectedToFrontEnd";
        case ChatState::Disconnecting: return "Disconnecting";
        case ChatState::Disconnected: return "Disconnected";
    }
    return "?";
}

ChatClient::ChatClient(ChatListener& listener, ConnectionProtocol) : listener_(listener) {}

// Closes without changing state or calling the listener; SetLive still gives back the link this
// client had counted.
ChatClient::~ChatClient() {
    link_.Close();
    SetLive(false);
}

// While a chat link is up the game waits on a server, so a headless run paces its frames to
// real time then too (see the engine's network service).
void ChatClient::SetLive(bool on) {
    // Connecting and connected both count as live, so moving between them must not count twice.
    // This test pairs each +1 with one -1.
    if (on == live_) return;
    live_ = on;
    if (auto* e = Engine::CurrentOrNull())
        if (auto* net = e->GetService<NetworkService>()) net->NoteChatLink(on ? 1 : -1);
}

void ChatClient::SetState(ChatState s) {
    if (s == state_) return;
    // State and live flag are updated before the callback, so a listener that queries the client
    // from it sees the new state.
    state_ = s;
    SetLive(s == ChatState::ConnectingToFrontEnd || s == ChatState::ConnectedToFrontEnd);
    listener_.OnChatStateChange(s);
}

// True means that the attempt has started; success is reported later through OnConnected, from
// Service.
bool ChatClient::Connect(const std::string& appId, const std::string& appVersion, const AuthenticationValues& auth) {
    if (appId.empty()) {
        listener_.DebugReturn(ChatListener::DebugLevel::Error, "Chat not connected: the chat application id is empty");
        return false;
    }
    if (state_ == ChatState::ConnectingToFrontEnd || state_ == ChatState::ConnectedToFrontEnd) {
        listener_.DebugReturn(ChatListener::DebugLevel::Warning, "Chat Connect ignored: already connected or connecting");
        return false;
    }
    std::string error;
    if (!link_.Open(serverAddress, connectTimeoutMs, &error)) {
        listener_.DebugReturn(ChatListener::DebugLevel::Error, "Chat not connected: " + error);
        return false;
    }
    // Identity is stored only after the link opened, so a failed attempt leaves the earlier values
    // alone.
    appId_ = appId;
    appVersion_ = appVersion;
    userId_ = auth.userId;
    wire::Hello h;
    h.service = (int32_t)wire::ServiceKind::Chat;
    h.appId = appId;
    h.gameVersion = appVersion;
    h.authType = (int32_t)auth.authType;
    h.userId = auth.userId;
    h.nickName = auth.userId;
    // Encoded now but sent from Service, because the link is not yet up at this point.
    helloBytes_ = wire::Encode(h);
    SetState(ChatState::ConnectingToFrontEnd);
    return true;
}

void ChatClient::Disconnect() {
    // A call in any other state does nothing, so a second Disconnect brings no second
    // OnDisconnected.
    if (state_ != ChatState::ConnectingToFrontEnd && state_ != ChatState::ConnectedToFrontEnd) return;
    SetState(ChatState::Disconnecting);
    link_.Close();
    SetState(ChatState::Disconnected);
    listener_.OnDisconnected();
}

bool ChatClient::SetOnlineStatus(int status, const std::string& message) {
    if (!CanChat()) {
        listener_.DebugReturn(ChatListener::DebugLevel::Warning, "SetOnlineStatus not sent: the chat is not connected");
        return false;
    }
    return link_.Send(wire::Encode(wire::ChatStatus{status, message}), wire::kReliableChannel, true);
}

// The unnamed last parameter has no effect on what is sent.
bool ChatClient::SendPrivateMessage(const std::string& target, const NetValue& message, bool) {
    if (!CanChat()) {
        listener_.DebugReturn(ChatListener::DebugLevel::Warning, "SendPrivateMessage not sent: the chat is not connected");
        return false;
    }
    if (target.empty() || target.size() > wire::kMaxName) {
        listener_.DebugReturn(ChatListener::DebugLevel::Warning, "SendPrivateMessage not sent: bad user id");
        return false;
    }
    // The limit applies to the encoded bytes, target and framing included, so the message has to
    // be encoded before it can be measured.
    std::string bytes = wire::Encode(wire::ChatPrivate{target, message});
    if (bytes.size() > wire::kMaxMessageBytes) {
        listener_.DebugReturn(ChatListener::DebugLevel::Warning, "SendPrivateMessage not sent: the message is too long");
        return false;
    }
    return link_.Send(bytes, wire::kReliableChannel, true);
}

// Events are gathered into a local list first and then handled in the order the link gave them.
void ChatClient::Service() {
    std::vector<EnetLink::Event> in;
    link_.Poll(in);
    for (auto& e : in) {
        switch (e.kind) {
            case EnetLink::Event::Kind::Connected: link_.Send(helloBytes_, wire::kReliableChannel, true); break;
            case EnetLink::Event::Kind::Received: Handle(e.data); break;
            // The link ended without Disconnect being called; the reason goes out first, then the
            // state change, then OnDisconnected.
            case EnetLink::Event::Kind::Closed:
                listener_.DebugReturn(ChatListener::DebugLevel::Warning,
                                      e.timedOut ? "Chat connection timed out" : "Chat connection closed by the service");
                SetState(ChatState::Disconnected);
                listener_.OnDisconnected();
                break;
        }
    }
    // Placed after the loop so that it covers the hello and whatever listeners sent while the
    // events were handled.
    link_.Flush();
}

void ChatClient::Handle(const std::string& data) {
    wire::Packet pk;
    // Dropping a message warns the listener and leaves the link and state as they are, so one bad
    // packet does not end the chat.
    auto drop = [&](const std::string& why) {
        listener_.DebugReturn(ChatListener::DebugLevel::Warning, "Chat message dropped: " + why);
    };
    if (!pk.Parse(data.data(), data.size())) return drop(pk.error());
    switch (pk.type()) {
        case Msg::ChatConnected: {
            wire::ChatConnected m;
            if (!pk.Decode(m)) return drop(pk.error());
            // The service's answer replaces the user id given to Connect, and does so before the
            // callbacks so that they can read the final one.
            userId_ = m.userId;
            SetState(ChatState::ConnectedToFrontEnd);
            listener_.OnConnected();
            return;
        }
        case Msg::ChatPrivateEvent: {
            wire::ChatPrivateEvent m;
            if (!pk.Decode(m)) return drop(pk.error());
            listener_.OnPrivateMessage(m.sender, m.message, m.channelName);
            return;
        }
        case Msg::Refused: {
            wire::Refused m;
            if (!pk.Decode(m)) return drop(pk.error());
            listener_.DebugReturn(ChatListener::DebugLevel::Error, "The chat service refused the connection: " + m.message);
            // A refusal ends the attempt here: the link is closed before the listener hears of it,
            // so a callback may call Connect again from the Disconnected state.
            link_.Close();
            SetState(ChatState::Disconnected);
            listener_.OnDisconnected();
            return;
        }
        case Msg::Notice: {
            wire::Notice m;
            if (!pk.Decode(m)) return drop(pk.error());
            listener_.DebugReturn(ChatListener::DebugLevel::Warning, "Chat service: " + m.message);
            return;
        }
        // A message that parses but is of another type is dropped with its type name in the
        // warning.
        default: return drop(std::string(wire::ToString(pk.type())) + " is not a chat report");
    }
}

}  // namespace platform
