/*
 * Keeps one entry per room member, driven by the room callbacks. Joining clears the list and
 * refills it from the current room; later arrivals and departures change single entries through
 * the same two helpers.
 */
#include "rooms/PlayerLayoutGroup.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "rooms/PlayerListing.h"
#include "rooms/RoomUi.h"

using namespace platform;

void PlayerLayoutGroup::OnJoinedRoom() {
    // Iterates over a copy, since destroying a child can change the child list being walked.
    for (auto* child : std::vector<Transform*>(transform().children())) engine().Destroy(&child->gameObject());
    _playerlisitng.clear();
    if (auto* room = Net::CurrentRoom())
        for (const auto& member : room->players()) PlayerJoinedRoom(member);
}

void PlayerLayoutGroup::OnPlayerEnteredRoom(const PlayerRef& player) { PlayerJoinedRoom(player); }

void PlayerLayoutGroup::OnPlayerLeftRoom(const PlayerRef& player) { PlayerLeftRoom(player); }

void PlayerLayoutGroup::OnMasterClientSwitched(const PlayerRef&) { Net::LeaveRoom(true); }

void PlayerLayoutGroup::PlayerJoinedRoom(const PlayerRef& member) {
    if (!member) return;
    // Drops an earlier entry for the same member first, so a repeated join report replaces it
    // instead of adding a second.
    PlayerLeftRoom(member);
    auto* entry = rooms::MakeListEntry<PlayerListing>(*this, playerListingTemplate);
    if (!entry) return;
    // Named by actor number, so each member's entry has a path of its own.
    entry->gameObject().SetName("PlayerListing" + std::to_string(member->actorNumber()));
    entry->ApplyNetworkPlayer(member);
    _playerlisitng.emplace_back(entry);
}

void PlayerLayoutGroup::PlayerLeftRoom(const PlayerRef& member) {
    for (size_t i = 0; i < _playerlisitng.size(); ++i) {
        auto& h = _playerlisitng[i];
        if (h && h->NetworkPlayer == member) {
            engine().Destroy(&h->gameObject());
            // Erasing shifts later entries and invalidates h, so the search ends here.
            _playerlisitng.erase(_playerlisitng.begin() + (long)i);
            return;
        }
    }
}

void PlayerLayoutGroup::OnClickLeaveRoom() { Net::LeaveRoom(true); }

