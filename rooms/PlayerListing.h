#pragma once
#include "platform/core/Engine.h"
#include "platform/net/NetTypes.h"
#include "platform/ui/UI.h"

// One entry of the room panel's member list: a member's name.
class PlayerListing : public platform::Behaviour {
    PATROLI_BEHAVIOUR(PlayerListing)
public:
    platform::PlayerRef NetworkPlayer;
    platform::Handle<platform::Text> _playeName;

    platform::Text* PlayerName() const { return _playeName.get(); }

    PATROLI_FIELDS(PATROLI_READONLY(NetworkPlayer, NetworkPlayer ? NetworkPlayer->nickName() : std::string()), _playeName)
    void ApplyNetworkPlayer(const platform::PlayerRef& member);
};
