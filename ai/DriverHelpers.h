#pragma once
// What the computer drivers share: steering to the current waypoint of a path, and what a
// sensor ray hit.
#include "platform/core/GameObject.h"
#include "platform/physics/Physics.h"
#include <string>
#include <vector>

// Steers both front wheels to the current waypoint at the car's own height (maxSteer at a
// waypoint square to the side) and moves on to the next one within `reach`, wrapping after the
// last. A waypoint destroyed under the car leaves the wheels as they are.
void SteerToWaypoint(platform::Transform& car, const std::vector<platform::Transform*>& path,
                     const std::vector<platform::Handle<platform::GameObject>>& live, int& current, float reach,
                     float maxSteer, platform::WheelCollider* fl, platform::WheelCollider* fr);

// Whether what a ray hit carries `tag`: the collider's own object first, then the object of the
// body it belongs to. A car's tags sit on its parts (the player's "Player" on its body collider,
// "PlayerMain" on the root with the rigid body), and a ray reports the root.
bool HitHasTag(const platform::RaycastHit& hit, const std::string& tag);
