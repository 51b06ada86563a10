/*
 * Turns triangles into a tiled Detour mesh and moves a crowd of agents over it. Bake checks its
 * input, hashes it with the settings into a key and tries the cache under that key; failing that,
 * it runs BuildTile over the grid, adds the tiles to the mesh and saves them. Both routes end in
 * InitQueryAndCrowd, which the point and path queries and Step depend on. Mesh, query and crowd
 * are dropped together by Free, which also resets the agents' crowd slots, so the next Step places
 * them again from their transforms.
 */
#include "platform/nav/NavMeshService.h"
#include "platform/nav/NavMeshAgent.h"
#include "platform/core/AtomicFile.h"
#include "platform/nav/NavCache.h"
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>
#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace platform {

namespace {

constexpr uint32_t kMaxCacheTiles = 1u << 14;

// Hashes what decides the baked result: the two format versions, the settings except useCache, and
// the raw geometry. A new setting that changes the mesh has to be added here, or an old cache file
// would still match. Each array's length goes in before its data, so moving bytes from one array
// to the other changes the hash input.
uint64_t GeometryKey(const std::vector<Vec3>& verts, const std::vector<unsigned>& tris, const BakeSettings& s) {
    Fnv f;
    f.Add(kNavCacheVersion);
    f.Add(uint32_t(DT_NAVMESH_VERSION));
    for (float v : {s.cellSize, s.cellHeight, s.agentRadius, s.agentHeight, s.agentMaxClimb, s.agentMaxSlope,
                    s.regionMinSize, s.regionMergeSize, s.edgeMaxLen, s.edgeMaxError, s.detailSampleDist,
                    s.detailSampleMaxError})
        f.Add(v);
    f.Add(int32_t(s.tileSize));
    f.Add(uint64_t(verts.size()));
    f.Add(verts.data(), verts.size() * sizeof(Vec3));
    f.Add(uint64_t(tris.size()));
    f.Add(tris.data(), tris.size() * sizeof(unsigned));
    return f.h;
}

// Sixteen zero-padded hex digits plus the terminator fill the 17 bytes; a key of 255 gives
// 00000000000000ff.
std::string HexKey(uint64_t k) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", (unsigned long long)k);
    return buf;
}

// Smallest r with 2^r >= v: 5 gives 3, 8 gives 3, and 0 or 1 gives 0. Needs v no greater than
// 2^31; the caller has limited it to 16384 before.
int Log2Ceil(unsigned v) {
    int r = 0;
    while ((1u << r) < v) ++r;
    return r;
}

// Lets unique_ptr release Recast objects with their own free functions, so every early return in
// BuildTile gives back what was allocated so far.
template <class T, void (*F)(T*)>
struct RcDel {
    void operator()(T* p) const { F(p); }
};
using HfPtr = std::unique_ptr<rcHeightfield, RcDel<rcHeightfield, rcFreeHeightField>>;
using ChfPtr = std::unique_ptr<rcCompactHeightfield, RcDel<rcCompactHeightfield, rcFreeCompactHeightfield>>;
using CsetPtr = std::unique_ptr<rcContourSet, RcDel<rcContourSet, rcFreeContourSet>>;
using PmeshPtr = std::unique_ptr<rcPolyMesh, RcDel<rcPolyMesh, rcFreePolyMesh>>;
using DmeshPtr = std::unique_ptr<rcPolyMeshDetail, RcDel<rcPolyMeshDetail, rcFreePolyMeshDetail>>;

// Flattened input shared by all tiles. The area and extent arrays hold one entry per triangle, in
// the order of the index triples in tris.
struct Geometry {
    std::vector<float> verts;
    std::vector<int> tris;
    std::vector<unsigned char> areas;
    std::vector<float> triMinX, triMaxX, triMinZ, triMaxZ;
};

