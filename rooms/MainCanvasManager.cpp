/*
 * Publishes the canvas manager at Awake; a later one replaces the handle.
 */
#include "rooms/MainCanvasManager.h"
#include "rooms/CurrentRoomCanvas.h"
#include "rooms/LobbyCanvas.h"

using namespace platform;

Handle<MainCanvasManager> MainCanvasManager::instan;

void MainCanvasManager::Awake() { instan = this; }

