#pragma once
#include "platform/core/Engine.h"
#include "platform/net/NetCallbacks.h"
#include <string>
#include <vector>
#include "rooms/RoomListing.h"


// The lobby's room list: one entry per visible room with space, rebuilt on every room-list
// report of the networking service.
class RoomLayputGroup : public platform::Behaviour, public platform::NetCallbacks {
    PATROLI_BEHAVIOUR(RoomLayputGroup)
public:
    static platform::Handle<RoomLayputGroup> instance;
    std::string roomListingTemplate;

    const std::string& RoomListingTemplate() const { return roomListingTemplate; }
    std::vector<platform::Handle<RoomListing>>& RoomListingButtons() { return _roomlisitngbuttons; }

    void Awake() override;
    PATROLI_FIELDS(roomListingTemplate, _roomlisitngbuttons)

    void OnRoomListUpdate(const std::vector<platform::RoomInfo>& rooms) override;
    void RoomReceived(const platform::RoomInfo& room);
    void RemoveOldRoom();

private:
    std::vector<platform::Handle<RoomListing>> _roomlisitngbuttons;
};
