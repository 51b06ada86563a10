// The map parser, and on what it accepts the road queries and derived data the game runs on.
#include "scenes/map/MapData.h"
#include <cmath>
#include <cstdlib>

using namespace scenes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MapData m;
    try {
        m = ParseMap(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
    } catch (const MapError&) {
        return 0;
    }
    // Queries at the corners, the middle and the named points.
    std::vector<Vec3> probes = {{m.ground.minX, 0, m.ground.minZ}, {m.ground.maxX, 0, m.ground.maxZ},
                                {(m.ground.minX + m.ground.maxX) / 2, 0, (m.ground.minZ + m.ground.maxZ) / 2}};
    for (auto& [key, p] : m.points) probes.push_back(p);
    for (auto& p : probes) {
        RoadPoint rp = m.NearestRoadPoint(p);
        if (rp.found && !std::isfinite(rp.distance)) std::abort();
        m.OnRoad(p.x, p.z);
        if (!std::isfinite(m.RoadHeightAt(p.x, p.z)) || !std::isfinite(m.GroundHeightAt(p.x, p.z))) std::abort();
        m.InWater(p.x, p.z);
    }
    m.LaneLoops();
    m.BrakeSpots();
    WalkableMesh w = m.Walkable();
    if (w.indices.size() % 3) std::abort();
    for (unsigned i : w.indices)
        if (i >= w.positions.size()) std::abort();
    return 0;
}
