#pragma once
// Small synthetic maps for navigation tests: a flat square with a tall wall across its middle.
#include "platform/math/Math.h"
#include <vector>

namespace navtest {

struct Tris {
    std::vector<platform::Vec3> verts;
    std::vector<unsigned> tris;
    void Quad(platform::Vec3 a, platform::Vec3 b, platform::Vec3 c, platform::Vec3 d) {
        unsigned i = (unsigned)verts.size();
        verts.insert(verts.end(), {a, b, c, d});
        tris.insert(tris.end(), {i, i + 1, i + 2, i, i + 2, i + 3});
    }
    // Closed box, every face, as a renderer would draw it.
    void Box(platform::Vec3 lo, platform::Vec3 hi) {
        using platform::Vec3;
        Quad({lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z});
        Quad({lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z});
        Quad({lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z});
        Quad({lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z});
        Quad({lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z});
        Quad({hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z});
    }
};

// Ground from -half to +half on x and z, wall at x in [-2, 2], z in [-wallHalf, wallHalf], 4 m tall.
inline Tris PlaneWithWall(float half = 30, float wallHalf = 15) {
    Tris t;
    // A grid of ground quads so the mesh is not one huge triangle pair.
    const int n = 6;
    const float step = 2 * half / n;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            float x0 = -half + i * step, z0 = -half + j * step;
            t.Quad({x0, 0, z0}, {x0, 0, z0 + step}, {x0 + step, 0, z0 + step}, {x0 + step, 0, z0});
        }
    t.Box({-2, 0, -wallHalf}, {2, 4, wallHalf});
    return t;
}

}  // namespace navtest