// One tile's Detour data; empty when the tile holds nothing walkable. False on a Recast failure.
bool BuildTile(rcContext& ctx, const Geometry& g, const BakeSettings& s, const float* worldMin,
               const float* worldMax, int tx, int ty, std::vector<unsigned char>& out) {
    out.clear();
    rcConfig cfg{};
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.agentMaxSlope;
    // Metres become whole cells, rounded to the cautious side: height and radius up, climb down.
    // With the defaults, 2.0 / 0.2 gives 10 cells of headroom, 0.6 / 0.2 gives 3 of climb and 1.2
    // / 0.4 gives a radius of 3.
    cfg.walkableHeight = (int)std::ceil(s.agentHeight / cfg.ch);
    cfg.walkableClimb = (int)std::floor(s.agentMaxClimb / cfg.ch);
    cfg.walkableRadius = (int)std::ceil(s.agentRadius / cfg.cs);
    cfg.maxEdgeLen = (int)(s.edgeMaxLen / cfg.cs);
    cfg.maxSimplificationError = s.edgeMaxError;
    // The settings give a side length in cells, Recast wants an area: 8 becomes 64 cells and 20
    // becomes 400.
    cfg.minRegionArea = (int)(s.regionMinSize * s.regionMinSize);
    cfg.mergeRegionArea = (int)(s.regionMergeSize * s.regionMergeSize);
    cfg.maxVertsPerPoly = DT_VERTS_PER_POLYGON;
    cfg.tileSize = s.tileSize;
    // The border lets erosion and region building see the geometry just outside the tile, so edges
    // match the neighbour's. By default it is 3 + 3 = 6 cells, making the grid 128 + 12 = 140
    // cells wide.
    cfg.borderSize = cfg.walkableRadius + 3;
    cfg.width = cfg.tileSize + cfg.borderSize * 2;
    cfg.height = cfg.tileSize + cfg.borderSize * 2;
    // A distance under 0.9 cells becomes 0, which turns interior height sampling off.
    cfg.detailSampleDist = s.detailSampleDist < 0.9f ? 0 : cfg.cs * s.detailSampleDist;
    cfg.detailSampleMaxError = cfg.ch * s.detailSampleMaxError;

    const float tcs = cfg.tileSize * cfg.cs;
    cfg.bmin[0] = worldMin[0] + tx * tcs;
    cfg.bmin[1] = worldMin[1];
    cfg.bmin[2] = worldMin[2] + ty * tcs;
    cfg.bmax[0] = worldMin[0] + (tx + 1) * tcs;
    cfg.bmax[1] = worldMax[1];
    cfg.bmax[2] = worldMin[2] + (ty + 1) * tcs;
    // The unpadded bounds are kept before the border widens cfg, because the finished tile has to
    // be placed by them.
    const float tileMin[3] = {cfg.bmin[0], cfg.bmin[1], cfg.bmin[2]};
    const float tileMax[3] = {cfg.bmax[0], cfg.bmax[1], cfg.bmax[2]};
    cfg.bmin[0] -= cfg.borderSize * cfg.cs;
    cfg.bmin[2] -= cfg.borderSize * cfg.cs;
    cfg.bmax[0] += cfg.borderSize * cfg.cs;
    cfg.bmax[2] += cfg.borderSize * cfg.cs;

    // Only the triangles that reach this tile (and its border) are rasterised.
    std::vector<int> tris;
    std::vector<unsigned char> areas;
    const size_t nt = g.areas.size();
    for (size_t i = 0; i < nt; ++i) {
        // A bounding-box test in x and z only. It may keep a triangle that misses the tile, which
        // costs a little time, but it drops none that reaches it.
        if (g.triMaxX[i] < cfg.bmin[0] || g.triMinX[i] > cfg.bmax[0] || g.triMaxZ[i] < cfg.bmin[2] ||
            g.triMinZ[i] > cfg.bmax[2])
            continue;
        // The indices still point into the shared vertex array, so the whole array is handed to
        // the rasteriser below.
        tris.insert(tris.end(), g.tris.begin() + i * 3, g.tris.begin() + i * 3 + 3);
        areas.push_back(g.areas[i]);
    }
    if (tris.empty()) return true;

    HfPtr solid(rcAllocHeightfield());
    if (!solid || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
        return false;
    if (!rcRasterizeTriangles(&ctx, g.verts.data(), (int)(g.verts.size() / 3), tris.data(), areas.data(),
                              (int)areas.size(), *solid, cfg.walkableClimb))
        return false;
    // The order matters: the first filter can make low obstacles walkable again, and the two after
    // it must have the last word on ledges and on spans without headroom.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

    ChfPtr chf(rcAllocCompactHeightfield());
    if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf)) return false;
    solid.reset();
    // Erosion comes before the regions so that the mesh keeps an agent's radius away from walls,
    // and the distance field has to exist before rcBuildRegions uses it.
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) return false;
    if (!rcBuildDistanceField(&ctx, *chf)) return false;
    if (!rcBuildRegions(&ctx, *chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea)) return false;

    CsetPtr cset(rcAllocContourSet());
    if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset)) return false;
    // Success with out still empty: nothing walkable was left here, and Bake skips such a tile.
    if (cset->nconts == 0) return true;
    PmeshPtr pmesh(rcAllocPolyMesh());
    if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) return false;
    DmeshPtr dmesh(rcAllocPolyMeshDetail());
    if (!dmesh ||
        !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh))
        return false;
    if (pmesh->npolys == 0) return true;
    // Detour stores vertex indices in 16 bits, so a tile with this many vertices cannot be
    // encoded.
    if (pmesh->nverts >= 0xffff) return false;
    // The default dtQueryFilter rejects polygons whose flags are 0, so walkable ones need a set
    // bit to be found by the queries.
    for (int i = 0; i < pmesh->npolys; ++i) pmesh->flags[i] = pmesh->areas[i] == RC_WALKABLE_AREA ? 1 : 0;

    // The parameters only borrow the arrays of pmesh and dmesh, so both must stay alive until
    // dtCreateNavMeshData returns. The agent sizes below are in world units here, not in cells.
    dtNavMeshCreateParams p{};
    p.verts = pmesh->verts;
    p.vertCount = pmesh->nverts;
    p.polys = pmesh->polys;
    p.polyAreas = pmesh->areas;
    p.polyFlags = pmesh->flags;
    p.polyCount = pmesh->npolys;
    p.nvp = pmesh->nvp;
    p.detailMeshes = dmesh->meshes;
    p.detailVerts = dmesh->verts;
    p.detailVertsCount = dmesh->nverts;
    p.detailTris = dmesh->tris;
    p.detailTriCount = dmesh->ntris;
    p.walkableHeight = s.agentHeight;
    p.walkableRadius = s.agentRadius;
    p.walkableClimb = s.agentMaxClimb;
    p.tileX = tx;
    p.tileY = ty;
    p.tileLayer = 0;
    rcVcopy(p.bmin, pmesh->bmin);
    rcVcopy(p.bmax, pmesh->bmax);
    // Keep the tile's own vertical range from the whole map so neighbouring tiles agree.
    p.bmin[0] = tileMin[0];
    p.bmin[2] = tileMin[2];
    p.bmax[0] = tileMax[0];
    p.bmax[2] = tileMax[2];
    p.cs = cfg.cs;
    p.ch = cfg.ch;
    p.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&p, &data, &size)) return false;
    // The buffer comes from Detour's allocator, so it is copied out and returned with dtFree.
    out.assign(data, data + size);
    dtFree(data);
    return true;
}

