#include "app/App.h"
#include "scenes/Scenes.h"

namespace app {

void RegisterGame(platform::Engine& engine) {
    scenes::RegisterMenuScenes(engine);
    scenes::RegisterWorldScenes(engine);
    scenes::RegisterTemplates(engine);
}

}  // namespace app
