// What the world scenes hold besides the map, the car set-up and the dashboard: the mission
// objects of every mode, the set-up that switches them by the stored mode, the scene-change
// volumes and the lose overlay.
#include "ads/ColliderAds.h"
#include "missions/LoseMenu.h"
#include "missions/ObjectiveText.h"
#include "platform/core/Engine.h"
#include "platform/physics/Physics.h"
#include "scenes/CarParts.h"
#include "scenes/ChaseObjects.h"
#include "scenes/EscortObjects.h"
#include "scenes/OnlineObjects.h"
#include "scenes/PatrolRoutes.h"
#include "scenes/Scenes.h"
#include "scenes/UiBuilder.h"
#include "scenes/map/MapData.h"
#include "shell/LoadDataManager.h"
#include "shell/PindahSceneKotaManager.h"
#include "vehicle/CameraBillboar.h"
#include <algorithm>

using namespace platform;

namespace scenes {

namespace {

// Red marks leaving and losing: it colours the exit, menu and yes buttons and the GAGAL title.
const Color kRed{0.8f, 0.16f, 0.16f, 1};
const Color kBlue{0.13f, 0.42f, 0.85f, 1};

template <class T>
std::vector<Handle<GameObject>> Handles(const std::vector<T*>& objects) {
    // The braces hold two iterators, so this is the vector's range constructor, which turns each
    // pointer into a handle and keeps the order.
    return {objects.begin(), objects.end()};
}

void AddSceneChanges(Engine& e, const MapData& map) {
    for (auto& change : map.sceneChanges) {
        auto* g = e.CreateObject("PindahScene " + change.scene);
        g->transform().SetPosition(change.position);
        auto* box = g->AddComponent<BoxCollider>();
        // A trigger reports a car that enters it without stopping it; a solid box here would be a
        // wall across the road.
        box->isTrigger = true;
        box->size = change.size;
        box->center = {0, change.size.y / 2, 0};  // standing on the road
        g->AddComponent<PindahSceneKotaManager>()->namescene = change.scene;
    }
}

// Advert volumes across two roads of the map, where the player drives through them.
void AddAdVolumes(Engine& e, const MapData& map) {
    int made = 0;
    // The step is half the road count, which spreads the volumes over the list: 7 roads give a
    // step of 3 and try roads 0, 3 and 6 until two are made. With one road the step would be 0 and
    // the loop would stay on road 0, hence the minimum of 1.
    for (size_t r = 0; r < map.roads.size() && made < 2; r += std::max<size_t>(map.roads.size() / 2, 1)) {
        const MapRoad& road = map.roads[r];
        // A road skipped here leaves `made` alone, so a later road can take its place.
        if (road.points.size() < 2) continue;
        // Picks the middle segment: 5 points give i = 2, the stretch from point 1 to point 2. Two
        // points give i = 1, so i - 1 stays in range thanks to the check above.
        size_t i = road.points.size() / 2;
        Vec3 a = road.points[i - 1], b = road.points[i];
        Vec3 dir = b - a;
        auto* g = e.CreateObject("ColliderAds" + std::to_string(made++));
        g->transform().SetPosition((a + b) * 0.5f);
        // Height is dropped so that the box stays upright on a slope. A segment with almost no
        // length on the ground keeps the default rotation, because normalising a zero vector gives
        // NaN.
        if (glm::length(Vec3(dir.x, 0, dir.z)) > 0.01f) g->transform().SetRotation(LookRotation(glm::normalize(Vec3(dir.x, 0, dir.z))));
        auto* box = g->AddComponent<BoxCollider>();
        box->isTrigger = true;
        // After the turn above, local z runs along the road, so the road's width goes on x. The
        // box is 4 high, and its centre at 2 puts the underside at road level.
        box->size = {road.width, 4, 3};
        box->center = {0, 2, 0};
        g->AddComponent<ColliderAds>();
    }
}

// Road-side boards that always face the camera: at the way to another map and at the start.
void AddBoards(Engine& e, const MapData& map) {
    auto board = [&](const std::string& name, Vec3 at, Color face) {
        auto* sign = e.CreateObject(name);
        sign->transform().SetPosition(at);
        TintedBox(e, sign, "Tiang", {0, 1.5f, 0}, {0.15f, 3, 0.15f}, {0.55f, 0.55f, 0.58f, 1});
        // The face is an object of its own so that the billboard component turns it and leaves the
        // pole still.
        auto* face3d = e.CreateObject("Papan", sign);
        face3d->transform().SetLocalPosition({0, 3.6f, 0});
        TintedBox(e, face3d, "Bingkai", {0, 0, 0.02f}, {3.0f, 1.5f, 0.04f}, Color::White());
        TintedBox(e, face3d, "Muka", {0, 0, -0.01f}, {2.8f, 1.3f, 0.04f}, face);
        face3d->AddComponent<CameraBillboar>();
    };
    // The board stands beside the volume and not in it: a size.x of 10 puts it 5 + 2 = 7 away
    // along world x.
    for (auto& change : map.sceneChanges) board("PapanPindah " + change.scene, change.position + Vec3(change.size.x * 0.5f + 2, 0, 0), {0.1f, 0.45f, 0.2f, 1});
    if (auto spawn = map.Point("spawnMaster")) board("PapanSelamatDatang", *spawn + Vec3(7, 0, 6), {0.12f, 0.3f, 0.7f, 1});
}

void AddLoseMenu(Engine& e, const MapData* map) {
    auto* overlay = MakeCanvas(e, "LoseMenuCanvas", 20);
    MakePanel(e, overlay, "Panel", Rect::Fill(), {0.3f, 0.02f, 0.02f, 0.6f});
    MakeText(e, overlay, "TitleGagal", Rect::Center({0, 90}, {700, 90}), "GAGAL", 64, kRed);
    auto* count = MakeLiveText(e, overlay, "TextTimer", Rect::Center({0, -30}, {300, 120}), "5", 96);
    overlay->SetActive(false);

    // The component gets an object of its own because the overlay has just been switched off, and
    // a component on an inactive object does not run.
    auto* lose = e.CreateObject("LoseMenu")->AddComponent<LoseMenu>();
    lose->LoseMenuCanvas = overlay;
    lose->timertext = count;
    if (!map) return;
    // The reservoir has one arrival spot for every car.
    auto master = map->Point("spawnMaster"), guest = map->Point("spawnGuest"), arrival = map->Point("arrival");
    // Each place falls back separately: a named spawn point wins, then `arrival`, and with neither
    // the default of LoseMenu stays, as it does without a map.
    if (master) lose->tempatReSpawnMaster = *master;
    else if (arrival) lose->tempatReSpawnMaster = *arrival;
    if (guest) lose->tempatReSpawnGuest = *guest;
    else if (arrival) lose->tempatReSpawnGuest = *arrival;
}

void AddObjectiveLine(Engine& e, GameObject* canvas) {
    // The component lives on this holder, which stays active while the panel below it is hidden.
    // On the panel itself it would be switched off together with it.
    auto* holder = MakeRect(e, canvas, "Tujuan", Rect::Fill());
    auto* line = holder->AddComponent<ObjectiveText>();
    line->panel = MakePanel(e, holder, "PanelTujuan", Rect::At({0.5f, 1}, {0, -50}, {520, 56}), {0.06f, 0.09f, 0.16f, 0.85f});
    line->text = MakeLiveText(e, line->panel.get(), "TextTujuan", Rect::Fill(), "", 28, {1, 0.9f, 0.4f, 1});
    line->panel->SetActive(false);
}

// The pause panel (Escape/Back) and the question before leaving, over everything.
void AddPausePanels(Engine& e, GameObject* canvas, LoadDataManager* ldm) {
    const Color opaque{0.06f, 0.09f, 0.16f, 1}, green{0.12f, 0.62f, 0.3f, 1};
    auto* jeda = MakePanel(e, canvas, "PanelJeda", Rect::Center({0, 0}, {520, 360}), opaque);
    MakeText(e, jeda, "TitleJeda", Rect::At({0.5f, 1}, {0, -65}, {480, 80}), "Jeda", 52);
    PATROLI_BIND(MakeButton(e, jeda, "ButtonLanjutkan", Rect::Center({0, 0}, {320, 86}), "Lanjutkan", green), ldm, LoadDataManager,
                 OnClick_Lanjutkan);
    PATROLI_BIND(MakeButton(e, jeda, "ButtonMenu", Rect::At({0.5f, 0}, {0, 70}, {320, 86}), "Menu", kRed), ldm, LoadDataManager,
                 OnClick_Keluar);
    jeda->SetActive(false);
    ldm->panelJeda = jeda;

    auto* keluar = MakePanel(e, canvas, "PanelKeluar", Rect::Center({0, 0}, {600, 320}), opaque);
    MakeText(e, keluar, "TextKeluarKeMenu", Rect::At({0.5f, 1}, {0, -80}, {560, 100}), "Keluar ke menu? Permainan ini berakhir.", 34);
    PATROLI_BIND(MakeButton(e, keluar, "ButtonYa", Rect::At({0.5f, 0}, {-130, 75}, {220, 86}), "Ya", kRed), ldm, LoadDataManager,
                 OnClick_BackToMenuAwal);
    PATROLI_BIND(MakeButton(e, keluar, "ButtonTidak", Rect::At({0.5f, 0}, {130, 75}, {220, 86}), "Tidak", green), ldm, LoadDataManager,
                 OnClick_BatalKeluar);
    keluar->SetActive(false);
    ldm->panelKeluar = keluar;
}

}  // namespace

// `canvas` must already hold "TouchControls" for the hide button to be made, as it is looked up by
// name. `map` may be null: the missions, traffic, scene changes, adverts and boards are then left
// out, while the exit button, pause panels, lose menu and chat are still built.
void AddWorldContent(Engine& e, GameObject* canvas, const MapData* map) {
    // Made first so that it wakes first: the objects it hides never wake.
    auto* ldm = e.CreateObject("LoadDataManager")->AddComponent<LoadDataManager>();

    Transform* controls = canvas->transform().Find("TouchControls");
    GameObject* panelUI = controls ? &controls->gameObject() : nullptr;
    ldm->panelUI = panelUI;
    if (panelUI)
        PATROLI_BIND(MakeButton(e, panelUI, "ButtonHideUI", Rect::At({0, 1}, {245, -50}, {140, 64}), "Sembunyi", kBlue), ldm,
                     LoadDataManager, OnClick_HideUI);
    // The show button hangs on the canvas and not under TouchControls, or hiding the controls
    // would hide it too. It has the place and size of the hide button, so one spot on the screen
    // switches both ways.
    auto* showPanel = MakeRect(e, canvas, "PanelTombolShowUI", Rect::At({0, 1}, {245, -50}, {140, 64}));
    PATROLI_BIND(MakeButton(e, showPanel, "ButtonShowUI", Rect::Fill(), "Tampil", kBlue), ldm, LoadDataManager, OnClick_ShowUI);
    showPanel->SetActive(false);
    ldm->panelTombolShowUI = showPanel;

    PATROLI_BIND(MakeButton(e, canvas, "ButtonKeluar", Rect::At({0, 1}, {90, -50}, {150, 70}), "Keluar", kRed), ldm, LoadDataManager,
                 OnClick_Keluar);

    if (map) {
        BakeNavMesh(e, *map);
        PatrolSetup patrol = BuildPatrolRoutes(e, canvas, *map);
        ldm->jalur = Handles(patrol.jalur);
        ldm->patrolimanager = Handles(patrol.patrolimanager);
        ldm->escortModeObjects = Handles(BuildEscortObjects(e, canvas, *map));
        AddTraffic(e, *map);

        ChaseSetup chase = BuildChaseObjects(e, canvas, panelUI, *map);
        ldm->CarAI = Handles(chase.cars);
        ldm->UICarAI = Handles(chase.display);
        ldm->panelSuccesNgejar = chase.panelBerhasil;
        ldm->m_outline = chase.outline;
        // BuildChaseObjects has to return both buttons, each with a Button component. Success goes
        // through a handler of its own, while failure leads straight to the menu.
        PATROLI_BIND(chase.buttonSelesai->GetComponent<Button>(), ldm, LoadDataManager, OnClick_SelesaiNgejar);
        PATROLI_BIND(chase.buttonGagal->GetComponent<Button>(), ldm, LoadDataManager, OnClick_BackToMenuAwal);

        AddSceneChanges(e, *map);
        AddAdVolumes(e, *map);
        AddBoards(e, *map);

        // The finish panels' way on: back to the menu, as leaving does.
        for (const char* name : {"PanelPatroliSelesai/ButtonLanjut", "PanelEscortSelesai/ButtonLanjut"})
            if (Transform* t = canvas->transform().Find(name))
                PATROLI_BIND(t->gameObject().GetComponent<Button>(), ldm, LoadDataManager, OnClick_BackToMenuAwal);
    }
    AddObjectiveLine(e, canvas);
    // Has to run before the loop below, which finds PanelJeda and PanelKeluar by name. Each panel
    // found becomes the last sibling in turn, so later names are drawn on top and the question
    // about leaving covers the pause panel.
    AddPausePanels(e, canvas, ldm);
    // The end-of-mission panels go over everything else on the driving screen.
    for (const char* name : {"PanelPatroliSelesai", "PanelEscortSelesai", "PanelBerhasilNgejar", "PanelGagalNgejar", "PanelJeda", "PanelKeluar"})
        if (Transform* t = canvas->transform().Find(name)) t->SetAsLastSibling();
    // The lose overlay makes its own canvas, so it takes no part in the reordering above.
    AddLoseMenu(e, map);
    AddRoomChat(e, canvas, Rect::At({0, 0.5f}, {260, 120}, {480, 180}), kRoomChatViewId);
}

void AddArenaContent(Engine& e, GameObject* canvas) {
    auto* ldm = e.CreateObject("LoadDataManager")->AddComponent<LoadDataManager>();
    // An arena gets no pause or leave panels, so the exit button is bound straight to the way back
    // to the menu, without a question first.
    PATROLI_BIND(MakeButton(e, canvas, "ButtonKeluar", Rect::At({0, 1}, {90, -50}, {150, 70}), "Keluar", kRed), ldm, LoadDataManager,
                 OnClick_BackToMenuAwal);
    AddRoomChat(e, canvas, Rect::At({0, 0.5f}, {260, 120}, {480, 180}), kRoomChatViewId);
}

}  // namespace scenes
