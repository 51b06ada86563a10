#pragma once
#include "platform/core/Engine.h"
#include "platform/net/NetCallbacks.h"
#include <string>
#include <vector>
#include "rooms/PlayerListing.h"


// The room panel's member list; leaves the room when the master client changes, so when the
// master leaves the other member leaves too.
class PlayerLayoutGroup : public platform::Behaviour, public platform::NetCallbacks {
    PATROLI_BEHAVIOUR(PlayerLayoutGroup)
public:
    std::string playerListingTemplate;

    std::vector<platform::Handle<PlayerListing>>& PlayerLisitngs() { return _playerlisitng; }

    PATROLI_FIELDS(playerListingTemplate, _playerlisitng)

    void PlayerJoinedRoom(const platform::PlayerRef& member);
    void PlayerLeftRoom(const platform::PlayerRef& member);
    void OnClickLeaveRoom();

    void OnJoinedRoom() override;
    void OnPlayerEnteredRoom(const platform::PlayerRef& player) override;
    void OnPlayerLeftRoom(const platform::PlayerRef& player) override;
    void OnMasterClientSwitched(const platform::PlayerRef& newMaster) override;

private:
    std::vector<platform::Handle<PlayerListing>> _playerlisitng;
};
