#pragma once
#include <string>
// The patrol routes of a world scene: one route object (its checkpoints) and one patrol
// manager object per route, in route order.
#include <vector>

namespace platform {
class Engine;
class GameObject;
}

namespace scenes {

struct MapData;

struct PatrolSetup {
    std::vector<platform::GameObject*> jalur;           // route i's object
    std::vector<platform::GameObject*> patrolimanager;  // route i's manager object
};

// A mission's finish panel, hidden: its title text "TextSelesai", the stars it paid and the
// continue button "ButtonLanjut" (bound by the caller).
platform::GameObject* MakeFinishPanel(platform::Engine& e, platform::GameObject* canvas, const std::string& name,
                                      const std::string& title);

PatrolSetup BuildPatrolRoutes(platform::Engine& e, platform::GameObject* canvas, const MapData& map);

}  // namespace scenes
