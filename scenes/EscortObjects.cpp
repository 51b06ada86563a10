#include "scenes/EscortObjects.h"
#include "ai/AIBrakeSector.h"
#include "ai/AICar.h"
#include "ai/AIEscort.h"
#include "ai/AntiRollEscort.h"
#include "ai/EscortFollow.h"
#include "ai/PathAI.h"
#include "ai/TitikMulaiEscort.h"
#include "ai/TrafficSpawnerFollower.h"
#include "missions/PatroliManager.h"
#include "missions/TitikPatroliManager.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/Physics.h"
#include "platform/render/Components.h"
#include "platform/traffic/TrafficSpawner.h"
#include "scenes/CarParts.h"
#include "scenes/PatrolRoutes.h"
#include "scenes/TrafficCars.h"
#include "scenes/UiBuilder.h"
#include "scenes/map/MapData.h"
#include <algorithm>
#include <cmath>

using namespace platform;

namespace scenes {

namespace {

// The escort's route manager talks on its own scene view id, clear of the patrol routes'.
constexpr int kEscortManagerViewId = 950;
constexpr float kWaypointSpacing = 10;
// Traffic loops: close enough that a car steering to the waypoint ahead follows the lane.
constexpr float kLaneWaypointSpacing = 5;
// The tag of the marker the escort's main car keeps its gap to.
constexpr const char* kMarkerTag = "EscortDepan";

float Yaw(Vec3 from, Vec3 to) { return glm::degrees(std::atan2(to.x - from.x, to.z - from.z)); }

// A path group: the group object on the first point, one child waypoint per further point.
GameObject* BuildPathGroup(Engine& e, GameObject* parent, const std::string& name, const std::vector<Vec3>& points,
                           Color color) {
    auto* group = e.CreateObject(name, parent);
    if (points.empty()) return group;
    group->transform().SetPosition(points[0]);
    group->AddComponent<PathAI>()->rayColor = color;
    for (size_t i = 1; i < points.size(); ++i) {
        auto* wp = e.CreateObject("Waypoint" + std::to_string(i), group);
        wp->transform().SetPosition(points[i]);
    }
    return group;
}

struct ConvoyCar {
    GameObject* root;
    WheelCollider* wheels[4];
    MeshRenderer* lamp;
};

// A convoy car body: like a traffic car, with anti-roll bars and no driver yet.
ConvoyCar BuildConvoyBody(Engine& e, GameObject* parent, const std::string& name, Vec3 pos, float yaw, Color color) {
    ConvoyCar c{};
    auto* car = e.CreateObject(name, parent);
    car->transform().SetPositionAndRotation(pos + Vec3(0, 0.6f, 0), Euler(0, yaw, 0));
    auto* rb = car->AddComponent<Rigidbody>();
    rb->mass = 1200;
    rb->drag = 0.1f;
    auto* box = car->AddComponent<BoxCollider>();
    box->center = {0, 0.45f, 0};
    box->size = {1.9f, 1.1f, 4.6f};
    box->friction = 0.5f;
    auto* model = e.CreateObject("Model", car);
    TintedBox(e, model, "Chassis", {0, 0.35f, 0}, {1.9f, 0.7f, 4.6f}, color);
    TintedBox(e, model, "Cabin", {0, 0.95f, -0.3f}, {1.7f, 0.6f, 2.6f}, {0.1f, 0.1f, 0.12f, 1});
    c.lamp = TintedBox(e, model, "BrakeLight", {0, 0.5f, -2.32f}, {1.5f, 0.14f, 0.05f}, {0.35f, 0.05f, 0.05f, 1});
    auto wheels = AddWheels(e, car, 0.85f, 1.45f, 0.36f,
                            [&](GameObject& wheel, WheelCollider* w) { AddAiTyre(e, wheel, w, {0.26f, 0.72f, 0.72f}); });
    std::copy(wheels.begin(), wheels.end(), c.wheels);
    auto* ar = car->AddComponent<AntiRollEscort>();
    ar->WheelFL = {c.wheels[0], c.wheels[2]};
    ar->WheelFR = {c.wheels[1], c.wheels[3]};
    ar->rbody = rb;
    c.root = car;
    return c;
}

// An escort checkpoint: a lit gate and a trigger across the road, shown one at a time.
GameObject* BuildEscortCheckpoint(Engine& e, GameObject* route, const MapData& map, int i, Vec3 p, Vec3 next) {
    auto* cp = e.CreateObject("TitikEscort" + std::to_string(i), route);
    cp->SetActive(false);
    cp->SetTag(TitikPatroliManager::kTag);
    float width = 10;
    RoadPoint rp = map.NearestRoadPoint(p);
    if (rp.found && rp.road >= 0 && rp.road < (int)map.roads.size()) width = std::max(width, map.roads[rp.road].width);
    cp->transform().SetPositionAndRotation({p.x, map.RoadHeightAt(p.x, p.z), p.z}, Euler(0, Yaw(p, next), 0));
    float span = width + 4;
    auto* box = cp->AddComponent<BoxCollider>();
    box->isTrigger = true;
    box->size = {span, 6, 8};
    box->center = {0, 3, 0};
    cp->AddComponent<TitikPatroliManager>();
    auto gate = std::make_shared<MeshData>();
    gate->AddBox({-span / 2, 2.5f, 0}, {0.5f, 5, 0.5f});
    gate->AddBox({span / 2, 2.5f, 0}, {0.5f, 5, 0.5f});
    gate->AddBox({0, 5.2f, 0}, {span + 0.5f, 0.8f, 0.4f});
    auto* gr = cp->AddComponent<MeshRenderer>();
    gr->mesh = gate;
    gr->material = MakeMaterial({0.2f, 0.9f, 0.4f, 1}, true);
    return cp;
}

}  // namespace

std::vector<GameObject*> BuildEscortObjects(Engine& e, GameObject* canvas, const MapData& map) {
    std::vector<GameObject*> out;
    const auto& path = map.EscortPath();
    if (!map.escortStart || path.size() < 4) return out;  // only the village has an escort

    // The path group the convoy follows, tagged "path" for the main car to find.
    auto* pathGroup = BuildPathGroup(e, nullptr, "EscortPath", Densify(path, kWaypointSpacing, true), {0.2f, 1, 0.4f, 1});
    pathGroup->SetTag("path");
    pathGroup->SetActive(false);  // the game set-up shows the escort objects in the escort mode
    out.push_back(pathGroup);
    const int n = (int)pathGroup->transform().childCount() + 1;
    auto pathPoint = [&](int i) {
        i = ((i % n) + n) % n;
        return i == 0 ? pathGroup->transform().position() : pathGroup->transform().GetChild(i - 1)->position();
    };

    // The convoy, front to back along the path: two followers ahead and the main car behind
    // the second, keeping its gap to the marker that car carries. Each waits at its place.
    auto* convoy = e.CreateObject("Escort");
    convoy->SetActive(false);
    out.push_back(convoy);
    const int startIndex = 0;
    const int spacing = 2;  // waypoints between cars (about 20 m)
    Color colors[3] = {{0.1f, 0.1f, 0.12f, 1}, {0.1f, 0.1f, 0.12f, 1}, {0.85f, 0.85f, 0.88f, 1}};
    const char* names[3] = {"MobilEscort2", "MobilEscort1", "MobilVIP"};
    for (int k = 0; k < 3; ++k) {
        int at = startIndex + (2 - k) * spacing + spacing;
        Vec3 p = pathPoint(at), q = pathPoint(at + 1);
        ConvoyCar c = BuildConvoyBody(e, convoy, names[k], p, Yaw(p, q), colors[k]);
        if (k < 2) {
            auto* f = c.root->AddComponent<EscortFollow>();
            f->pathGroup = &pathGroup->transform();
            f->currentPathObj = (at + 1) % n;
            f->wheelFL = c.wheels[0];
            f->wheelFR = c.wheels[1];
            f->wheelRL = c.wheels[2];
            f->wheelRR = c.wheels[3];
            f->maxTorque = 400;
            f->topSpeed = 30;
            f->decellarationSpeed = 1500;
            f->distFromPath = 6;
            f->maxSteer = 30;
            f->sensorLength = 8;
            f->frontSensorStartPoint = 2.5f;
            f->breakingMesh = c.lamp;
            f->idleBreakLight = c.lamp->material;
            f->activeBreakLight = MakeMaterial({1, 0.08f, 0.05f, 1}, true);
            // The player counts as near anywhere within about 35 m of the car.
            auto* zone = e.CreateObject("AreaEscort", c.root);
            auto* trig = zone->AddComponent<BoxCollider>();
            trig->isTrigger = true;
            trig->size = {40, 8, 70};
            trig->center = {0, 2, 0};
            if (k == 1) {
                auto* marker = e.CreateObject("Penanda", c.root);
                marker->SetTag(kMarkerTag);
            }
        } else {
            auto* m = c.root->AddComponent<AIEscort>();
            m->currentPathObj = (at + 1) % n;
            m->wheelFL = c.wheels[0];
            m->wheelFR = c.wheels[1];
            m->wheelRL = c.wheels[2];
            m->wheelRR = c.wheels[3];
            m->maxTorque = 400;
            m->distanceAI = 16;
            m->distanceTerdekat = 9;
            m->distFromPath = 6;
            m->maxSteer = 30;
            m->NomorUrut = kMarkerTag;
        }
    }

    // The escort's checkpoints along its path, the last back near the start.
    auto* route = e.CreateObject("JalurEscort");
    route->SetActive(false);  // shown by the start point when the escort sets off
    std::vector<Handle<GameObject>> points;
    const int checkpoints = 5;
    for (int i = 0; i < checkpoints; ++i) {
        int at = (int)std::lround((double)(i + 1) * (n - 2) / checkpoints) + 1;
        points.emplace_back(BuildEscortCheckpoint(e, route, map, i, pathPoint(at), pathPoint(at + 1)));
    }
    GameObject* panel = nullptr;
    Text* text = nullptr;
    GameObject* inGame = nullptr;
    if (canvas) {
        panel = MakeFinishPanel(e, canvas, "PanelEscortSelesai", "Escort Selesai");
        text = panel->transform().Find("TextSelesai")->gameObject().GetComponent<Text>();
        if (Transform* t = canvas->transform().Find("TouchControls")) inGame = &t->gameObject();
    }
    auto* mo = e.CreateObject("PatroliManagerEscort", route);
    auto* view = mo->AddComponent<NetworkView>();
    view->viewID = kEscortManagerViewId;
    auto* pm = mo->AddComponent<PatroliManager>();
    pm->titikpatroli = std::move(points);
    pm->panelpatroliselesai = panel;
    pm->panelMenuAwal = inGame;
    pm->textselsesai = text;

    // The start point: a lit square on the road ahead of the player's spawn.
    auto* start = e.CreateObject("TitikMulaiEscort");
    start->SetActive(false);
    Vec3 s = *map.escortStart;
    start->transform().SetPositionAndRotation({s.x, map.RoadHeightAt(s.x, s.z), s.z}, Euler(0, Yaw(s, pathPoint(0)), 0));
    auto* trig = start->AddComponent<BoxCollider>();
    trig->isTrigger = true;
    trig->size = {12, 6, 6};
    trig->center = {0, 3, 0};
    start->AddComponent<TitikMulaiEscort>()->TitikEscort = route;
    TintedBox(e, start, "Tanda", {0, 0.05f, 0}, {8, 0.1f, 4}, {0.2f, 0.6f, 1, 0.5f}, false, true);
    out.push_back(start);
    out.push_back(route);
    return out;
}

void AddTraffic(Engine& e, const MapData& map) {
    RegisterTrafficCars(e);
    auto* root = e.CreateObject("Traffic");

    // Lane loops as path groups; the spawner puts each car on one of them.
    auto* loopsRoot = e.CreateObject("JalurAI", root);
    auto loops = map.LaneLoops();
    std::vector<Handle<GameObject>> groups;
    for (size_t i = 0; i < loops.size(); ++i)
        groups.emplace_back(BuildPathGroup(e, loopsRoot, "JalurAI" + std::to_string(i),
                                           Densify(loops[i].points, kLaneWaypointSpacing, true), {1, 0.9f, 0.2f, 1}));

    // Brake sectors before junctions and sharp bends.
    auto* sectors = e.CreateObject("BrakeSectors", root);
    auto spots = map.BrakeSpots();
    for (size_t i = 0; i < spots.size(); ++i) {
        const BrakeSpot& b = spots[i];
        auto* g = e.CreateObject("AIBrakeSector" + std::to_string(i), sectors);
        Vec3 centre = b.position + b.forward * (b.length / 2);
        g->transform().SetPositionAndRotation(centre, Euler(0, glm::degrees(std::atan2(b.forward.x, b.forward.z)), 0));
        auto* box = g->AddComponent<BoxCollider>();
        box->isTrigger = true;
        box->size = {b.width, 4, b.length};
        box->center = {0, 2, 0};
        auto* sector = g->AddComponent<AIBrakeSector>();
        // About 6 and 7 m/s: what the car takes round a junction's turn and a sharp bend.
        sector->maxBreakTorque = b.junction ? 900.f : 800.f;
        sector->minCarSpeed = b.junction ? 20.f : 23.f;
    }

    // The spawner, moved with the player's car by its follower, which also switches it.
    auto* system = e.CreateObject("TrafficSystem", root);
    auto* spawner = system->AddComponent<TrafficSpawner>();
    spawner->SetEnabled(false);
    spawner->carTemplates = TrafficCarTemplateNames();
    spawner->spacing = 30;  // beyond what the sensors see, so a new car does not brake at once
    // A car knocked off its lane or stuck is replaced soon, out of the player's sight.
    spawner->stuckSeconds = 10;
    spawner->strayDistance = 6;
    spawner->laneLoops = [groups] {
        std::vector<TrafficLoop> out;
        for (auto& g : groups) {
            if (!g) continue;
            TrafficLoop l;
            l.group = g;
            for (Transform* t : PathAI::Waypoints(&g->transform(), nullptr, true)) l.points.push_back(t->position());
            if (l.points.size() >= 2) out.push_back(std::move(l));
        }
        return out;
    };
    spawner->bindCar = [](GameObject& car, const TrafficLoop& loop, int next) {
        if (auto* ai = car.GetComponent<AICar>()) {
            ai->pathGroup = loop.group ? &loop.group->transform() : nullptr;
            ai->currentPathObj = next;
        }
    };
    system->AddComponent<TrafficSpawnerFollower>()->carCameraObject = system;
}

}  // namespace scenes
