/*
 * Keeps a population of cars around the spawner: each Update runs Refill, which first sweeps out
 * cars that are gone, distant or stuck, then places new ones at waypoints picked by Candidate.
 * cars_, carLoop_ and carIdle_ run in parallel, one index meaning the same car in all three, so
 * every insertion and removal must touch them together. Loops are fetched through laneLoops only
 * while loops_ is empty.
 */
#include "platform/traffic/TrafficSpawner.h"
#include "platform/core/Engine.h"
#include "platform/core/Statics.h"
#include "platform/physics/Physics.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

void TrafficSpawner::OnEnable() {
    if (loops_.empty() && laneLoops) loops_ = laneLoops();
}

void TrafficSpawner::OnDisable() { RemoveAll(); }
void TrafficSpawner::OnDestroy() { RemoveAll(); }

size_t TrafficSpawner::carCount() const {
    // Counts live handles only, so it can be lower than cars_.size() until the next Refill drops
    // the dead entries.
    return (size_t)std::count_if(cars_.begin(), cars_.end(), [](auto& h) { return (bool)h; });
}

int TrafficSpawner::LoopOf(const GameObject* car) const {
    for (size_t i = 0; i < cars_.size(); ++i)
        if (cars_[i] == car) return carLoop_[i];
    return -1;
}

void TrafficSpawner::RemoveAll() {
    for (auto& c : cars_)
        if (c) engine().Destroy(c.get());
    cars_.clear();
    carLoop_.clear();
    carIdle_.clear();
}

void TrafficSpawner::Update() { Refill(); }

bool TrafficSpawner::Hidden(Vec3 p) const {
    GameObject* cam = viewer ? viewer.get() : engine().FindWithTag("MainCamera");
    // Without a camera nobody is looking, so every point counts as hidden.
    if (!cam) return true;
    Vec3 d = p - cam->transform().position();
    float dist = glm::length(d);
    // The near test must come first: with the defaults a point 30 behind the camera is refused,
    // one 80 away passes only if behind, and one 130 away passes in any direction.
    if (dist < minDistance) return false;
    if (dist > hiddenDistance) return true;
    return glm::dot(d, cam->transform().forward()) < 0;  // behind the camera
}

bool TrafficSpawner::Free(Vec3 p) const {
    for (auto& c : cars_)
        if (c && glm::length(c->transform().position() - p) < spacing) return false;
    return true;
}

bool TrafficSpawner::Candidate(Slot& out) {
    const Vec3 centre = transform().position();
    size_t total = 0;
    for (auto& l : loops_) total += l.points.size();
    if (total == 0) return false;
    // A few random tries a car; a crowded or fully visible neighbourhood just waits a frame.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Drawing over all waypoints favours longer loops. With loops of 10 and 5 points, k = 12
        // skips the first loop and leaves index 2 in the second.
        size_t k = (size_t)Random::Range(0, (int)total);
        int loop = 0;
        while (k >= loops_[loop].points.size()) k -= loops_[loop++].points.size();
        Vec3 p = loops_[loop].points[k];
        float d = glm::length(p - centre);
        if (d > radius || d < minDistance) continue;
        if (!Hidden(p) || !Free(p)) continue;
        out = {loop, (int)k};
        return true;
    }
    return false;
}

namespace {

// Shortest distance in the ground plane, ignoring height, to any segment including the closing
// one. For a segment from (0, 0) to (10, 0) and a car at (4, 3), t is 0.4 and the distance 3.
// Coincident points keep t at 0 to avoid dividing by zero.
float DistanceToLoop(Vec3 p, const std::vector<Vec3>& pts) {
    float best = std::numeric_limits<float>::max();
    for (size_t i = 0; i < pts.size(); ++i) {
        Vec3 a = pts[i], b = pts[(i + 1) % pts.size()];
        float dx = b.x - a.x, dz = b.z - a.z, l2 = dx * dx + dz * dz;
        float t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.z - a.z) * dz) / l2, 0.f, 1.f) : 0.f;
        best = std::min(best, std::hypot(p.x - (a.x + dx * t), p.z - (a.z + dz * t)));
    }
    return best;
}

}  // namespace

bool TrafficSpawner::Stuck(size_t i, float dt) {
    GameObject* car = cars_[i].get();
    auto* rb = car->GetComponent<Rigidbody>();
    bool still = rb && glm::length(rb->velocity()) < stuckSpeed;
    int loop = carLoop_[i];
    bool astray = loop >= 0 && loop < (int)loops_.size() &&
                  DistanceToLoop(car->transform().position(), loops_[loop].points) > strayDistance;
    // Standing still and straying share one clock, and a single frame of neither resets it to
    // zero.
    carIdle_[i] = still || astray ? carIdle_[i] + dt : 0.f;
    return carIdle_[i] >= stuckSeconds;
}

void TrafficSpawner::Refill() {
    if (loops_.empty() && laneLoops) loops_ = laneLoops();
    const Vec3 centre = transform().position();
    const float dt = (float)engine().time().deltaTime;
    for (size_t i = 0; i < cars_.size();) {
        bool far = cars_[i] && glm::length(cars_[i]->transform().position() - centre) > removeRadius;
        // Stuck comes before Hidden so the clock keeps running while the car is in view; swapped,
        // it would count only unseen time.
        bool stuck = cars_[i] && !far && Stuck(i, dt) && Hidden(cars_[i]->transform().position());
        if (!cars_[i] || far || stuck) {
            if (far || stuck) engine().Destroy(cars_[i].get());
            if (stuck) ++stuckRemoved_;
            // After an erase the next car moves into slot i, so i is not advanced.
            cars_.erase(cars_.begin() + i);
            carLoop_.erase(carLoop_.begin() + i);
            carIdle_.erase(carIdle_.begin() + i);
        } else {
            ++i;
        }
    }
    if (carTemplates.empty()) return;
    for (int n = 0; n < spawnsPerFrame && (int)cars_.size() < maxCars; ++n) {
        Slot s;
        if (!Candidate(s)) break;
        const TrafficLoop& loop = loops_[s.loop];
        const int next = (s.index + 1) % (int)loop.points.size();
        Vec3 p = loop.points[s.index];
        Vec3 ahead = loop.points[next] - p;
        // Flattened so the car starts level on a slope; a direction too short to normalise falls
        // back to the identity rotation.
        ahead.y = 0;
        Quat rot = glm::length(ahead) > 1e-3f ? LookRotation(glm::normalize(ahead)) : Identity();
        const std::string& name = carTemplates[(size_t)Random::Range(0, (int)carTemplates.size())];
        if (!engine().HasTemplate(name)) {
            Debug::LogWarning("TrafficSpawner: no template " + name);
            return;
        }
        GameObject* car = engine().Instantiate(name, p + Vec3(0, liftAbove, 0), rot, [&](GameObject& g) {
            if (bindCar) bindCar(g, loop, next);
        });
        if (!car) return;
        // Recorded at once so that Free already sees this car when the next one is placed in the
        // same pass.
        cars_.push_back(car);
        carLoop_.push_back(s.loop);
        carIdle_.push_back(0);
    }
}

}  // namespace platform
