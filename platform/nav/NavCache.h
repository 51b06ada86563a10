#pragma once
// The navigation cache file: a baked mesh's parameters and tiles, keyed by the geometry and
// settings it was baked from, with a checksum over the whole. Layout: magic "PNAVCSH1",
// version (u32), key (u64), dtNavMeshParams, tile count (u32), then per tile its size (u32)
// and its Detour data, then the FNV-1a checksum (u64) of everything before it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class dtNavMesh;
struct dtNavMeshParams;

namespace platform {

using NavTile = std::vector<unsigned char>;

// Bumped whenever the bake or the cache layout changes, so old cache files miss.
constexpr uint32_t kNavCacheVersion = 1;

// 64-bit FNV-1a, the cache's checksum and the basis of its key.
struct Fnv {
    uint64_t h = 1469598103934665603ull;
    void Add(const void* data, size_t n) {
        auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    }
    template <class T>
    void Add(const T& v) {
        Add(&v, sizeof v);
    }
};

std::vector<unsigned char> EncodeNavCache(uint64_t key, const dtNavMeshParams& params, const std::vector<NavTile>& tiles);

// Checks a tile's Detour data before Detour sees it: Detour reads counts and indices from the
// tile unchecked, so a tile that promises more than it holds, or points outside itself, would
// crash it. False with the reason.
bool ValidNavTile(const unsigned char* data, size_t size, const dtNavMeshParams& params, std::string* why = nullptr);

// A mesh from cache bytes baked for `key`; null (with the reason) when the bytes are not a
// whole, matching cache. The caller frees the mesh with dtFreeNavMesh.
dtNavMesh* DecodeNavCache(const unsigned char* data, size_t size, uint64_t key, std::string* why = nullptr);

}  // namespace platform
