/*
 * Mirrors the service's rooms in two passes. RoomReceived finds or creates an entry by room name
 * and marks it Updated; RemoveOldRoom then destroys the unmarked ones and clears the marks for the
 * next report.
 */
#include "rooms/RoomLayputGroup.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "rooms/RoomListing.h"
#include "rooms/RoomUi.h"

using namespace platform;

Handle<RoomLayputGroup> RoomLayputGroup::instance;

void RoomLayputGroup::Awake() { instance = this; }

void RoomLayputGroup::OnRoomListUpdate(const std::vector<RoomInfo>&) {
    // The service's current list, not a copy of the report: both are the same list here.
    for (const auto& room : Net::RoomList()) RoomReceived(room);
    // Must follow the loop: run earlier, it would find the marks cleared by the previous report
    // and remove entries of rooms that still exist.
    RemoveOldRoom();
}

void RoomLayputGroup::RoomReceived(const RoomInfo& room) {
    Debug::Log("Succes List RommLisitng");
    RoomListing* entry = nullptr;
    for (auto& h : _roomlisitngbuttons)
        if (h && h->RoomName == room.name) {
            entry = h.get();
            break;
        }
    if (!entry) {
        // Tested only when the room has no entry yet: with 2 of 2 players, 2 >= 2 returns before
        // one is made.
        if (!room.isVisible || room.playerCount >= room.maxPlayers) return;
        entry = rooms::MakeListEntry<RoomListing>(*this, roomListingTemplate);
        if (!entry) return;
        _roomlisitngbuttons.emplace_back(entry);
        if (entry->textplayer())
            entry->textplayer()->text = std::to_string(room.playerCount) + "/" + std::to_string(room.maxPlayers);
    }
    entry->SetRoomNameText(room.name);
    entry->Updated = true;
}

void RoomLayputGroup::RemoveOldRoom() {
    // Collected first, because erasing inside the loop would invalidate its iterators.
    std::vector<Handle<RoomListing>> removed;
    for (auto& h : _roomlisitngbuttons) {
        if (!h) continue;
        if (!h->Updated) removed.push_back(h);
        else h->Updated = false;
    }
    for (auto& h : removed) {
        std::erase(_roomlisitngbuttons, h);
        if (h) engine().Destroy(&h->gameObject());
    }
    // Entries destroyed from outside leave dead handles behind.
    std::erase_if(_roomlisitngbuttons, [](const Handle<RoomListing>& h) { return !h; });
}

