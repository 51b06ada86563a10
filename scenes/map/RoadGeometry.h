#pragma once
// One geometry for the roads as drawn and as driven: the mitred offsets of a road's centre line
// (its edges, markings and lanes) and the loops that traffic drives, joined at junctions by
// rounded turns. The map mesh and the lane builder both take their lines from here, so a lane
// can never drift off the road that is drawn for it.
#include "scenes/map/MapData.h"
#include <vector>

namespace scenes {

// Horizontal unit direction from a to b ((0, 0, 1) when they coincide).
Vec3 FlatDir(Vec3 a, Vec3 b);
// Right of a horizontal direction in the left-handed y-up frame: +z forward gives +x.
Vec3 RightOf(Vec3 d);

// Per road point: the mitred right vector, scaled so a line offset along it stays parallel to
// the segments on both sides. The point at sideways offset o is points[i] + rights[i] * o.
std::vector<Vec3> MitredRights(const MapRoad& r);
// The centre line moved `offset` metres to the right of point order, one point per road point.
std::vector<Vec3> OffsetLine(const MapRoad& r, const std::vector<Vec3>& rights, float offset);
// Sideways offset of lane k's centre (0 = leftmost looking along point order).
float LaneOffset(const MapRoad& r, int k);

// The closed loops traffic drives. Roads are cut at their junctions; a car keeps to the right,
// takes the rightmost way out of every junction (so each loop rounds a block, or runs the outer
// edge of the road net) and turns on a circular arc from the end of one lane to the start of
// the next; at a dead end it swings round the end's turning circle. Every lane of each way of
// every road piece belongs to exactly one loop, and no two loops cross or merge in a junction.
// A closed road without junctions gives one loop per lane.
std::vector<LaneLoop> BuildLaneLoops(const MapData& map);

}  // namespace scenes
