#include "platform/traffic/TrafficSpawner.h"
#include "platform/core/Engine.h"
#include "platform/core/Statics.h"
#include <algorithm>

namespace platform {

void TrafficSpawner::OnEnable() {
    if (loops_.empty() && laneLoops) loops_ = laneLoops();
}

void TrafficSpawner::OnDisable() { RemoveAll(); }
void TrafficSpawner::OnDestroy() { RemoveAll(); }

size_t TrafficSpawner::carCount() const {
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
}

void TrafficSpawner::Update() { Refill(); }

bool TrafficSpawner::Hidden(Vec3 p) const {
    GameObject* cam = viewer ? viewer.get() : engine().FindWithTag("MainCamera");
    if (!cam) return true;
    Vec3 d = p - cam->transform().position();
    float dist = glm::length(d);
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

void TrafficSpawner::Refill() {
    if (loops_.empty() && laneLoops) loops_ = laneLoops();
    const Vec3 centre = transform().position();
    for (size_t i = 0; i < cars_.size();) {
        bool far = cars_[i] && glm::length(cars_[i]->transform().position() - centre) > removeRadius;
        if (!cars_[i] || far) {
            if (far) engine().Destroy(cars_[i].get());
            cars_.erase(cars_.begin() + i);
            carLoop_.erase(carLoop_.begin() + i);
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
        cars_.push_back(car);
        carLoop_.push_back(s.loop);
    }
}

}  // namespace platform
