#pragma once
// The settings panel of the main menu and of the world scenes.

namespace platform {
class Engine;
class GameObject;
}
class SettingGameManager;

namespace scenes {

// The panel (hidden) under `canvas`, its open button under `openParent`, and the manager. In a
// world scene `touchControls` is the driving screen's controls object: the steering and
// gearbox sets are made under it.
SettingGameManager* AddSettingsPanel(platform::Engine& e, platform::GameObject* canvas, platform::GameObject* openParent,
                                     platform::GameObject* touchControls);

}  // namespace scenes
