#pragma once
// The world maps as data: ground, roads, junctions, buildings, trees, water and the named
// points and paths the missions use. Read from the packed resources "maps/<name>" (JSON).
//
// Traffic keeps to the right: every road has its forward lanes (running in the order of its
// points) on the right-hand side of its centre line and its backward lanes on the left. A
// one-lane road is one-way, forward. Lane polylines always list points in driving direction.
//
// File layout (points are [x, y, z], or [x, z] taking the height from context):
//   name, scene, traffic ("right")
//   ground {min [x, z], max [x, z], height, cell, color "#RRGGBB", texture}
//   roads [{name, closed, width, lanes, points}]        junctions [{name, position, radius}]
//   buildings [{base, size [w, h, d], yaw, color}]       trees [{position, height, radius}]
//   water [{name, polygon | rect [[x, z], [x, z]], level, bed, color "#RRGGBBAA", texture}]
//   points {key: point}   patrolRoutes [{name, checkpoints}]   chaseSets [{name, points}]
//   escort {start, path}  sceneChanges [{scene, position, size}]
// scripts/genmaps.py writes the shipped maps.
#include "platform/math/Math.h"
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace scenes {

using platform::Color;
using platform::Vec3;

// Bad or missing map data; the message names the map and the offending entry.
class MapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MapGround {
    float minX = 0, minZ = 0, maxX = 0, maxZ = 0;
    float height = 0;  // of the flat ground; water beds sink below it
    float cell = 5;    // grid size of the ground mesh
    Color color = Color::White();
    std::string texture;
};

struct MapRoad {
    std::string name;
    std::vector<Vec3> points;  // centre line at surface height
    bool closed = false;       // last point joins the first
    float width = 8;
    int lanes = 2;
    int ForwardLanes() const { return lanes == 1 ? 1 : (lanes + 1) / 2; }
    int BackwardLanes() const { return lanes - ForwardLanes(); }
    size_t SegmentCount() const { return points.size() < 2 ? 0 : (closed ? points.size() : points.size() - 1); }
};

struct MapJunction {
    std::string name;
    Vec3 position{0};
    float radius = 6;
};

struct MapBuilding {
    Vec3 base{0};  // centre of the footprint at ground level
    Vec3 size{1};  // footprint width (x), height (y), depth (z) before the turn
    float yaw = 0; // degrees about up
    Color color = Color::White();
};

struct MapTree {
    Vec3 position{0};
    float height = 6;
    float radius = 2;  // of the crown
};

struct MapWater {
    std::string name;
    std::vector<Vec3> polygon;  // outline at `level`
    float level = 0;            // surface
    float bed = -1;             // ground height inside the outline
    Color color{0.2f, 0.45f, 0.7f, 0.5f};
    std::string texture = "water";
};

struct MapPath {
    std::string name;
    std::vector<Vec3> points;
};

struct MapSceneChange {
    std::string scene;
    Vec3 position{0};  // on the road surface
    Vec3 size{8, 4, 8};
};

// One lane of one road, as driven.
struct Lane {
    int road = 0;
    int index = 0;      // 0 = leftmost lane looking along the road's point order
    bool forward = true;
    bool closed = false;
    float width = 4;
    std::vector<Vec3> points;
};

// A closed loop a car can circle for ever: round a block, along the outer edge of the road net,
// round a dead end's turning circle, or a lane of a closed road that meets no junction.
struct LaneLoop {
    std::string name;
    int road = 0;
    std::vector<Vec3> points;  // the last point leads back to the first
};

// A place on a lane loop where cars should slow down: before a junction or a sharp bend.
struct BrakeSpot {
    Vec3 position{0};
    Vec3 forward{0, 0, 1};  // driving direction
    float length = 10;
    float width = 3;
    bool junction = false;  // false: a bend
    int loop = 0;
};

struct RoadPoint {
    bool found = false;   // false only when the map has no roads
    int road = -1;
    int segment = -1;
    Vec3 point{0};        // nearest point of the centre line, at surface height
    Vec3 direction{0, 0, 1};  // of the centre line there, in point order
    float distance = 0;   // horizontal, from the query to `point`
    bool onRoad = false;  // the query lies within the road's width
};

// Ground and road surfaces for the navigation mesh baker.
struct WalkableMesh {
    std::vector<Vec3> positions;
    std::vector<unsigned> indices;  // triangles, counter-clockwise seen from above
};

struct MapData {
    std::string name;    // "kota1"
    std::string scene;   // "Kota 1"
    MapGround ground;
    std::vector<MapRoad> roads;
    std::vector<MapJunction> junctions;
    std::vector<MapBuilding> buildings;
    std::vector<MapTree> trees;
    std::vector<MapWater> water;
    std::vector<std::pair<std::string, Vec3>> points;  // "spawnMaster", "spawnGuest", "arrival"...
    std::vector<MapPath> patrolRoutes;  // checkpoints in order
    std::vector<MapPath> chaseSets;     // walker destinations of each chase car
    std::optional<Vec3> escortStart;
    std::vector<Vec3> escortPath;       // closed loop
    std::vector<MapSceneChange> sceneChanges;
    std::vector<Lane> lanes;            // derived from the roads on load

    std::optional<Vec3> Point(const std::string& key) const;

    RoadPoint NearestRoadPoint(Vec3 p) const;
    bool OnRoad(float x, float z) const;
    // The drivable surface: the highest road under (x, z), else the ground (water beds included).
    float RoadHeightAt(float x, float z) const;
    float GroundHeightAt(float x, float z) const;
    bool InWater(float x, float z) const;

    std::vector<LaneLoop> LaneLoops() const;
    std::vector<BrakeSpot> BrakeSpots(float bendDegrees = 35, float ahead = 15) const;
    const std::vector<MapPath>& PatrolRoutes() const { return patrolRoutes; }
    const std::vector<MapPath>& ChaseSets() const { return chaseSets; }
    const std::vector<Vec3>& EscortPath() const { return escortPath; }

    WalkableMesh Walkable() const;

    // Checks references, counts and that every named point lies on a road; throws MapError.
    void Validate() const;
    // Rebuilds `lanes` from the roads.
    void DeriveLanes();
};

// Reads "maps/<name>" from the packed resources, parses, derives lanes and validates.
MapData LoadMap(const std::string& name);
// The same from JSON text; `name` is used in messages and when the text names no map.
MapData ParseMap(const std::string& json, const std::string& name);

struct MapResult {
    std::optional<MapData> map;
    std::string error;
    explicit operator bool() const { return map.has_value(); }
};
// LoadMap without exceptions.
MapResult TryLoadMap(const std::string& name);

// The map file that a world scene is built from ("Kota 1" -> "kota1"); empty when none.
std::string MapNameForScene(const std::string& scene);

// Points along a polyline at most `spacing` apart, keeping the original corners.
std::vector<Vec3> Densify(const std::vector<Vec3>& points, float spacing, bool closed);

}  // namespace scenes
