#include "ads/AdManager.h"
#include "platform/core/Engine.h"
#include "scenes/GarageObjects.h"
#include "scenes/OnlineObjects.h"
#include "scenes/Scenes.h"
#include "scenes/SettingsObjects.h"
#include "scenes/UiBuilder.h"
#include "scenes/StatusBarObjects.h"
#include "scenes/WalletObjects.h"
#include "settings/TextManager.h"

namespace scenes {

void AddMenuServices(platform::Engine& e) {
    CreateAdManagerObject(e);
    // Loads the stored language before any text of the scene fills itself.
    e.CreateObject("TextManager")->AddComponent<TextManager>();
}

void AddMenuContent(platform::Engine& e, platform::GameObject* canvas) {
    WalletObjects wallet = AddMenuWallet(e, canvas);
    // Clear of the hidden test button in the corner and of the star panel.
    AddStatusBar(e, canvas, 300, 30);
    platform::Transform* home = canvas->transform().Find("PanelMenuAwal");
    platform::GameObject* homeObj = home ? &home->gameObject() : canvas;
    AddGarage(e, canvas, homeObj);
    if (wallet.canvasUji) {
        auto* row = MakeRect(e, wallet.canvasUji, "RowIklan", Rect::At({0.5f, 0}, {0, 50}, {700, 60}));
        AddAdButtons(e, row, true);
    }
    AddSettingsPanel(e, canvas, homeObj, nullptr);
    AddMenuOnline(e, canvas);
}

}  // namespace scenes
