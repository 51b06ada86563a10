#include "scenes/EscortObjects.h"

namespace scenes {

std::vector<platform::GameObject*> BuildEscortObjects(platform::Engine&, platform::GameObject*, const MapData&) { return {}; }

void AddTraffic(platform::Engine&, const MapData&) {}

}  // namespace scenes
