/*
 * Passes the one engine it is given to the registration functions for scenes, templates and
 * commands, one after the other; it builds no objects of its own.
 */
#include "app/App.h"
#include "ai/PathAI.h"
#include "shell/FpsCounter.h"
#include "platform/gallery/GalleryPicker.h"
#include "scenes/OnlineObjects.h"
#include "scenes/Scenes.h"

namespace app {

void RegisterGame(platform::Engine& engine) {
    scenes::RegisterMenuScenes(engine);
    scenes::RegisterWorldScenes(engine);
    scenes::RegisterTemplates(engine);
    scenes::RegisterOnlineTemplates(engine);
    PathAI::RegisterCommands(engine);
    FpsCounter::RegisterCommands(engine);
    platform::RegisterGalleryCommands(engine);
}

}  // namespace app
