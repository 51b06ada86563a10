#include "ads/AdManager.h"
#include "platform/core/Engine.h"
#include "scenes/Scenes.h"
#include "scenes/SettingsObjects.h"
#include "scenes/WalletObjects.h"
#include "settings/TextManager.h"

namespace scenes {

void AddMenuServices(platform::Engine& e) {
    CreateAdManagerObject(e);
    // Loads the stored language before any text of the scene fills itself.
    e.CreateObject("TextManager")->AddComponent<TextManager>();
}

void AddMenuContent(platform::Engine& e, platform::GameObject* canvas) {
    AddMenuWallet(e, canvas);
    platform::Transform* home = canvas->transform().Find("PanelMenuAwal");
    AddSettingsPanel(e, canvas, home ? &home->gameObject() : canvas, nullptr);
}

}  // namespace scenes
