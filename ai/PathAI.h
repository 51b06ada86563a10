#pragma once
// Marks a path group: the object whose active descendants are the waypoints of a loop. The
// drawing of the loop is a debug overlay (line renderers), switched for every group at once.
#include "platform/core/Behaviour.h"
#include "platform/core/GameObject.h"
#include "platform/render/Components.h"
#include <vector>

class PathAI : public platform::Behaviour {
    PATROLI_BEHAVIOUR(PathAI)
public:
    platform::Color rayColor = platform::Color::White();
    std::vector<platform::Transform*> path;

    // The console's "paths on|off": the drawing of every path group (`engine.debug().showPaths`).
    static void RegisterCommands(platform::Engine& engine);

    PATROLI_FIELDS(rayColor, PATROLI_READONLY(path, Waypoints(&transform(), nullptr, false)))
    void Update() override;
    void OnDisable() override;

    // Collects the drawing's waypoints (the group object left out) into `path`.
    void Collect();
    // The segments the drawing holds: from the previous waypoint (the last one for the first,
    // or the world origin when there is only one) to each waypoint.
    std::vector<std::pair<platform::Vec3, platform::Vec3>> Segments() const;
    size_t overlayLines() const { return lines_.size(); }

    // Active transforms of `group`'s hierarchy, depth-first, each before its children; the
    // group itself first when `withGroup`, and `skip` left out.
    static std::vector<platform::Transform*> Waypoints(platform::Transform* group, const platform::Transform* skip,
                                                       bool withGroup);
    // A handle per waypoint, for drivers to notice waypoints destroyed under them.
    static std::vector<platform::Handle<platform::GameObject>> Handles(const std::vector<platform::Transform*>& path);

private:
    void DropOverlay();
    std::vector<platform::Handle<platform::GameObject>> lines_;
};
