#pragma once
#include "platform/core/Engine.h"
#include "platform/ui/UI.h"
#include <string>

// One entry of the lobby's room list: the room's name and its player count; a tap opens the
// join pop-up.
class RoomListing : public platform::Behaviour {
    PATROLI_BEHAVIOUR(RoomListing)
public:
    platform::Handle<platform::Text> _roomNameText;
    platform::Handle<platform::Text> _textPlayer;
    std::string RoomName;
    bool Updated = false;

    platform::Text* RoomNameText() const { return _roomNameText.get(); }
    platform::Text* textplayer() const { return _textPlayer.get(); }

    void Start() override;
    void OnDestroy() override;
    PATROLI_FIELDS(_roomNameText, _textPlayer, RoomName, Updated)

    void SetRoomNameText(const std::string& text);
};
