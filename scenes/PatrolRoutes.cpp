#include "scenes/PatrolRoutes.h"
#include "missions/PatroliManager.h"
#include "missions/TitikPatroliManager.h"
#include "platform/net/Network.h"
#include "platform/physics/Physics.h"
#include "platform/render/Components.h"
#include "scenes/UiBuilder.h"
#include "scenes/map/MapData.h"
#include <algorithm>
#include <cmath>
#include <memory>

using namespace platform;

namespace scenes {

namespace {

// Scene view ids of the route managers, fixed so every client of a room agrees on them.
constexpr int kFirstManagerViewId = 900;
// Reaches beyond the kerbs and high enough that a car cannot slip past over or beside it.
constexpr float kTriggerMargin = 4;
constexpr float kTriggerHeight = 6;
constexpr float kTriggerDepth = 8;

std::shared_ptr<Material> MarkerMaterial(const char* name, Color c, bool transparent) {
    auto m = std::make_shared<Material>();
    m->name = name;
    m->color = c;
    m->emissive = !transparent;
    m->transparent = transparent;
    return m;
}

// A gate across the road: two posts and a banner, lit, with a see-through slab between them.
GameObject* BuildCheckpoint(Engine& e, GameObject* route, const MapData& map, int i, Vec3 p) {
    auto* cp = e.CreateObject("Titik" + std::to_string(i), route);
    // Shown one at a time by the route manager; each wakes when first shown.
    cp->SetActive(false);
    cp->SetTag(TitikPatroliManager::kTag);
    RoadPoint rp = map.NearestRoadPoint(p);
    float width = 10;
    Vec3 at{p.x, map.RoadHeightAt(p.x, p.z), p.z};
    if (rp.found && rp.road >= 0 && rp.road < (int)map.roads.size()) width = std::max(width, map.roads[rp.road].width);
    cp->transform().SetPosition(at);
    if (rp.found && (rp.direction.x != 0 || rp.direction.z != 0))
        cp->transform().SetEulerAngles({0, glm::degrees(std::atan2(rp.direction.x, rp.direction.z)), 0});

    float span = width + kTriggerMargin;
    auto* box = cp->AddComponent<BoxCollider>();
    box->isTrigger = true;
    box->size = {span, kTriggerHeight, kTriggerDepth};
    box->center = {0, kTriggerHeight / 2, 0};
    cp->AddComponent<TitikPatroliManager>();

    auto gate = std::make_shared<MeshData>();
    gate->AddBox({-span / 2, 2.5f, 0}, {0.5f, 5, 0.5f});
    gate->AddBox({span / 2, 2.5f, 0}, {0.5f, 5, 0.5f});
    gate->AddBox({0, 5.2f, 0}, {span + 0.5f, 0.8f, 0.4f});
    ++gate->version;
    auto* gr = cp->AddComponent<MeshRenderer>();
    gr->mesh = gate;
    gr->material = MarkerMaterial("TitikPatroli", {1, 0.8f, 0.1f, 1}, false);

    auto* area = e.CreateObject("Area", cp);
    auto slab = std::make_shared<MeshData>();
    slab->AddBox({0, kTriggerHeight / 4, 0}, {span, kTriggerHeight / 2, kTriggerDepth / 2});
    ++slab->version;
    auto* ar = area->AddComponent<MeshRenderer>();
    ar->mesh = slab;
    ar->material = MarkerMaterial("TitikPatroliArea", {0.2f, 0.6f, 1, 0.3f}, true);
    ar->castShadows = false;
    return cp;
}

}  // namespace

GameObject* MakeFinishPanel(Engine& e, GameObject* canvas, const std::string& name, const std::string& title) {
    // Opaque: nothing of the driving screen shows through it.
    auto* panel = MakePanel(e, canvas, name, Rect::Center({0, 40}, {640, 360}), {0.06f, 0.09f, 0.16f, 1});
    // The title is written by the route manager at the finish.
    MakeLiveText(e, panel, "TextSelesai", Rect::At({0.5f, 1}, {0, -70}, {600, 90}), title, 52);
    MakeText(e, panel, "TextHadiahBintang", Rect::Center({0, 10}, {600, 60}),
             "+" + std::to_string(PatroliManager::kBintangSelesai) + " Bintang", 36, {1, 0.85f, 0.2f, 1});
    MakeButton(e, panel, "ButtonLanjut", Rect::At({0.5f, 0}, {0, 75}, {300, 90}), "Lanjut", {0.12f, 0.62f, 0.3f, 1});
    panel->SetActive(false);
    return panel;
}

PatrolSetup BuildPatrolRoutes(Engine& e, GameObject* canvas, const MapData& map) {
    PatrolSetup out;

    GameObject* panel = nullptr;
    Text* text = nullptr;
    GameObject* inGame = nullptr;
    if (canvas) {
        panel = MakeFinishPanel(e, canvas, "PanelPatroliSelesai", "Patroli Selesai");
        text = panel->transform().Find("TextSelesai")->gameObject().GetComponent<Text>();
        // The driving controls give way to the finish panel.
        if (Transform* t = canvas->transform().Find("TouchControls")) inGame = &t->gameObject();
    }

    auto* root = e.CreateObject("Patroli");
    for (size_t r = 0; r < map.patrolRoutes.size(); ++r) {
        const MapPath& route = map.patrolRoutes[r];
        // Objects are named by route index, as "JalurPatroli" stores it.
        // Built hidden, so nothing on them wakes before the game set-up shows the chosen route.
        auto* jalur = e.CreateObject("Jalur" + std::to_string(r), root);
        jalur->SetActive(false);
        std::vector<Handle<GameObject>> points;
        for (size_t i = 0; i < route.points.size(); ++i)
            points.emplace_back(BuildCheckpoint(e, jalur, map, (int)i, route.points[i]));

        auto* mo = e.CreateObject("PatroliManager" + std::to_string(r), root);
        mo->SetActive(false);
        auto* view = mo->AddComponent<NetworkView>();
        view->viewID = kFirstManagerViewId + (int)r;
        auto* pm = mo->AddComponent<PatroliManager>();
        pm->titikpatroli = std::move(points);
        pm->panelpatroliselesai = panel;
        pm->panelMenuAwal = inGame;
        pm->textselsesai = text;

        out.jalur.push_back(jalur);
        out.patrolimanager.push_back(mo);
    }
    return out;
}

}  // namespace scenes