// Reads the whole file or returns false. An empty file, a failed tellg (-1), a size over 2 GiB and
// a short read all count as failure; out may then hold partial data.
bool ReadAll(const std::string& path, std::vector<unsigned char>& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    f.seekg(0, std::ios::end);
    auto n = f.tellg();
    if (n <= 0 || n > (std::streamoff)(1ll << 31)) return false;
    out.resize((size_t)n);
    f.seekg(0);
    return (bool)f.read(reinterpret_cast<char*>(out.data()), n);
}

}  // namespace

static const ServiceMaker<NavMeshService> kMaker(ServiceSlot::Navigation);

// The result is dereferenced unchecked, so the engine must already hold this service.
NavMeshService& NavMeshService::Of(Engine& engine) { return *engine.GetService<NavMeshService>(); }

NavMeshService::NavMeshService(Engine& engine) : engine_(engine) {}

NavMeshService::~NavMeshService() {
    Free();
    for (auto* a : agents_) a->crowdIndex_ = -1;
}

// Crowd and query point into the mesh, so they go before it. Agents stay registered but lose their
// slot number, which meant something only in the freed crowd. Repeated calls do no harm, since the
// pointers are nulled.
void NavMeshService::Free() {
    for (auto* a : agents_) a->crowdIndex_ = -1;
    if (crowd_) dtFreeCrowd(crowd_);
    if (query_) dtFreeNavMeshQuery(query_);
    if (mesh_) dtFreeNavMesh(mesh_);
    crowd_ = nullptr;
    query_ = nullptr;
    mesh_ = nullptr;
}

