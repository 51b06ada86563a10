// What the world scenes hold besides the map, the car set-up and the dashboard: the mission
// objects of every mode.
#include "platform/core/Engine.h"
#include "scenes/Scenes.h"

namespace scenes {

void AddWorldContent(platform::Engine&, platform::GameObject*, const MapData*) {}

}  // namespace scenes
