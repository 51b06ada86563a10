#pragma once
// The chase mode's objects of a world scene: the fleeing cars walking their point sets on the
// navigation mesh, the health bar, timer and target notice, and the success and failure panels.
#include <vector>

namespace platform {
class Engine;
class GameObject;
class Outline;
}  // namespace platform

namespace scenes {

struct MapData;

struct ChaseSetup {
    std::vector<platform::GameObject*> cars;     // "CarAI i", one per chase set, hidden
    std::vector<platform::GameObject*> display;  // health bar, timer, target notice; hidden
    platform::GameObject* panelBerhasil = nullptr;
    platform::GameObject* panelGagal = nullptr;
    platform::GameObject* buttonSelesai = nullptr;  // bound by the caller (next target)
    platform::GameObject* buttonGagal = nullptr;    // bound by the caller (back to the menu)
    platform::Outline* outline = nullptr;           // on the target notice, off
};

// Bakes the map's walkable surface into the navigation mesh (cached in the data folder).
bool BakeNavMesh(platform::Engine& e, const MapData& map);

// `panelUI` is the controls panel the chase hides when it ends.
ChaseSetup BuildChaseObjects(platform::Engine& e, platform::GameObject* canvas, platform::GameObject* panelUI,
                             const MapData& map);

}  // namespace scenes