void NavMeshService::Clear() {
    Free();
    lastBake_ = {};
}

void NavMeshService::OnBeforeSceneUnload() { Clear(); }

// The old mesh is dropped before the input is even checked, so a failed call leaves no mesh. On
// success each agent still has slot -1 and gets its place on the next Step.
bool NavMeshService::Bake(const std::vector<Vec3>& verts, const std::vector<unsigned>& tris, BakeSettings s) {
    Clear();
    // Failures can come after mesh_, query_ or crowd_ was created, so this frees them again and
    // wipes the partly filled result.
    auto fail = [&](const std::string& why) {
        engine_.Log(LogLevel::Error, "NavMesh bake failed: " + why);
        Free();
        lastBake_ = {};
        return false;
    };
    if (verts.empty() || tris.empty() || tris.size() % 3) return fail("no triangles");
    for (unsigned i : tris)
        if (i >= verts.size()) return fail("triangle index out of range");
    for (auto& v : verts)
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return fail("vertex is not finite");
    // Written as !(x > limit) so that a NaN setting is refused too; x <= limit would let it
    // through.
    if (!(s.cellSize > 0.01f) || !(s.cellHeight > 0.01f) || s.tileSize < 16 || s.tileSize > 1024 ||
        !(s.agentHeight > 0) || !(s.agentRadius >= 0))
        return fail("bad settings");

    // Has to be set before InitQueryAndCrowd, on the cached route as well, since the crowd is
    // sized with it. A radius of 1.2 keeps the floor of 4; a radius of 3 gives 6.
    maxAgentRadius_ = std::max(4.0f, s.agentRadius * 2);
    const uint64_t key = GeometryKey(verts, tris, s);
    std::string path;
    // PATROLI_NAV_CACHE_DIR shares one cache between data folders (the test suite uses it).
    std::filesystem::path cacheDir;
    // The environment variable wins over the data folder and counts as unset when empty. With
    // neither, path stays empty and nothing is read or written.
    if (const char* d = std::getenv("PATROLI_NAV_CACHE_DIR"); d && *d) cacheDir = d;
    else if (!engine_.dataDir().empty()) cacheDir = std::filesystem::path(engine_.dataDir()) / "navcache";
    if (s.useCache && !cacheDir.empty()) path = (cacheDir / (HexKey(key) + ".bin")).string();
    lastBake_.cachePath = path;

    if (!path.empty() && std::filesystem::exists(path)) {
        // This reason stands for a failure of InitQueryAndCrowd; LoadCache puts its own in its
        // place.
        std::string why = "query init";
        if (LoadCache(path, key, why) && InitQueryAndCrowd()) {
            lastBake_.ok = true;
            lastBake_.fromCache = true;
            engine_.Log(LogLevel::Info, "NavMesh loaded from cache " + path);
            for (auto* a : agents_) a->placeLogged_ = false;
            return true;
        }
        // A loaded mesh or a half-made query may be left over from the attempt, so it is cleared
        // before baking. The bake then writes to the same path.
        Free();
        engine_.Log(LogLevel::Warning, "NavMesh cache " + path + " is invalid, baking again: " + why);
    }

    Geometry g;
    g.verts.reserve(verts.size() * 3);
    for (auto& v : verts) g.verts.insert(g.verts.end(), {v.x, v.y, v.z});
    const size_t nt = tris.size() / 3;
    g.tris.assign(tris.begin(), tris.end());
    g.areas.resize(nt);
    g.triMinX.resize(nt);
    g.triMaxX.resize(nt);
    g.triMinZ.resize(nt);
    g.triMaxZ.resize(nt);
    // Walkable by slope whichever way the triangle is wound: meshes come from several builders.
    const float walkableCos = std::cos(glm::radians(s.agentMaxSlope));
    for (size_t i = 0; i < nt; ++i) {
        Vec3 a = verts[tris[i * 3]], b = verts[tris[i * 3 + 1]], c = verts[tris[i * 3 + 2]];
        Vec3 n = glm::cross(b - a, c - a);
        float len = glm::length(n);
        // For a 35 degree limit the cosine is about 0.819: a 30 degree slope (0.866) is walkable,
        // a 40 degree one (0.766) is not. Triangles with almost no area have no usable normal and
        // are marked unwalkable. Steep ones stay in the list, since they still block as solid
        // geometry.
        g.areas[i] = (len > 1e-12f && std::fabs(n.y / len) >= walkableCos) ? RC_WALKABLE_AREA : RC_NULL_AREA;
        g.triMinX[i] = std::min({a.x, b.x, c.x});
        g.triMaxX[i] = std::max({a.x, b.x, c.x});
        g.triMinZ[i] = std::min({a.z, b.z, c.z});
        g.triMaxZ[i] = std::max({a.z, b.z, c.z});
    }

    float bmin[3], bmax[3];
    rcCalcBounds(g.verts.data(), (int)verts.size(), bmin, bmax);
    int gw = 0, gh = 0;
    rcCalcGridSize(bmin, bmax, s.cellSize, &gw, &gh);
    // Rounded up so a partial tile at the far edge is covered: 300 cells with tiles of 128 give
    // (300 + 127) / 128 = 3.
    const int tw = (gw + s.tileSize - 1) / s.tileSize, th = (gh + s.tileSize - 1) / s.tileSize;
    if ((long)tw * th > (long)kMaxCacheTiles) return fail("map too large for the tile size");
    // Tile and polygon numbers share 22 bits of a polygon reference. A 10 by 7 grid has 70 tiles,
    // which takes 7 bits (128 slots) and leaves 15 for polygons, or 32768 per tile.
    const int tileBits = std::min(Log2Ceil((unsigned)(tw * th)), 14);
    const int polyBits = 22 - tileBits;

    dtNavMeshParams params{};
    // The origin and tile size must match those BuildTile used for its bounds, or tile coordinates
    // and vertex positions would disagree.
    rcVcopy(params.orig, bmin);
    params.tileWidth = s.tileSize * s.cellSize;
    params.tileHeight = s.tileSize * s.cellSize;
    params.maxTiles = 1 << tileBits;
    params.maxPolys = 1 << polyBits;

    rcContext ctx(false);
    std::vector<std::vector<unsigned char>> tiles;
    for (int ty = 0; ty < th; ++ty)
        for (int tx = 0; tx < tw; ++tx) {
            std::vector<unsigned char> data;
            if (!BuildTile(ctx, g, s, bmin, bmax, tx, ty, data))
                return fail("tile " + std::to_string(tx) + "," + std::to_string(ty));
            if (data.empty()) continue;
            // More polygons than a tile's share of the reference bits would alias references.
            if (reinterpret_cast<const dtMeshHeader*>(data.data())->polyCount > params.maxPolys)
                return fail("too many polygons in a tile, use a smaller tile size");
            tiles.push_back(std::move(data));
        }
    if (tiles.empty()) return fail("nothing walkable");

    mesh_ = dtAllocNavMesh();
    if (!mesh_ || dtStatusFailed(mesh_->init(&params))) return fail("navmesh init");
    int polys = 0;
    for (auto& t : tiles) {
        // DT_TILE_FREE_DATA makes the mesh the owner of the buffer, so it gets a dtAlloc copy; a
        // refused tile stays ours to free. The vectors are kept unchanged for SaveCache.
        auto* copy = static_cast<unsigned char*>(dtAlloc((int)t.size(), DT_ALLOC_PERM));
        std::memcpy(copy, t.data(), t.size());
        if (dtStatusFailed(mesh_->addTile(copy, (int)t.size(), DT_TILE_FREE_DATA, 0, nullptr))) {
            dtFree(copy);
            return fail("add tile");
        }
        polys += reinterpret_cast<const dtMeshHeader*>(t.data())->polyCount;
    }
    if (!InitQueryAndCrowd()) return fail("query init");
    lastBake_.ok = true;
    lastBake_.tiles = (int)tiles.size();
    lastBake_.polys = polys;
    if (!path.empty()) SaveCache(path, key, tiles, &params);
    engine_.Log(LogLevel::Info, "NavMesh baked: " + std::to_string(tiles.size()) + " tiles, " + std::to_string(polys) +
                " polygons");
    for (auto* a : agents_) a->placeLogged_ = false;
    return true;
}

