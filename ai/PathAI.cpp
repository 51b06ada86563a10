/*
 * Gathers waypoints by walking an object hierarchy, for drivers through the static functions and
 * for a debug overlay. The console command sets one engine flag, which each group's Update polls:
 * while it is on, the group holds one line object per waypoint, and when it goes off or the
 * component is disabled the lines are destroyed.
 */
#include "ai/PathAI.h"
#include "platform/core/Engine.h"

using namespace platform;

void PathAI::RegisterCommands(Engine& engine) {
    engine.commands().Add("paths", "paths on|off  the waypoint overlay of the path groups", [](CommandLine& l) {
        if (!l.Has(2) || (l.args[1] != "on" && l.args[1] != "off")) l.Fail("expected paths on|off");
        l.engine.debug().showPaths = l.args[1] == "on";
    });
}

namespace {
void Walk(Transform* t, const Transform* skip, std::vector<Transform*>& out) {
    // An inactive object hides its whole subtree, whereas skip drops just that one transform and
    // its children are still visited.
    if (!t->gameObject().activeInHierarchy()) return;
    if (t != skip) out.push_back(t);
    for (auto* c : t->children()) Walk(c, skip, out);
}
}  // namespace

std::vector<Transform*> PathAI::Waypoints(Transform* group, const Transform* skip, bool withGroup) {
    std::vector<Transform*> out;
    if (!group || !group->gameObject().activeInHierarchy()) return out;
    if (withGroup && group != skip) out.push_back(group);
    for (auto* c : group->children()) Walk(c, skip, out);
    return out;
}

void PathAI::Collect() { path = Waypoints(&transform(), nullptr, false); }

std::vector<std::pair<Vec3, Vec3>> PathAI::Segments() const {
    std::vector<std::pair<Vec3, Vec3>> out;
    for (size_t i = 0; i < path.size(); ++i) {
        // Starting from the last waypoint closes the loop: A, B, C gives C to A, A to B and B to
        // C.
        Vec3 from = i > 0 ? path[i - 1]->position() : (path.size() >= 2 ? path.back()->position() : Vec3(0));
        out.push_back({from, path[i]->position()});
    }
    return out;
}

void PathAI::Update() {
    if (!engine().debug().showPaths) {
        DropOverlay();
        return;
    }
    // Lines are built once, so waypoints moved or added later show only after the overlay has been
    // switched off and on again.
    if (!lines_.empty()) return;
    Collect();
    auto segs = Segments();
    // Lines live under their own root so they never count as waypoints of any driver.
    for (size_t i = 0; i < segs.size(); ++i) {
        auto* g = engine().CreateObject(gameObject().name() + " line " + std::to_string(i));
        auto* lr = g->AddComponent<LineRenderer>();
        lr->SetPosition(0, segs[i].first + Vec3(0, 0.3f, 0));
        lr->SetPosition(1, segs[i].second + Vec3(0, 0.3f, 0));
        lr->color = rayColor;
        lr->width = 0.3f;
        lines_.push_back(g);
    }
}

void PathAI::OnDisable() { DropOverlay(); }

void PathAI::DropOverlay() {
    // A handle tests false once its line is gone, so a line destroyed elsewhere is passed over.
    for (auto& l : lines_)
        if (l) engine().Destroy(l.get());
    lines_.clear();
}

std::vector<Handle<GameObject>> PathAI::Handles(const std::vector<Transform*>& path) {
    std::vector<Handle<GameObject>> live;
    for (auto* t : path) live.push_back(&t->gameObject());
    return live;
}
