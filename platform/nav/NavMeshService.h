#pragma once
// Navigation on Recast/Detour: a tiled navigation mesh baked from a scene's walkable
// triangles (cached in the data folder), one query object and one crowd that moves every
// NavMeshAgent. The crowd steps once per frame in OnFramePump, after the physics steps and
// before Update, so behaviours read this frame's agent state and their SetDestination calls
// are taken up on the next frame.
#include "platform/core/Engine.h"
#include "platform/math/Math.h"
#include <string>
#include <vector>

class dtNavMesh;
class dtNavMeshQuery;
class dtCrowd;

namespace platform {

class NavMeshAgent;

// Recast parameters; lengths in metres, slope in degrees. The defaults suit a car.
struct BakeSettings {
    float cellSize = 0.4f;
    float cellHeight = 0.2f;
    float agentRadius = 1.2f;
    float agentHeight = 2.0f;
    float agentMaxClimb = 0.6f;
    float agentMaxSlope = 35.0f;
    float regionMinSize = 8;     // cells per side of the smallest island kept
    float regionMergeSize = 20;  // cells per side below which regions merge
    float edgeMaxLen = 12;
    float edgeMaxError = 1.3f;
    float detailSampleDist = 6;  // in cells
    float detailSampleMaxError = 1;
    int tileSize = 128;          // cells per tile side
    bool useCache = true;        // read and write Engine::dataDir()/navcache/<hash>.bin
};

struct BakeResult {
    bool ok = false;
    bool fromCache = false;  // loaded from the cache file rather than baked
    int tiles = 0;
    int polys = 0;
    std::string cachePath;
};

class NavMeshService : public Service {
public:
    explicit NavMeshService(Engine& engine);
    ~NavMeshService() override;
    // The engine's navigation service, made when the engine started.
    static NavMeshService& Of(Engine& engine);
    NavMeshService(const NavMeshService&) = delete;
    NavMeshService& operator=(const NavMeshService&) = delete;

    // Builds the mesh from triangles (positions, three indices each; either winding) and
    // replaces the current one. Agents are put back on the new mesh. False on bad input or
    // when nothing walkable is left; the previous mesh is then dropped.
    bool Bake(const std::vector<Vec3>& verts, const std::vector<unsigned>& tris, BakeSettings settings = {});
    const BakeResult& lastBake() const { return lastBake_; }
    bool hasMesh() const { return mesh_ != nullptr; }
    void Clear();

    // Nearest point on the mesh within `halfExtents` of `p`.
    bool SamplePosition(Vec3 p, Vec3& out, Vec3 halfExtents = {4, 8, 4}) const;
    // Corner points of the shortest path; false when either end is off the mesh.
    bool CalculatePath(Vec3 from, Vec3 to, std::vector<Vec3>& corners) const;

    // One crowd step and the agents' transforms written back; run by OnFramePump.
    void Step(float dt);
    // Detour's crowd update alone, without the agent bookkeeping (benchmarks compare the two).
    void StepCrowdOnly(float dt);

    dtNavMesh* navMesh() const { return mesh_; }
    dtNavMeshQuery* query() const { return query_; }
    dtCrowd* crowd() const { return crowd_; }
    Engine& engine() const { return engine_; }
    long stepCount() const { return steps_; }

    // How far off the mesh an agent may be placed and still snap onto it.
    Vec3 placementExtents{4, 8, 4};
    int maxAgents = 512;

    void OnFramePump() override;
    void OnBeforeSceneUnload() override;

    // NavMeshAgent calls these as it is enabled and disabled.
    void Register(NavMeshAgent* a);
    void Unregister(NavMeshAgent* a);
    const std::vector<NavMeshAgent*>& agents() const { return agents_; }

private:
    bool LoadCache(const std::string& path, uint64_t key, std::string& why);
    void SaveCache(const std::string& path, uint64_t key, const std::vector<std::vector<unsigned char>>& tiles,
                   const void* params);
    bool InitQueryAndCrowd();
    void Free();

    Engine& engine_;
    dtNavMesh* mesh_ = nullptr;
    dtNavMeshQuery* query_ = nullptr;
    dtCrowd* crowd_ = nullptr;
    float maxAgentRadius_ = 4;
    BakeResult lastBake_;
    std::vector<NavMeshAgent*> agents_;
    long steps_ = 0;
    friend class NavMeshAgent;
};

}  // namespace platform
