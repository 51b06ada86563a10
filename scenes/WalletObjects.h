#pragma once
// The star wallet's scene objects, for the scene builders.

namespace platform {
class Engine;
class GameObject;
class Text;
class Button;
}
class VariabelManager;
class MainManager;
class SaveLoadBinary;

namespace scenes {

struct WalletObjects {
    VariabelManager* variabel = nullptr;
    MainManager* main = nullptr;
    SaveLoadBinary* saveLoad = nullptr;
    platform::Text* textBintang = nullptr;          // the star balance; null when no canvas was given
    platform::Button* tombolUji = nullptr;          // the hidden button that opens the test panel
    platform::GameObject* canvasUji = nullptr;      // the test panel
    platform::GameObject* uiFps = nullptr;          // the frame-rate display
};

// "MenuAwal": the wallet components, the star text in the top-right corner of `canvas`, the
// hidden tap button in its top-left corner, the test panel and the frame-rate display.
WalletObjects AddMenuWallet(platform::Engine& e, platform::GameObject* canvas);

// A world scene: the wallet components the missions pay into, and the star text under
// `canvas` when one is given (parent it to a finish panel or the HUD as the scene wants).
WalletObjects AddWorldWallet(platform::Engine& e, platform::GameObject* canvas = nullptr);

}  // namespace scenes