// params must point to a dtNavMeshParams. An error from creating the folder is not checked,
// because the write then fails and logs a warning; the bake itself still succeeds.
void NavMeshService::SaveCache(const std::string& path, uint64_t key,
                               const std::vector<std::vector<unsigned char>>& tiles, const void* params) {
    const auto buf = EncodeNavCache(key, *static_cast<const dtNavMeshParams*>(params), tiles);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::string why;
    if (!WriteFileAtomic(path, buf.data(), buf.size(), &why))
        engine_.Log(LogLevel::Warning, "NavMesh cache not written: " + why);
}

bool NavMeshService::LoadCache(const std::string& path, uint64_t key, std::string& why) {
    std::vector<unsigned char> buf;
    if (!ReadAll(path, buf)) return why = "cannot be read", false;
    mesh_ = DecodeNavCache(buf.data(), buf.size(), key, &why);
    if (!mesh_) return false;
    // Unused slots have no header and are skipped. The cast picks the const getTile, as the other
    // overload is private to dtNavMesh.
    for (int i = 0; i < mesh_->getMaxTiles(); ++i) {
        const dtMeshTile* t = static_cast<const dtNavMesh*>(mesh_)->getTile(i);
        if (!t || !t->header) continue;
        ++lastBake_.tiles;
        lastBake_.polys += t->header->polyCount;
    }
    return true;
}

