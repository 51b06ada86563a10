#include "rooms/PlayerLayoutGroup.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "rooms/PlayerListing.h"

using namespace platform;

void PlayerLayoutGroup::OnJoinedRoom() {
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
    PlayerLeftRoom(member);
    auto* obj = engine().Instantiate(playerListingTemplate, Vec3(0, 0, 0), Identity());
    if (!obj) {
        Debug::LogWarning("member entry template missing: " + playerListingTemplate);
        return;
    }
    obj->transform().SetParent(&transform(), false);
    auto* entry = obj->GetComponent<PlayerListing>();
    if (!entry) {
        engine().Destroy(obj);
        return;
    }
    // Named by actor number, so each member's entry has a path of its own.
    obj->SetName("PlayerListing" + std::to_string(member->actorNumber()));
    entry->ApplyNetworkPlayer(member);
    _playerlisitng.emplace_back(entry);
}

void PlayerLayoutGroup::PlayerLeftRoom(const PlayerRef& member) {
    for (size_t i = 0; i < _playerlisitng.size(); ++i) {
        auto& h = _playerlisitng[i];
        if (h && h->NetworkPlayer == member) {
            engine().Destroy(&h->gameObject());
            _playerlisitng.erase(_playerlisitng.begin() + (long)i);
            return;
        }
    }
}

void PlayerLayoutGroup::OnClickLeaveRoom() { Net::LeaveRoom(true); }

