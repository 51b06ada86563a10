/*
 * Packs a baked navigation mesh into one byte buffer and builds a live Detour mesh back from such
 * bytes. EncodeNavCache writes the fields in a fixed order that DecodeNavCache reads back, so a
 * change to one needs the same change in the other. Decoding checks the checksum first, then the
 * identity and parameters, and passes each tile through ValidNavTile before the mesh gets its own
 * copy. A failure at any stage yields no mesh and a reason.
 */
#include "platform/nav/NavCache.h"
#include <DetourAlloc.h>
#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <cmath>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// Eight bytes with no terminating zero, so compare it by size and not as a string.
constexpr char kCacheMagic[8] = {'P', 'N', 'A', 'V', 'C', 'S', 'H', '1'};
// 16384, a limit on both the stored tile count and the mesh's maxTiles.
constexpr uint32_t kMaxCacheTiles = 1u << 14;

// Returns false so that a check can report and leave in one statement; `why` may be null.
bool Fail(std::string* why, const std::string& msg) {
    if (why) *why = msg;
    return false;
}

// Finite and within ten thousand kilometres, so that squared distances stay finite too.
bool InRange(float v) { return std::isfinite(v) && std::fabs(v) < 1e7f; }
bool Finite(const float* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!InRange(v[i])) return false;
    return true;
}

// Bounds-checked reader over the cache bytes.
struct Reader {
    const unsigned char* d;
    size_t n;
    size_t pos = 0;
    bool Get(void* dst, size_t k) {
        // pos never passes n, so the subtraction cannot wrap, whereas pos + k could for a huge k.
        // A refused read copies nothing and leaves pos where it was.
        if (k > n - pos) return false;
        std::memcpy(dst, d + pos, k);
        pos += k;
        return true;
    }
    template <class T>
    bool Get(T& v) {
        // Fills the object byte by byte, so T must be trivially copyable.
        return Get(&v, sizeof v);
    }
};

// Lets every early return in DecodeNavCache free the half-built mesh along with the tiles it
// already owns.
struct MeshDel {
    void operator()(dtNavMesh* m) const { dtFreeNavMesh(m); }
};

}  // namespace

// Numbers and the params struct go out as they lie in memory, so the bytes suit readers with the
// same byte order and struct layout. An empty tile list encodes, but DecodeNavCache refuses a
// count of 0.
std::vector<unsigned char> EncodeNavCache(uint64_t key, const dtNavMeshParams& params, const std::vector<NavTile>& tiles) {
    std::vector<unsigned char> buf;
    auto put = [&](const void* p, size_t n) {
        auto* c = static_cast<const unsigned char*>(p);
        buf.insert(buf.end(), c, c + n);
    };
    put(kCacheMagic, sizeof kCacheMagic);
    put(&kNavCacheVersion, sizeof kNavCacheVersion);
    put(&key, sizeof key);
    put(&params, sizeof params);
    uint32_t n = (uint32_t)tiles.size();
    put(&n, sizeof n);
    for (auto& t : tiles) {
        // Tiles follow one another without padding, so their data may start at any address; the
        // reading side therefore copies values out before using them.
        uint32_t sz = (uint32_t)t.size();
        put(&sz, sizeof sz);
        put(t.data(), t.size());
    }
    Fnv f;
    // Hashed before the checksum itself is appended, which is why the decoder leaves out the last
    // 8 bytes.
    f.Add(buf.data(), buf.size());
    put(&f.h, sizeof f.h);
    return buf;
}