// Needs mesh_ and maxAgentRadius_ set. On false it may leave a query or crowd behind, which the
// callers clear with Free. maxAgents is read here, so a change takes effect with the next bake.
bool NavMeshService::InitQueryAndCrowd() {
    query_ = dtAllocNavMeshQuery();
    if (!query_ || dtStatusFailed(query_->init(mesh_, 4096))) return false;
    crowd_ = dtAllocCrowd();
    if (!crowd_ || !crowd_->init(maxAgents, maxAgentRadius_, mesh_)) return false;
    dtObstacleAvoidanceParams oa = *crowd_->getObstacleAvoidanceParams(0);
    oa.velBias = 0.5f;
    oa.adaptiveDivs = 5;
    oa.adaptiveRings = 2;
    oa.adaptiveDepth = 2;
    crowd_->setObstacleAvoidanceParams(0, &oa);
    return true;
}

bool NavMeshService::SamplePosition(Vec3 p, Vec3& out, Vec3 halfExtents) const {
    if (!query_) return false;
    dtQueryFilter filter;
    dtPolyRef ref = 0;
    float nearest[3];
    // Detour reports success with a zero reference when the box holds no polygon, so both are
    // tested. out is left alone on failure. Passing &p.x relies on Vec3 being three floats in a
    // row.
    if (dtStatusFailed(query_->findNearestPoly(&p.x, &halfExtents.x, &filter, &ref, nearest)) || !ref) return false;
    out = Vec3(nearest[0], nearest[1], nearest[2]);
    return true;
}

