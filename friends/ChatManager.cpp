/*
 * Runs friend invitations over two connections: the chat client carries the invitation, and Net
 * carries the two-player room. The open and accept buttons set isConnecting or isReadyJoin and
 * connect if needed; OnConnectedToMaster then reads those flags to create or join the room. A chat
 * message is only stored on arrival, and Update turns it into the visible panel. Leaving the room
 * resets the panels and reloads the scene, while a lost connection shows a timed popup.
 */
#include "friends/ChatManager.h"
#include "platform/core/Format.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "rooms/RoomUi.h"
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

using namespace platform;

namespace {

// A number as "{0:X}" writes it: upper-case hexadecimal without leading zeros; negative
// values as their 32-bit two's complement.
std::string Hex(int32_t v) {
    // Eight hex digits and the terminator are the longest result, so 16 bytes cannot be overrun.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", (unsigned)v);
    return buf;
}

// Round half to even into 32 bits. Past the 32-bit range the value wraps, so the diagnostic ID
// stays an ID of three parts instead of failing after about 36 minutes of play.
int32_t ToInt32Wrapping(double x) {
    double r = std::nearbyint(x);
    if (!std::isfinite(r)) return 0;
    // Reduces to 0..2^32-1 first, because converting an out-of-range double straight to an integer
    // is undefined. For example 3000000000 stays as it is, becomes -1294967296 as int32_t, and Hex
    // prints it as B2D05E00.
    double m = std::fmod(r, 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return (int32_t)(uint32_t)m;
}

// A message's content as text: a text as it is, a number or flag as it prints.
std::string MessageText(const NetValue& v) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    // A flag gives "True" with a capital, which does not equal the lower-case "true" that Update
    // compares with.
    if (auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
    if (auto* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
    if (auto* f = std::get_if<float>(&v)) return FormatNumber(*f);
    return "";
}

}  // namespace

std::string ChatManager::GetUniqueID() {
    using namespace std::chrono;
    // Seconds since 1970-01-01 08:00:00 UTC.
    double s = duration<double>(system_clock::now().time_since_epoch()).count() - 8 * 3600.0;
    double t = Engine::Current().time().realtimeSinceStartup * 1000000.0;
    // A generator made anew with the default seed yields the same r on each call, so IDs differ
    // only through the two time parts.
    std::mt19937 fresh;  // default seed, as the ID asks
    int32_t r = (int32_t)std::uniform_int_distribution<int32_t>(0, 999999999)(fresh);
    std::string id = Hex(ToInt32Wrapping(s)) + Hex(ToInt32Wrapping(t)) + Hex(r);
    Debug::Log("Generated Unique ID: " + id);
    return id;
}

void ChatManager::Awake() { GetUniqueID(); }

void ChatManager::Start() {
    // Without a chat app ID chatclient stays null, which is why the other methods test it before
    // use.
    if (Net::Settings().appIdChat.empty()) return;
    GetConnected();
    // The flag is up just while offline mode is switched off, so that OnLeftRoom and
    // OnDisconnected ignore reports raised during that call.
    offlineAtStart_ = Net::OfflineMode();
    Net::SetOfflineMode(false);
    offlineAtStart_ = false;
    Net::Disconnect();
    platform::Show(_panelInputField, false);
}

// Uses the nickname as user ID for both services. The invitation depends on this: the chat
// sender's name is later used as the name of the room to join.
void ChatManager::GetConnected() {
    chatclient = std::make_unique<ChatClient>(*this, ConnectionProtocol::Udp);
    chatclient->serverAddress = Net::Settings().server;
    AuthenticationValues auth;
    auth.authType = AuthType::None;
    auth.userId = Net::NickName();
    Net::SetAuthValues(auth);
    chatclient->Connect(Net::Settings().appIdChat, "1.0.1", AuthenticationValues{AuthType::None, Net::NickName(), {}});
}

void ChatManager::Update() {
    if (chatclient) chatclient->Service();
    // Runs each frame while the text is "true", so hiding the panel alone would not last;
    // OnCLick_Tolak changes the text as well.
    if (inviteShow == "true") {
        platform::Show(PanelInvite, true);
        if (textSender) textSender->text = senderInvite;
    }
}

void ChatManager::OnConnected() {
    if (chatclient) chatclient->SetOnlineStatus(ChatUserStatus::Online);
}

// Keeps one invitation at a time: a newer message replaces both the content and the sender.
void ChatManager::OnPrivateMessage(const std::string& sender, const NetValue& message, const std::string&) {
    inviteShow = MessageText(message);
    senderInvite = sender;
}

void ChatManager::OnUserSubscribed(const std::string& channel, const std::string& user) {
    Debug::Log("Chat: " + user + " subscribed to " + channel);
}

void ChatManager::OnUserUnsubscribed(const std::string& channel, const std::string& user) {
    Debug::Log("Chat: " + user + " unsubscribed from " + channel);
}

void ChatManager::ConnectNetwork() { Net::ConnectUsingSettings(_GameVersions); }

void ChatManager::OnClick_BukaMenuModeFriend() {
    platform::Show(_Panel1, true);
    // Set before connecting, so that OnConnectedToMaster finds the request waiting.
    isConnecting = true;
    if (!Net::IsConnected()) ConnectNetwork();
}

// Each flag is cleared only when its request could be sent; otherwise it stays set and the next
// connection to the master tries again.
void ChatManager::OnConnectedToMaster() {
    if (isReadyJoin) {
        if (Net::JoinRoom(senderInvite)) {
            platform::Show(menuModeFriends, true);
            isReadyJoin = false;
        } else {
            Debug::Log("Joind Romm Failed");
        }
    }
    if (isConnecting) {
        RoomOptions o;
        o.isVisible = true;
        o.isOpen = true;
        o.maxPlayers = 2;
        // The room is named after its owner, matching the senderInvite that the invited player
        // passes to JoinRoom.
        if (Net::CreateRoom(Net::NickName(), o, TypedLobby::Default())) {
            Debug::Log("create room sucessfully send");
            platform::Show(menuModeFriends, true);
            isConnecting = false;
        } else {
            Debug::Log("create room failed to send");
        }
    }
}

void ChatManager::OnCreatedRoom() {
    Debug::Log("Room Create Succesfully");
    auto* room = Net::CurrentRoom();
    // The field for naming a friend appears only while the owner is alone in the room; with no
    // current room it is hidden.
    platform::Show(_panelInputField, room && room->playerCount() == 1);
}

void ChatManager::OnCreateRoomFailed(short, const std::string& message) { Debug::Log("create room failed " + message); }

void ChatManager::OnCLick_InputID() { nameUserID = inputID ? inputID->text : ""; }

// Sends to nameUserID, which OnCLick_InputID must have filled beforehand. One second later
// JedaTolak clears the sender's own invitation state and panel.
void ChatManager::SndPrivateMessage() {
    StartCoroutine(JedaTolak());
    if (chatclient) chatclient->SendPrivateMessage(nameUserID, ToNetValue("true"), false);
}

Routine ChatManager::JedaTolak() {
    co_await WaitForSeconds(1);
    OnCLick_Tolak();
}

void ChatManager::OnClick_Terima() {
    isReadyJoin = true;
    if (!Net::IsConnected()) ConnectNetwork();
    // Closes the panel but leaves senderInvite alone, since OnConnectedToMaster still needs it to
    // join the room.
    OnCLick_Tolak();
}

void ChatManager::OnCLick_Tolak() {
    inviteShow = "false";
    platform::Show(PanelInvite, false);
}

void ChatManager::OnClick_TutupMenuModeFriend() {
    // The result is taken before disconnecting, as it decides whether OnLeftRoom has to be called
    // by hand.
    bool leaving = Net::LeaveRoom(true);
    Net::Disconnect();
    // Not in a room (the connection never came): no report will close the panels, so close
    // them here as the report would.
    if (!leaving) OnLeftRoom();
}

void ChatManager::OnJoinedRoom() {
    auto* room = Net::CurrentRoom();
    inOfflineRoom_ = room && room->isOffline();
}

void ChatManager::OnLeftRoom() {
    if (inOfflineRoom_ || offlineAtStart_) {
        // Cleared after one ignored report, so that leaving a later online room goes through the
        // full reset.
        inOfflineRoom_ = false;
        return;
    }
    platform::Show(_panelInputField, false);
    platform::Show(menuModeFriends, false);
    platform::Show(_Panel1, true);
    SceneManager::LoadScene(SceneManager::ActiveSceneName());
}

void ChatManager::OnDisconnected(DisconnectCause) {
    if (offlineAtStart_) return;
    platform::Show(panelPopUp, true);
    StartCoroutine(JedaPopUp());
    Debug::Log("Failed To Online Please Check Your Conection");
    // Drops the pending room creation, so a later connection made to accept an invitation does not
    // also open a room.
    isConnecting = false;
    platform::Show(_Panel1, true);
}

Routine ChatManager::JedaPopUp() {
    co_await WaitForSeconds(5);
    platform::Show(panelPopUp, false);
}

void ChatManager::OnClick_Panduan() {
    if (panelPanduan) panelPanduan->SetActive(!panelPanduan->activeSelf());
}

void ChatManager::OnApplicationQuit() {
    if (chatclient) chatclient->Disconnect();
}

void ChatManager::OnDestroy() {
    // A scene reload ends this component; its chat connection ends with it.
    if (chatclient) chatclient->Disconnect();
}

