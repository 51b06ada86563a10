#include "friends/FriendLayoutGroup.h"
#include "friends/FriendListing.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"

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
    auto* obj = engine().Instantiate(friendListingTemplate, Vec3(0, 0, 0), Identity());
    if (!obj) {
        Debug::LogWarning("friend entry template missing: " + friendListingTemplate);
        return;
    }
    obj->transform().SetParent(&transform(), false);
    auto* entry = obj->GetComponent<FriendListing>();
    if (!entry) {
        engine().Destroy(obj);
        return;
    }
    if (entry->_playeName) entry->_playeName->text = friendInfo.userId;
    _friendListing.emplace_back(entry);
}

void FriendLayoutGroup::FriendRemoved() {
    auto copy = _friendListing;
    for (auto& h : copy) {
        std::erase(_friendListing, h);
        if (h) engine().Destroy(&h->gameObject());
    }
}

