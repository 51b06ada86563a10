/*
 * Lets only the master start, and only with exactly two players in the room; any other count shows
 * a warning for three seconds. Starting stores the mode and route, then loads the map. The other
 * member stored the same two values on joining, and scene syncing is turned on in Awake.
 */
#include "rooms/CurrentRoomCanvas.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "rooms/RoomUi.h"

using namespace platform;

void CurrentRoomCanvas::Awake() { Net::SetAutomaticallySyncScene(true); }

void CurrentRoomCanvas::OnClickStart() {
    if (!Net::IsMasterClient()) return;
    auto* room = Net::CurrentRoom();
    if (room && room->playerCount() == 2) {
        RPC_LoadGameOthersPlayer();
        room->SetIsOpen(false);
    } else {
        platform::Show(warningTombolMulai, true);
        StartCoroutine(Jeda2());
    }
}

static void StoreSharedPatrol() {
    PlayerPrefs::SetString("Mode", "ModePatroli");
    PlayerPrefs::SetInt("JalurPatroli", 0);
}

void CurrentRoomCanvas::OnJoinedRoom() {
    if (!Net::IsMasterClient()) StoreSharedPatrol();
}

void CurrentRoomCanvas::RPC_LoadGameOthersPlayer() {
    // Pausing the queue before the load keeps network messages from being handled in the scene
    // being left.
    Net::SetMessageQueueRunning(false);
    StoreSharedPatrol();
    Net::LoadLevel("Kota 1");
}

Routine CurrentRoomCanvas::Jeda2() {
    co_await WaitForSeconds(3);
    platform::Show(warningTombolMulai, false);
}

