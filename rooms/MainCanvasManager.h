#pragma once
#include "platform/core/Engine.h"
#include "rooms/CurrentRoomCanvas.h"
#include "rooms/LobbyCanvas.h"


// The menu's registry of its two multiplayer canvases; room-list entries find the lobby
// canvas through it.
class MainCanvasManager : public platform::Behaviour {
    PATROLI_BEHAVIOUR(MainCanvasManager)
public:
    static platform::Handle<MainCanvasManager> instan;
    platform::Handle<LobbyCanvas> _lobbyCanvas;
    platform::Handle<CurrentRoomCanvas> _currentRoomCanvas;

    LobbyCanvas* lobbyCanvas() const { return _lobbyCanvas.get(); }
    CurrentRoomCanvas* currentRoomCanvas() const { return _currentRoomCanvas.get(); }

    void Awake() override;
    PATROLI_FIELDS(_lobbyCanvas, _currentRoomCanvas)
};
