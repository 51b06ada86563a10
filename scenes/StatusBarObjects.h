#pragma once
// The status bar (connection signal and ping, battery), for the menu and world scene builders.

namespace platform {
class Engine;
class GameObject;
}

namespace scenes {

// Builds "StatusBar" on the canvas, its centre (x, y) pixels from the canvas's top left
// corner (x right, y down).
platform::GameObject* AddStatusBar(platform::Engine& e, platform::GameObject* canvas, float x, float y);

}  // namespace scenes
