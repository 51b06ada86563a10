#pragma once
// Turns MapData into scene objects: batched meshes for the ground, roads, markings,
// buildings, trees and water, the static colliders, and one directional light.
//
// Objects built, all under the root "Map":
//   "Ground"      tag "Terrain": MeshRenderer + MeshCollider (the water beds are dips in it)
//   "Roads"       tag "Terrain": MeshRenderer (surface and kerb skirts) + MeshCollider (surface)
//   "RoadMarkings": MeshRenderer only
//   "Buildings"   MeshRenderer; one child per building with a BoxCollider (not "Terrain", so
//                 the traffic cars' sensors see them)
//   "Trees"       MeshRenderer + MeshCollider of the trunks only
//   "Water"       transparent MeshRenderer, no collider (the game adds its water behaviour)
//   "Directional Light"
#include "scenes/map/MapData.h"
#include <memory>

namespace platform {
class Engine;
class GameObject;
struct MeshData;
}  // namespace platform

namespace scenes {

struct BuiltMap {
    platform::GameObject* root = nullptr;
    platform::GameObject* ground = nullptr;
    platform::GameObject* roads = nullptr;
    platform::GameObject* markings = nullptr;
    platform::GameObject* buildings = nullptr;
    platform::GameObject* trees = nullptr;
    platform::GameObject* water = nullptr;  // null when the map has no water
    platform::GameObject* light = nullptr;
};

BuiltMap BuildMap(platform::Engine& engine, const MapData& map);

// The meshes BuildMap uses, for tools and the navigation baker. Positions are world space.
std::shared_ptr<platform::MeshData> BuildGroundMesh(const MapData& map);
std::shared_ptr<platform::MeshData> BuildRoadSurfaceMesh(const MapData& map);  // roads + junctions, top only

}  // namespace scenes