// The checks build on each other: header counts first, then the layout computed from them, then
// the contents. Moving a content check ahead of the size check would let it read past the tile.
bool ValidNavTile(const unsigned char* data, size_t size, const dtNavMeshParams& params, std::string* why) {
    if (size < sizeof(dtMeshHeader)) return Fail(why, "tile smaller than its header");
    dtMeshHeader h;
    std::memcpy(&h, data, sizeof h);
    if (h.magic != DT_NAVMESH_MAGIC || h.version != DT_NAVMESH_VERSION) return Fail(why, "not a tile of this Detour version");
    // The counts are signed, and a negative one would turn into a huge size in the casts below.
    if (h.polyCount < 0 || h.vertCount < 0 || h.maxLinkCount < 0 || h.detailMeshCount < 0 || h.detailVertCount < 0 ||
        h.detailTriCount < 0 || h.bvNodeCount < 0 || h.offMeshConCount < 0 || h.offMeshBase < 0)
        return Fail(why, "negative count in the tile header");
    if (h.polyCount > params.maxPolys) return Fail(why, "more polygons than a tile may hold");
    if (h.vertCount > 0xffff) return Fail(why, "more vertices than a polygon can index");
    // Off-mesh polygons form the tail of the polygon array: with 10 polygons and a base of 8,
    // there must be exactly 2 connections.
    if (h.offMeshBase > h.polyCount || h.polyCount - h.offMeshBase != h.offMeshConCount)
        return Fail(why, "off-mesh connections do not match the polygons");
    // The first call reads three neighbouring header floats: walkable height, radius and climb.
    if (!Finite(&h.walkableHeight, 3) || !Finite(h.bmin, 3) || !Finite(h.bmax, 3) || !InRange(h.bvQuantFactor))
        return Fail(why, "tile bounds are not finite");

    // The layout Detour's tile builder writes and addTile takes apart, each part 4-aligned.
    const size_t parts[] = {
        sizeof(dtMeshHeader),
        sizeof(float) * 3 * (size_t)h.vertCount,
        sizeof(dtPoly) * (size_t)h.polyCount,
        sizeof(dtLink) * (size_t)h.maxLinkCount,
        sizeof(dtPolyDetail) * (size_t)h.detailMeshCount,
        sizeof(float) * 3 * (size_t)h.detailVertCount,
        sizeof(unsigned char) * 4 * (size_t)h.detailTriCount,
        sizeof(dtBVNode) * (size_t)h.bvNodeCount,
        sizeof(dtOffMeshConnection) * (size_t)h.offMeshConCount,
    };
    size_t offsets[9];
    size_t total = 0;
    for (int i = 0; i < 9; ++i) {
        offsets[i] = total;
        // Rounds up to a multiple of 4, so 13 bytes take 16.
        total += (parts[i] + 3) & ~size_t(3);
    }
    // Extra bytes at the end are accepted. From here on, every part lies wholly inside `data`.
    if (total > size) return Fail(why, "tile header promises " + std::to_string(total) + " bytes, the tile holds " + std::to_string(size));

    auto at = [&](int part) { return data + offsets[part]; };
    // Floats are read by copy: the tile bytes need not be aligned for them here.
    auto finiteFloats = [&](int part, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            float v;
            std::memcpy(&v, at(part) + i * sizeof v, sizeof v);
            if (!InRange(v)) return false;
        }
        return true;
    };
    if (!finiteFloats(1, (size_t)h.vertCount * 3)) return Fail(why, "vertex is not finite");
    if (!finiteFloats(5, (size_t)h.detailVertCount * 3)) return Fail(why, "detail vertex is not finite");

    for (int i = 0; i < h.polyCount; ++i) {
        dtPoly p;
        std::memcpy(&p, at(2) + sizeof(dtPoly) * i, sizeof p);
        const bool offMesh = p.getType() == DT_POLYTYPE_OFFMESH_CONNECTION;
        // A polygon is an off-mesh one exactly when it sits at or after offMeshBase; a mismatch
        // either way is refused.
        if (p.getType() > DT_POLYTYPE_OFFMESH_CONNECTION || offMesh != (i >= h.offMeshBase))
            return Fail(why, "polygon " + std::to_string(i) + " has the wrong type");
        // An off-mesh connection has its two end points; a ground polygon needs at least a
        // triangle.
        if (p.vertCount > DT_VERTS_PER_POLYGON || p.vertCount < (offMesh ? 2 : 3))
            return Fail(why, "polygon " + std::to_string(i) + " has " + std::to_string(p.vertCount) + " vertices");
        for (int j = 0; j < p.vertCount; ++j) {
            if (p.verts[j] >= h.vertCount) return Fail(why, "polygon " + std::to_string(i) + " names a vertex the tile lacks");
            // 0 means no neighbour, and a plain value is the neighbour's index plus one: with 10
            // polygons, 10 names polygon 9 and 11 is refused. With DT_EXT_LINK set, the low byte
            // is a tile side from 0 to 7.
            const unsigned short nei = p.neis[j];
            if (nei && !(nei & DT_EXT_LINK) && nei - 1 >= h.polyCount)
                return Fail(why, "polygon " + std::to_string(i) + " names a neighbour the tile lacks");
            if ((nei & DT_EXT_LINK) && (nei & 0xff) > 7)
                return Fail(why, "polygon " + std::to_string(i) + " links to no side");
        }
        if (offMesh) continue;
        // Height queries look up each ground polygon's detail mesh by its index.
        if (i >= h.detailMeshCount) return Fail(why, "polygon " + std::to_string(i) + " has no detail mesh");
        dtPolyDetail pd;
        std::memcpy(&pd, at(4) + sizeof(dtPolyDetail) * i, sizeof pd);
        // Added in 64 bits, since a base near the 32-bit limit would wrap to a small sum and pass.
        if ((uint64_t)pd.vertBase + pd.vertCount > (uint64_t)h.detailVertCount ||
            (uint64_t)pd.triBase + pd.triCount > (uint64_t)h.detailTriCount)
            return Fail(why, "detail mesh " + std::to_string(i) + " runs past the detail arrays");
        // Closest-point queries read the nearest boundary edge of the detail triangles: there
        // must be one.
        bool boundary = false;
        for (int t = 0; t < pd.triCount; ++t) {
            // Three indices and a flag byte. Indices below p.vertCount mean the polygon's own
            // corners and the rest its detail vertices, so 4 corners and 2 extras allow 0 to 5.
            const unsigned char* tri = at(6) + 4 * ((size_t)pd.triBase + t);
            for (int k = 0; k < 3; ++k)
                if (tri[k] >= p.vertCount + pd.vertCount)
                    return Fail(why, "detail triangle of polygon " + std::to_string(i) + " names a vertex it lacks");
            // The flag byte holds two bits per edge; 0x15 (1 + 4 + 16) picks the boundary bit of
            // all three.
            boundary = boundary || (tri[3] & 0x15);
        }
        // A detail mesh with no triangles ends here too.
        if (!boundary) return Fail(why, "detail mesh " + std::to_string(i) + " has no boundary edge");
    }
    for (int i = 0; i < h.bvNodeCount; ++i) {
        dtBVNode node;
        std::memcpy(&node, at(7) + sizeof(dtBVNode) * i, sizeof node);
        if (node.i >= h.polyCount) return Fail(why, "bounding volume names a polygon the tile lacks");
        // A negative value is how far to skip when the box is missed: node 3 holding -4 leads to
        // node 7. Landing exactly on bvNodeCount ends the walk, so that is allowed. The 64-bit sum
        // copes with the lowest int.
        if (node.i < 0 && (int64_t)i - node.i > h.bvNodeCount) return Fail(why, "bounding volume escapes past the tree");
    }
    for (int i = 0; i < h.offMeshConCount; ++i) {
        dtOffMeshConnection con;
        std::memcpy(&con, at(8) + sizeof(dtOffMeshConnection) * i, sizeof con);
        if (con.poly != h.offMeshBase + i) return Fail(why, "off-mesh connection names the wrong polygon");
        if (!Finite(con.pos, 6) || !InRange(con.rad)) return Fail(why, "off-mesh connection is not finite");
    }
    return true;
}

