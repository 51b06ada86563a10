/*
 * Declares the friend list component, which keeps a handle to each row it creates so that they can
 * be destroyed together.
 */
#pragma once
#include "platform/core/Engine.h"
#include "platform/net/NetCallbacks.h"
#include <string>
#include <vector>
#include "friends/FriendListing.h"


// The lobby's friend list, filled from the networking service's friend look-ups.
class FriendLayoutGroup : public platform::Behaviour, public platform::NetCallbacks {
    PATROLI_BEHAVIOUR(FriendLayoutGroup)
public:
    static platform::Handle<FriendLayoutGroup> instance;
    std::string friendListingTemplate;
    // User ID of the friend last passed to FriendAdded, set even when no row could be made.
    std::string namateman;

    const std::string& FriendListingTemplate() const { return friendListingTemplate; }
    // Returns the list itself, so a caller's changes affect what FriendRemoved destroys.
    std::vector<platform::Handle<FriendListing>>& FriendList() { return _friendListing; }

    void Awake() override;
    PATROLI_FIELDS(friendListingTemplate, _friendListing, namateman)

    void OnFriendListUpdate(const std::vector<platform::FriendInfo>& friends) override;
    void FriendAdded(const platform::FriendInfo& friendInfo);
    void FriendRemoved();

private:
    std::vector<platform::Handle<FriendListing>> _friendListing;
};
