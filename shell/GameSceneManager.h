#pragma once
#include "platform/core/Engine.h"
#include "platform/net/Network.h"
#include <string>
#include <vector>

// Spawns the local player's car in a world scene, and leaves the room when asked.
class GameSceneManager : public platform::Behaviour, public platform::NetCallbacks {
    PATROLI_BEHAVIOUR(GameSceneManager)
public:
    static platform::Handle<GameSceneManager> instan;

    std::vector<std::string> carTemplates;  // by stored car index; each a template's name
    platform::Vec3 tempatInstantiate{0, 0, 0};
    platform::Quat rotasiInstantiate = platform::Identity();

    void Awake() override;
    PATROLI_FIELDS(carTemplates, tempatInstantiate, rotasiInstantiate)
    void OnLeftRoom() override;

    void LeaveRoom();
    void QuitApplication();
};
