#pragma once
#include "platform/core/Engine.h"
#include "platform/ui/UI.h"

// One entry of the lobby's friend list: a friend's user ID.
class FriendListing : public platform::Behaviour {
    PATROLI_BEHAVIOUR(FriendListing)
public:
    platform::Handle<platform::Text> _playeName;
    platform::Text* PlayerName() const { return _playeName.get(); }
    PATROLI_FIELDS(_playeName)
};
