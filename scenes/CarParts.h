#pragma once
// Pieces every car body is built from: box parts, materials and the four wheels.
#include "platform/math/Math.h"
#include <array>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class Engine;
class GameObject;
class MeshRenderer;
class WheelCollider;
struct Material;
}

namespace scenes {

std::shared_ptr<platform::Material> MakeMaterial(platform::Color c, bool emissive = false, bool transparent = false);

// A child object with one box mesh whose vertices carry vertexColor, drawn with material.
platform::MeshRenderer* BoxPart(platform::Engine& e, platform::GameObject* parent, const std::string& name,
                                platform::Vec3 center, platform::Vec3 size, platform::Color vertexColor,
                                std::shared_ptr<platform::Material> material);
// White vertices, the colour on the material (lamps can swap the material).
platform::MeshRenderer* TintedBox(platform::Engine& e, platform::GameObject* parent, const std::string& name,
                                  platform::Vec3 center, platform::Vec3 size, platform::Color c, bool emissive = false,
                                  bool transparent = false);
// The colour on the vertices, a white material.
platform::MeshRenderer* PaintedBox(platform::Engine& e, platform::GameObject* parent, const std::string& name,
                                   platform::Vec3 center, platform::Vec3 size, platform::Color c, bool emissive = false);

// Wheel slot i (FL, FR, RL, RR) of a car whose wheels sit at (+-x, 0, +-z).
platform::Vec3 WheelOffset(int i, float x, float z);

// The four wheel colliders at their slots, each given its tyre visual by tyre(wheel object, collider).
std::array<platform::WheelCollider*, 4> AddWheels(
    platform::Engine& e, platform::GameObject* car, float x, float z, float radius,
    const std::function<void(platform::GameObject&, platform::WheelCollider*)>& tyre);
// A tinted tyre box under the wheel that turns with its collider.
void AddAiTyre(platform::Engine& e, platform::GameObject& wheel, platform::WheelCollider* w, platform::Vec3 size);

}  // namespace scenes
