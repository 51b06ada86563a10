#include "ads/AdManager.h"
#include "platform/core/Engine.h"
#include "scenes/Scenes.h"
#include "scenes/WalletObjects.h"

namespace scenes {

void AddMenuServices(platform::Engine& e) { CreateAdManagerObject(e); }

void AddMenuContent(platform::Engine& e, platform::GameObject* canvas) { AddMenuWallet(e, canvas); }

}  // namespace scenes
