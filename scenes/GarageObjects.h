#pragma once
// The garage of the main menu: the car turntable with its orbit camera, the stepping and use
// buttons, the shop's badge, and the profile area with the player photo.

namespace platform {
class Engine;
class GameObject;
}

namespace scenes {

void AddGarage(platform::Engine& e, platform::GameObject* canvas, platform::GameObject* home);

// Buttons bound to the ad manager's banner and rewarded-video operations, in a row under
// `parent`; `all` adds the native banners and the custom places.
void AddAdButtons(platform::Engine& e, platform::GameObject* parent, bool all);

}  // namespace scenes
