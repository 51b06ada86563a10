/*
 * Ties an entry's button to the lobby canvas found through the main canvas manager; with either
 * absent, the button is not bound here.
 */
#include "rooms/RoomListing.h"
#include "rooms/LobbyCanvas.h"
#include "rooms/MainCanvasManager.h"

using namespace platform;

void RoomListing::Start() {
    if (!MainCanvasManager::instan) return;
    LobbyCanvas* lobby = MainCanvasManager::instan->lobbyCanvas();
    if (!lobby) return;
    if (auto* b = GetComponent<Button>()) BindClick(b, lobby, &LobbyCanvas::OnClick_PopUpJoinRoom, "LobbyCanvas.OnClick_PopUpJoinRoom");
}

void RoomListing::OnDestroy() {
    if (auto* b = GetComponent<Button>()) {
        b->onClick = nullptr;
        b->handler.clear();
    }
}

// RoomName is the key the list matches reports against, so it is set even without a label.
void RoomListing::SetRoomNameText(const std::string& text) {
    RoomName = text;
    if (_roomNameText) _roomNameText->text = text;
}

