/*
 * Typed text becomes one line, goes out as a remote call and is added to the chat text only when
 * sendchat runs. Receiving a line opens the chat panel and starts a timer that hides it again.
 */
#include "rooms/RoomChat.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "rooms/RoomUi.h"

using namespace platform;

void RoomChat::Awake() {
    if (textChat) textChat->text.clear();
    platform::Show(panelChat, false);
    platform::Show(panelChatTyping, !Net::OfflineMode());
    if (inputChat) inputChat->characterLimit = kMaxLineLength;
    // Lines are text from other players: shown as typed, never as colour markup.
    if (textChat) textChat->richText = false;
}

void RoomChat::RemoteCalls(RpcTable& t) { PATROLI_RPC(t, sendchat); }

void RoomChat::SendText() {
    std::string typed = inputChat ? inputChat->text : "";
    if ((int)typed.size() > kMaxLineLength) typed.resize(kMaxLineLength);
    // The leading newline puts each appended line on its own row, such as Nama#7:halo.
    chatString = "\n" + Net::NickName() + ":" + typed;
    if (auto* view = GetComponent<NetworkView>()) view->RPC("sendchat", RpcTarget::All, chatString);
}

void RoomChat::sendchat(const std::string& chatt) {
    if (textChat) textChat->text += chatt;
    platform::Show(panelChat, true);
    auto* view = GetComponent<NetworkView>();
    // Ownership of this view, not the name in the line, picks the delay: 5 seconds for the owner,
    // 10 otherwise.
    if (view && view->IsMine()) StartCoroutine(Jeda());
    else StartCoroutine(Jeda2());
}

Routine RoomChat::Jeda() {
    co_await WaitForSeconds(5);
    platform::Show(panelChat, false);
}

Routine RoomChat::Jeda2() {
    co_await WaitForSeconds(10);
    platform::Show(panelChat, false);
}

