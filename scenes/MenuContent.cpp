#include "ads/AdManager.h"
#include "platform/core/Engine.h"
#include "scenes/Scenes.h"

namespace scenes {

void AddMenuServices(platform::Engine& e) { CreateAdManagerObject(e); }

void AddMenuContent(platform::Engine&, platform::GameObject*) {}

}  // namespace scenes
