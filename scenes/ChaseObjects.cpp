/*
 * Bakes a map's walkable surface into the navigation mesh and builds what a chase needs: the cars
 * to pursue, a row of displays and two result panels, which all start hidden. BuildChaseObjects
 * makes the interface first, because the CarAIHealth of each car is then handed the same bar,
 * timer text and panels. BuildCar supplies a car with its agent, its trigger and the points it
 * drives to. Nothing here starts a chase; the returned ChaseSetup gives the caller the objects to
 * switch and bind.
 */
#include "scenes/ChaseObjects.h"
#include "ai/AIPatrol.h"
#include "ai/CarAIHealth.h"
#include "platform/core/Statics.h"
#include "platform/nav/NavMeshService.h"
#include "platform/physics/Physics.h"
#include "platform/render/Components.h"
#include "scenes/CarParts.h"
#include "scenes/UiBuilder.h"
#include "scenes/map/MapData.h"

using namespace platform;

namespace scenes {

namespace {

const Color kRed{0.8f, 0.16f, 0.16f, 1};
const Color kGreen{0.12f, 0.62f, 0.3f, 1};
const Color kPanel{0.06f, 0.09f, 0.16f, 0.92f};
// The tint of kPanel at full alpha: the result panels let nothing of the scene show through, while
// the display row stays slightly transparent.
const Color kOpaque{0.06f, 0.09f, 0.16f, 1};

// The fleeing cars wear the colours of ordinary cars so the player has to look for them.
const Color kBodies[] = {{0.75f, 0.1f, 0.1f, 1}, {0.1f, 0.45f, 0.2f, 1}, {0.55f, 0.55f, 0.58f, 1},
                         {0.9f, 0.5f, 0.1f, 1},  {0.2f, 0.2f, 0.5f, 1}};

// Needs at least one point, since front() is read at once. The car comes back inactive and
// complete except for the interface fields of its CarAIHealth, which BuildChaseObjects fills in.
GameObject* BuildCar(Engine& e, GameObject* parent, int index, const MapPath& set) {
    auto* car = e.CreateObject("CarAI " + std::to_string(index), parent);
    car->transform().SetPosition(set.points.front());
    if (set.points.size() > 1) {
        Vec3 d = set.points[1] - set.points[0];
        // atan2(x, z) measures the yaw from +z, the way the car faces: a step of {5, 0, 5} gives
        // 45 degrees, {5, 0, 0} gives 90. Two points with the same x and z give no direction, so
        // the car keeps its default heading.
        if (d.x != 0 || d.z != 0) car->transform().SetEulerAngles({0, glm::degrees(std::atan2(d.x, d.z)), 0});
    }

    // The volume the player's car has to stay in contact with: a little larger than the body.
    auto* zone = car->AddComponent<BoxCollider>();
    zone->isTrigger = true;
    zone->center = {0, 0.7f, 0};
    // Reaches 0.4 past the solid box below on each side and at each end: (2.6 - 1.8) / 2 and (5.0
    // - 4.2) / 2.
    zone->size = {2.6f, 1.6f, 5.0f};
    auto* body = e.CreateObject("Body", car);
    auto* solid = body->AddComponent<BoxCollider>();
    solid->center = {0, 0.7f, 0};
    solid->size = {1.8f, 1.0f, 4.2f};

    // The index wraps round the five paints, so car 5 looks like car 0. The divisor must follow
    // the length of kBodies.
    Color paint = kBodies[index % 5];
    auto* model = e.CreateObject("Model", car);
    PaintedBox(e, model, "Chassis", {0, 0.65f, 0}, {1.8f, 0.7f, 4.2f}, paint);
    PaintedBox(e, model, "Cabin", {0, 1.25f, -0.2f}, {1.6f, 0.55f, 2.2f}, {0.15f, 0.2f, 0.3f, 1});
    // The chassis ends at z = -2.1, so the lamp has to be centred just behind that or it would be
    // buried in the body.
    PaintedBox(e, model, "LampBelakang", {0, 0.8f, -2.12f}, {1.4f, 0.14f, 0.05f}, {1, 0.05f, 0.05f, 1}, true);
    for (int i = 0; i < 4; ++i)
        PaintedBox(e, model, "Tyre", WheelOffset(i, 0.8f, 1.3f) + Vec3(0, 0.35f, 0), {0.25f, 0.7f, 0.7f},
                   {0.08f, 0.08f, 0.08f, 1});
    // The marker over the fleeing car: the chase's target point, where the guide line ends.
    auto* marker = e.CreateObject("Penanda", car);
    marker->SetTag("TitikPatroli");
    marker->transform().SetLocalPosition({0, 3.2f, 0});
    PaintedBox(e, marker, "Panah", {0, 0, 0}, {0.8f, 0.8f, 0.8f}, {1, 0.2f, 0.1f, 1}, true);

    auto* agent = car->AddComponent<NavMeshAgent>();
    agent->speed = 11;
    agent->acceleration = 6;
    agent->angularSpeed = 90;
    agent->radius = 1.2f;
    agent->stoppingDistance = 0;

    auto* patrol = car->AddComponent<AIPatrol>();
    // The points hang under the shared parent, not under the car: as its children they would move
    // along with it and stay out of reach.
    auto* points = e.CreateObject("TitikCarAI " + std::to_string(index), parent);
    for (size_t i = 0; i < set.points.size(); ++i) {
        auto* p = e.CreateObject("Titik" + std::to_string(i), points);
        p->transform().SetPosition(set.points[i]);
        patrol->point.push_back(p);
    }
    // Leaving from the first point, the first destination is the second.
    if (set.points.size() > 1) patrol->destPoint = 1;

    car->AddComponent<CarAIHealth>()->aiNav = agent;
    car->SetActive(false);
    return car;
}

}  // namespace

// A failed bake is logged with the map's name and returned as false, leaving it to the caller
// whether to go on.
bool BakeNavMesh(Engine& e, const MapData& map) {
    auto& nav = NavMeshService::Of(e);
    WalkableMesh w = map.Walkable();
    if (!nav.Bake(w.positions, w.indices)) {
        Debug::LogError("Navigation mesh of " + map.name + " could not be baked");
        return false;
    }
    return true;
}

ChaseSetup BuildChaseObjects(Engine& e, GameObject* canvas, GameObject* panelUI, const MapData& map) {
    ChaseSetup s;

    // The chase display: health bar, timer and the notice that a new target is out.
    // One row under the objective line, clear of the minimap on the left and the speedometer on
    // the right.
    auto* hpPanel = MakePanel(e, canvas, "UICarAI0", Rect::At({0.5f, 1}, {-190, -175}, {380, 56}), kPanel);
    MakeText(e, hpPanel, "LabelHP", Rect::At({0, 0.5f}, {70, 0}, {130, 50}), "HP target", 22);
    auto* track = MakeImage(e, hpPanel, "BarHpBack", Rect::At({0, 0.5f}, {255, 0}, {230, 28}), {0.25f, 0.05f, 0.05f, 1});
    auto* bar = MakeImage(e, &track->gameObject(), "BarHp", Rect::Fill(), kRed);
    auto* timePanel = MakePanel(e, canvas, "UICarAI1", Rect::At({0.5f, 1}, {105, -175}, {170, 56}), kPanel);
    auto* timeText = MakeLiveText(e, timePanel, "TextTime", Rect::Fill(), "03:00", 34);
    auto* notice = MakePanel(e, canvas, "UICarAI2", Rect::At({0.5f, 1}, {345, -175}, {270, 56}), kPanel);
    auto* noticeText = MakeText(e, notice, "TextKejarTarget", Rect::Fill(), "Kejar mobil target!", 26, {1, 0.84f, 0.1f, 1});
    // The new target's highlight: a dark rim round the gold letters.
    s.outline = noticeText->gameObject().AddComponent<Outline>();
    s.outline->effectColor = {0.05f, 0.03f, 0, 1};
    s.outline->effectDistance = {2, -2};
    s.outline->SetEnabled(false);
    s.display = {hpPanel, timePanel, notice};
    for (auto* d : s.display) d->SetActive(false);

    s.panelBerhasil = MakePanel(e, canvas, "PanelBerhasilNgejar", Rect::Center({0, 0}, {620, 360}), kOpaque);
    // Left empty, unlike the fixed title of the failure panel: each car receives this text as
    // textsucces.
    auto* succes = MakeText(e, s.panelBerhasil, "TextSucces", Rect::At({0.5f, 1}, {0, -90}, {560, 90}), "", 54, kGreen);
    MakeText(e, s.panelBerhasil, "TextHadiahBintang", Rect::Center({0, 10}, {560, 50}), "+5 Bintang", 30, {1, 0.84f, 0.1f, 1});
    s.buttonSelesai = &MakeButton(e, s.panelBerhasil, "ButtonSelesai", Rect::At({0.5f, 0}, {0, 80}, {300, 90}), "Lanjut", kGreen)
                          ->gameObject();
    s.panelBerhasil->SetActive(false);

    s.panelGagal = MakePanel(e, canvas, "PanelGagalNgejar", Rect::Center({0, 0}, {620, 360}), kOpaque);
    MakeText(e, s.panelGagal, "TextWaktuHabis", Rect::At({0.5f, 1}, {0, -90}, {560, 90}), "WAKTU HABIS", 54, kRed);
    s.buttonGagal =
        &MakeButton(e, s.panelGagal, "ButtonKembali", Rect::At({0.5f, 0}, {0, 80}, {300, 90}), "Menu", kRed)->gameObject();
    s.panelGagal->SetActive(false);

    auto* root = e.CreateObject("ChaseCars");
    for (size_t i = 0; i < map.chaseSets.size(); ++i) {
        // BuildCar can't take a set without points. Cars are numbered by how many exist so far,
        // not by i: if set 1 of three is empty, sets 0 and 2 become "CarAI 0" and "CarAI 1",
        // matching their places in s.cars.
        if (map.chaseSets[i].points.empty()) continue;
        auto* car = BuildCar(e, root, (int)s.cars.size(), map.chaseSets[i]);
        auto* h = car->GetComponent<CarAIHealth>();
        h->barhp = bar;
        h->texttime = timeText;
        h->textsucces = succes;
        h->panelberhasil = s.panelBerhasil;
        h->panelgagal = s.panelGagal;
        h->panelUI = panelUI;
        s.cars.push_back(car);
    }
    return s;
}

}  // namespace scenes
