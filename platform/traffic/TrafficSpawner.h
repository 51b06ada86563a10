#pragma once
// Ambient traffic: while enabled, keeps up to `maxCars` cars on the lane loops within `radius`
// of the spawner's own position. New cars appear out of the player's sight (behind the camera
// or far away), each on a lane loop, facing along it; cars left beyond `removeRadius` go.
// A car that stands still or has strayed from its loop for a while is taken away once out of
// sight, so dead cars never fill the budget. Disabled, it removes its cars. The game gives the car templates and the lane loops and binds
// each new car to the loop it was placed on, so this needs nothing of the game.
#include "platform/core/Behaviour.h"
#include "platform/core/GameObject.h"
#include <functional>
#include <string>
#include <vector>

namespace platform {

// One closed loop of waypoints in driving order; the last leads back to the first.
struct TrafficLoop {
    Handle<GameObject> group;  // the object the game's drivers follow, if any
    std::vector<Vec3> points;  // on the road surface
};

class TrafficSpawner : public Behaviour {
    PATROLI_BEHAVIOUR(TrafficSpawner)
public:
    std::vector<std::string> carTemplates;  // one picked at random for each new car
    int maxCars = 20;
    float radius = 250;           // cars are placed within this distance of the spawner
    float removeRadius = 300;     // and removed beyond it
    float hiddenDistance = 120;   // farther than this from the camera counts as out of sight
    float minDistance = 40;       // never closer than this to the spawner or the camera
    float spacing = 15;           // free road kept around a new car
    float liftAbove = 0.6f;       // spawn height above the road point
    int spawnsPerFrame = 2;
    float stuckSeconds = 20;      // still (below stuckSpeed) or astray this long: replaced
    float stuckSpeed = 0.5f;      // m/s
    float strayDistance = 10;     // from its loop's line, counts as astray
    // Whose sight new cars keep out of: forward is where it looks. Unset: the "MainCamera".
    Handle<GameObject> viewer;

    // The lane loops; read when the spawner starts and whenever it holds none.
    std::function<std::vector<TrafficLoop>()> laneLoops;
    // Ties a new car (before it wakes) to its loop; `next` is the waypoint it should head for.
    std::function<void(GameObject& car, const TrafficLoop& loop, int next)> bindCar;

    PATROLI_FIELDS(carTemplates, maxCars, radius, removeRadius, hiddenDistance, minDistance, spacing,
                   liftAbove, spawnsPerFrame, stuckSeconds, stuckSpeed, strayDistance, viewer, laneLoops, bindCar,
                   PATROLI_READONLY(carCount, (int)carCount()))
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnDestroy() override;

    const std::vector<Handle<GameObject>>& cars() const { return cars_; }
    size_t carCount() const;
    const std::vector<TrafficLoop>& loops() const { return loops_; }
    // The car's loop index, or -1.
    int LoopOf(const GameObject* car) const;
    // Spawns and removes as one Update does (tests and benchmarks call it directly).
    void Refill();
    void RemoveAll();
    // Cars taken away for standing still or straying, since the spawner was made.
    int stuckRemoved() const { return stuckRemoved_; }

private:
    struct Slot {
        int loop;
        int index;
    };
    bool Hidden(Vec3 p) const;
    bool Free(Vec3 p) const;
    bool Candidate(Slot& out);
    // Whether the car has been doing nothing useful for stuckSeconds; keeps its clock.
    bool Stuck(size_t i, float dt);
    std::vector<TrafficLoop> loops_;
    std::vector<Handle<GameObject>> cars_;
    std::vector<int> carLoop_;
    std::vector<float> carIdle_;  // seconds the car has been still or astray
    int stuckRemoved_ = 0;
};

}  // namespace platform
