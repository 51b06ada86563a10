#pragma once
#include "platform/core/Engine.h"
#include "platform/net/RemoteCalls.h"
#include "platform/ui/UI.h"
#include <string>

// Chat lines between the players of a room, sent as a remote call to every client of the room
// through this object's network view.
class RoomChat : public platform::Behaviour, public platform::RemoteCallable {
    PATROLI_BEHAVIOUR(RoomChat)
public:
    platform::Handle<platform::Text> textChat;
    platform::Handle<platform::InputField> inputChat;
    std::string chatString;
    platform::Handle<platform::GameObject> panelChat;
    platform::Handle<platform::GameObject> panelChatTyping;

    // What the input field takes; the server's message cap holds anyway.
    static constexpr int kMaxLineLength = 200;

    void Awake() override;
    PATROLI_FIELDS(textChat, inputChat, chatString, panelChat, panelChatTyping)
    void RemoteCalls(platform::RpcTable& t) override;

    void SendText();
    void sendchat(const std::string& chatt);
    platform::Routine Jeda();
    platform::Routine Jeda2();
};
