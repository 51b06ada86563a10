#pragma once
#include <string>
#include <vector>

namespace platform {
class Engine;
class GameObject;
}

namespace scenes {

struct MapData;

void RegisterMenuScenes(platform::Engine& e);
void RegisterWorldScenes(platform::Engine& e);
void RegisterTemplates(platform::Engine& e);
// The player car templates, by the garage's car index.
std::vector<std::string> CarTemplateNames();
// A still model of garage car `index` (no physics), for the garage's turntable.
platform::GameObject* BuildCarModel(platform::Engine& e, int index, platform::GameObject* parent);

// Services every scene expects (the ad manager, which survives loads).
void AddMenuServices(platform::Engine& e);
// What later subsystems add to the menu canvas (wallet, garage, settings, lobby...).
void AddMenuContent(platform::Engine& e, platform::GameObject* canvas);
// What later subsystems add to a world scene (missions, traffic, settings...).
void AddWorldContent(platform::Engine& e, platform::GameObject* canvas, const MapData* map);
// Why the world scene's map cannot be loaded ("" when it can, or when the scene has no map).
std::string MapProblem(const std::string& scene);
// What a random match arena holds besides the map and the car set-up: the way back to the menu
// and the room chat.
void AddArenaContent(platform::Engine& e, platform::GameObject* canvas);
// How many patrol routes a world scene offers; the menu's route buttons match it.
int PatrolRouteCount(const std::string& scene);

}  // namespace scenes
