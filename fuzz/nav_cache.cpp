// The navigation cache reader. The checksum is recomputed over the input and the key read from
// it, so the fuzzer reaches the tile checks and Detour behind them rather than stopping at the
// checksum; then the queries the game makes run on whatever mesh was accepted.
#include "platform/nav/NavCache.h"
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <cstring>
#include <vector>

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 28) return 0;
    std::vector<unsigned char> bytes(data, data + size);
    Fnv f;
    f.Add(bytes.data(), bytes.size() - 8);
    std::memcpy(bytes.data() + bytes.size() - 8, &f.h, 8);
    uint64_t key;
    std::memcpy(&key, bytes.data() + 12, 8);
    dtNavMesh* mesh = DecodeNavCache(bytes.data(), bytes.size(), key);
    if (!mesh) return 0;
    dtNavMeshQuery* q = dtAllocNavMeshQuery();
    if (q && dtStatusSucceed(q->init(mesh, 256))) {
        dtQueryFilter filter;
        const float ext[3] = {50, 50, 50};
        float pts[3][3];
        dtPolyRef refs[3] = {};
        for (int i = 0; i < 3; ++i) {
            const dtMeshTile* t = static_cast<const dtNavMesh*>(mesh)->getTile(i % mesh->getMaxTiles());
            float c[3] = {0, 0, 0};
            if (t && t->header)
                for (int k = 0; k < 3; ++k) c[k] = t->header->bmin[k] + (t->header->bmax[k] - t->header->bmin[k]) * (0.25f + 0.25f * i);
            q->findNearestPoly(c, ext, &filter, &refs[i], pts[i]);
        }
        if (refs[0] && refs[1]) {
            dtPolyRef path[64];
            int n = 0;
            q->findPath(refs[0], refs[1], pts[0], pts[1], &filter, path, &n, 64);
            float straight[64 * 3];
            int ns = 0;
            if (n > 0) q->findStraightPath(pts[0], pts[1], path, n, straight, nullptr, nullptr, &ns, 64);
            float h;
            q->getPolyHeight(refs[0], pts[0], &h);
        }
    }
    dtFreeNavMeshQuery(q);
    dtFreeNavMesh(mesh);
    return 0;
}
