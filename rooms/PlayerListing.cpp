/*
 * Stores the member; a null one leaves the shown name unchanged.
 */
#include "rooms/PlayerListing.h"

using namespace platform;

void PlayerListing::ApplyNetworkPlayer(const PlayerRef& member) {
    NetworkPlayer = member;
    if (_playeName && member) _playeName->text = member->nickName();
}