dtNavMesh* DecodeNavCache(const unsigned char* data, size_t size, uint64_t key, std::string* why) {
    auto refuse = [&](const std::string& msg) -> dtNavMesh* {
        if (why) *why = msg;
        return nullptr;
    };
    // Room for the magic and the checksum; it also keeps size - 8 from wrapping.
    if (!data || size < sizeof kCacheMagic + 8) return refuse("too short");
    // The checksum covers everything before it: a torn or damaged file stops here.
    Fnv f;
    f.Add(data, size - 8);
    uint64_t stored;
    std::memcpy(&stored, data + size - 8, 8);
    if (stored != f.h) return refuse("checksum does not match");

    // Ends before the checksum, so no field can be read out of it.
    Reader r{data, size - 8};
    char magic[8];
    uint32_t version, count;
    uint64_t fileKey;
    dtNavMeshParams params;
    if (!r.Get(magic, sizeof magic) || std::memcmp(magic, kCacheMagic, sizeof magic) != 0) return refuse("not a cache file");
    if (!r.Get(version) || version != kNavCacheVersion) return refuse("another cache version");
    if (!r.Get(fileKey) || fileKey != key) return refuse("baked from other geometry");
    // The size limits below are written as !(x >= 0.1f) because NaN fails that comparison and is
    // refused; x < 0.1f would let it through.
    if (!r.Get(params) || !r.Get(count) || count == 0 || count > kMaxCacheTiles) return refuse("bad tile count");
    // Queries walk the tile grid cell by cell: tiles a hair wide would make one query take hours.
    if (params.maxTiles <= 0 || params.maxTiles > (int)kMaxCacheTiles || (uint32_t)params.maxTiles < count ||
        params.maxPolys <= 0 || params.maxPolys > (1 << 22) || !Finite(params.orig, 3) || !(params.tileWidth >= 0.1f) ||
        !(params.tileHeight >= 0.1f) || !(params.tileWidth <= 1e5f) || !(params.tileHeight <= 1e5f))
        return refuse("bad mesh parameters");

    std::unique_ptr<dtNavMesh, MeshDel> mesh(dtAllocNavMesh());
    if (!mesh || dtStatusFailed(mesh->init(&params))) return refuse("mesh parameters refused");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t sz;
        if (!r.Get(sz) || sz > r.n - r.pos) return refuse("tile " + std::to_string(i) + " cut short");
        std::string bad;
        if (!ValidNavTile(data + r.pos, sz, params, &bad)) return refuse("tile " + std::to_string(i) + ": " + bad);
        // The mesh needs a block of its own: `data` stays with the caller, and DT_TILE_FREE_DATA
        // makes Detour free the tile with dtFree.
        auto* copy = static_cast<unsigned char*>(dtAlloc((int)sz, DT_ALLOC_PERM));
        if (!copy) return refuse("out of memory");
        // Cannot fall short, as sz was checked against the bytes left.
        r.Get(copy, sz);
        if (dtStatusFailed(mesh->addTile(copy, (int)sz, DT_TILE_FREE_DATA, 0, nullptr))) {
            // A refused tile still belongs to us; an accepted one belongs to the mesh and must not
            // be freed here.
            dtFree(copy);
            return refuse("tile " + std::to_string(i) + " refused");
        }
    }
    if (r.pos != r.n) return refuse("bytes after the last tile");
    return mesh.release();
}

}  // namespace platform
