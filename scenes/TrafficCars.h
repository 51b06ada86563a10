#pragma once
// The traffic car templates: four wheel colliders, a box body tagged "AI", the driver on the
// root, wheel meshes that follow their colliders and a brake lamp.
#include "platform/math/Math.h"
#include <string>
#include <vector>

namespace platform {
class Engine;
class GameObject;
}

namespace scenes {

// The names of the traffic car templates.
const std::vector<std::string>& TrafficCarTemplateNames();
// Registers them (once per engine; later calls do nothing).
void RegisterTrafficCars(platform::Engine& e);
// One traffic car with the given body colour; the driver's path is left to the caller.
platform::GameObject* BuildTrafficCar(platform::Engine& e, const std::string& name, platform::Color body);

}  // namespace scenes
