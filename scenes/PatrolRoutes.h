#pragma once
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

PatrolSetup BuildPatrolRoutes(platform::Engine& e, platform::GameObject* canvas, const MapData& map);

}  // namespace scenes
