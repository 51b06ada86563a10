#pragma once
// The escort mode's objects and the ambient traffic of a world scene.
#include <vector>

namespace platform {
class Engine;
class GameObject;
}

namespace scenes {

struct MapData;

// Every object of the escort mode (convoy, start point, its route), as the set-up switches them.
std::vector<platform::GameObject*> BuildEscortObjects(platform::Engine& e, platform::GameObject* canvas, const MapData& map);

// The traffic spawner (following the player's car), lane loops and brake sectors.
void AddTraffic(platform::Engine& e, const MapData& map);

}  // namespace scenes
