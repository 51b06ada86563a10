#pragma once
// The chat service client: connect with an application id, app version and user
// id; set the own status; private messages to a user id; the per-frame Service pump that sends,
// receives and delivers the reports to the listener; disconnect.
//
//   ChatClient client(*this, ConnectionProtocol::Udp);   // this: a ChatListener
//   client.serverAddress = Net::Settings().server;          // empty: the embedded default
//   client.Connect(Net::Settings().appIdChat, "1.0.1", AuthenticationValues{AuthType::None, name});
//   ... every frame: client.Service();
//   client.SendPrivateMessage("Budi", "true");
//
// Private messages reach every connected chat client of the recipient's user id, in order.
// The sender gets no copy of its own, unless it writes to itself.
#include "platform/net/EnetLink.h"
#include "platform/net/NetTypes.h"
#include <string>
#include <vector>

namespace platform {

enum class ConnectionProtocol { Udp };

enum class ChatState {
    Uninitialized,
    ConnectingToFrontEnd,
    ConnectedToFrontEnd,
    Disconnecting,
    Disconnected,
};
const char* ToString(ChatState s);

// Status values of the chat service.
namespace ChatUserStatus {
constexpr int Offline = 0;
constexpr int Invisible = 1;
constexpr int Online = 2;
constexpr int Away = 3;
constexpr int DND = 4;
constexpr int LFG = 5;
constexpr int Playing = 6;
}  // namespace ChatUserStatus

// Reports of the chat client, delivered inside Service() on the caller's thread.
class ChatListener {
public:
    virtual ~ChatListener() = default;
    enum class DebugLevel { Error = 1, Warning = 2, Info = 3 };
    virtual void DebugReturn(DebugLevel level, const std::string& message) {}
    virtual void OnDisconnected() {}
    virtual void OnConnected() {}
    virtual void OnChatStateChange(ChatState state) {}
    virtual void OnGetMessages(const std::string& channelName, const std::vector<std::string>& senders,
                               const std::vector<NetValue>& messages) {}
    virtual void OnPrivateMessage(const std::string& sender, const NetValue& message, const std::string& channelName) {}
    virtual void OnSubscribed(const std::vector<std::string>& channels, const std::vector<bool>& results) {}
    virtual void OnUnsubscribed(const std::vector<std::string>& channels) {}
    virtual void OnStatusUpdate(const std::string& user, int status, bool gotMessage, const NetValue& message) {}
    virtual void OnUserSubscribed(const std::string& channel, const std::string& user) {}
    virtual void OnUserUnsubscribed(const std::string& channel, const std::string& user) {}
};

class ChatClient {
public:
    explicit ChatClient(ChatListener& listener, ConnectionProtocol protocol = ConnectionProtocol::Udp);
    ~ChatClient();
    ChatClient(const ChatClient&) = delete;
    ChatClient& operator=(const ChatClient&) = delete;

    // "host:port" of the service; empty: the embedded default on loopback (the networking
    // service's settings().server is the game's choice).
    std::string serverAddress;
    int connectTimeoutMs = 5000;

    // False when the application id is empty or a connection is under way.
    bool Connect(const std::string& appId, const std::string& appVersion, const AuthenticationValues& auth);
    // Sends, receives and delivers the reports that are due.
    void Service();
    void Disconnect();
    bool SetOnlineStatus(int status, const std::string& message = "");
    bool SendPrivateMessage(const std::string& target, const NetValue& message, bool forwardAsWebhook = false);

    ChatState state() const { return state_; }
    bool CanChat() const { return state_ == ChatState::ConnectedToFrontEnd; }
    const std::string& userId() const { return userId_; }
    const std::string& appId() const { return appId_; }

private:
    void SetState(ChatState s);
    void SetLive(bool on);
    bool live_ = false;
    void Handle(const std::string& data);
    ChatListener& listener_;
    EnetLink link_;
    ChatState state_ = ChatState::Uninitialized;
    std::string appId_, appVersion_, userId_;
    std::string helloBytes_;
};

}  // namespace platform
