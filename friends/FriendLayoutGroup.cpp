/*
 * Turns the friends held by Net into list rows: each update report reads Net::Friends(), not its
 * own argument, and appends a row per friend without looking for an existing one.
 */
#include "friends/FriendLayoutGroup.h"
#include "friends/FriendListing.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "rooms/RoomUi.h"

using namespace platform;

Handle<FriendLayoutGroup> FriendLayoutGroup::instance;

void FriendLayoutGroup::Awake() { instance = this; }

void FriendLayoutGroup::OnFriendListUpdate(const std::vector<FriendInfo>&) {
    const auto* list = Net::Friends();
    if (!list) return;
    for (const auto& f : *list) {
        FriendAdded(f);
        Debug::Log(f.userId);
        Debug::Log(f.isOnline ? "True" : "False");
    }
}

void FriendLayoutGroup::FriendAdded(const FriendInfo& friendInfo) {
    namateman = friendInfo.userId;
    auto* entry = rooms::MakeListEntry<FriendListing>(*this, friendListingTemplate);
    if (!entry) return;
    if (entry->_playeName) entry->_playeName->text = friendInfo.userId;
    _friendListing.emplace_back(entry);
}

// Empties the whole list, not one friend. It walks a copy because erasing from the vector being
// iterated would invalidate the loop.
void FriendLayoutGroup::FriendRemoved() {
    auto copy = _friendListing;
    for (auto& h : copy) {
        std::erase(_friendListing, h);
        if (h) engine().Destroy(&h->gameObject());
    }
}