// Snaps both ends to the mesh, finds the chain of polygons between them, then pulls it straight
// into corner points. If the goal lies on a separate island, findPath still succeeds with a chain
// to the nearest polygon it reached, so true does not prove that the last corner is the goal.
bool NavMeshService::CalculatePath(Vec3 from, Vec3 to, std::vector<Vec3>& corners) const {
    corners.clear();
    if (!query_) return false;
    dtQueryFilter filter;
    dtPolyRef a = 0, b = 0;
    float pa[3], pb[3];
    query_->findNearestPoly(&from.x, &placementExtents.x, &filter, &a, pa);
    query_->findNearestPoly(&to.x, &placementExtents.x, &filter, &b, pb);
    if (!a || !b) return false;
    constexpr int kMax = 1024;
    std::vector<dtPolyRef> path(kMax);
    int n = 0;
    if (dtStatusFailed(query_->findPath(a, b, pa, pb, &filter, path.data(), &n, kMax)) || n == 0) return false;
    std::vector<float> pts(kMax * 3);
    int np = 0;
    query_->findStraightPath(pa, pb, path.data(), n, pts.data(), nullptr, nullptr, &np, kMax);
    for (int i = 0; i < np; ++i) corners.emplace_back(pts[i * 3], pts[i * 3 + 1], pts[i * 3 + 2]);
    return np > 0;
}

// The pointer is not owned, and a second registration is ignored, so no agent is stepped twice.
void NavMeshService::Register(NavMeshAgent* a) {
    if (std::find(agents_.begin(), agents_.end(), a) == agents_.end()) agents_.push_back(a);
}

void NavMeshService::Unregister(NavMeshAgent* a) { agents_.erase(std::remove(agents_.begin(), agents_.end(), a), agents_.end()); }

void NavMeshService::OnFramePump() { Step((float)engine_.time().deltaTime); }

void NavMeshService::StepCrowdOnly(float dt) {
    if (crowd_) crowd_->update(dt, nullptr);
}

// Brings agents into line with their transforms, advances the crowd, then lets each placed agent
// take up the result. The loops walk agents_ directly, so nothing called from them may register or
// unregister an agent.
void NavMeshService::Step(float dt) {
    if (!crowd_) return;
    for (auto* a : agents_) {
        if (a->crowdIndex_ < 0) {
            // An agent that cannot be placed is skipped and tried again on the next step. Once
            // placed, it asks for its destination again, because a new slot knows nothing of the
            // earlier request.
            a->Place(a->transform().position(), true);
            if (a->crowdIndex_ < 0) continue;
            if (a->hasDestination_) a->Request(a->destination_, false);
        } else if (glm::distance(a->transform().position(), a->lastWritten_) > 0.01f) {
            // Something else moved the object: follow it rather than pull it back.
            a->Warp(a->transform().position());
            if (a->crowdIndex_ < 0) continue;
        }
        a->PushParams();
    }
    // With a dt of zero the crowd stands still, but the step is counted and AfterStep still runs.
    if (dt > 0) crowd_->update(dt, nullptr);
    ++steps_;
    for (auto* a : agents_)
        if (a->crowdIndex_ >= 0) a->AfterStep(dt);
}

}  // namespace platform
