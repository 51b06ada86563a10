// The world scenes: the village "Kota 1", the city "Kota 2", the reservoir "Waduk" and the
// random match arenas.
#include "platform/audio/Audio.h"
#include "platform/core/Statics.h"
#include "platform/input/TouchControls.h"
#include "platform/render/Components.h"
#include "scenes/GarageObjects.h"
#include "scenes/StatusBarObjects.h"
#include "scenes/Scenes.h"
#include "scenes/SettingsObjects.h"
#include "scenes/UiBuilder.h"
#include "scenes/WalletObjects.h"
#include "scenes/map/MapBuilder.h"
#include "settings/GantiBahasaKontrol.h"
#include "scenes/map/MapData.h"
#include "platform/net/Network.h"
#include "shell/GameSceneManager.h"
#include "vehicle/CheckGear.h"
#include "vehicle/DrivingKeys.h"
#include "vehicle/Speedometer.h"
#include "vehicle/SoundManager.h"
#include "vehicle/WaterMovement.h"
#include <map>

using namespace platform;

namespace scenes {

namespace {

// What the world scenes make once per run and share between loads: the parsed maps and the
// synthesised clips.
struct WorldAssets : Service {
    explicit WorldAssets(Engine&) {}
    std::map<std::string, std::unique_ptr<MapData>> maps;
    std::shared_ptr<AudioClip> horn, siren, tick;  // synthesised on the first world scene
};
const ServiceMaker<WorldAssets> kAssetsMaker(ServiceSlot::GameAssets);

WorldAssets& Assets() { return *Engine::Current().GetService<WorldAssets>(); }

const MapData* CachedMap(const std::string& name) {
    auto& cache = Assets().maps;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second.get();
    auto r = TryLoadMap(name);
    if (!r) {
        Debug::LogError("Map " + name + " could not be loaded: " + r.error);
        return nullptr;
    }
    return (cache[name] = std::make_unique<MapData>(std::move(*r.map))).get();
}

AudioSource* Source(Engine& e, GameObject* parent, const char* name) {
    return e.CreateObject(name, parent)->AddComponent<AudioSource>();
}

void AddSoundManager(Engine& e) {
    auto* g = e.CreateObject("SoundManager");
    auto* sm = g->AddComponent<SoundManager>();
    sm->audiosourceklakson = Source(e, g, "AudioKlakson");
    sm->audiosourcesirine = Source(e, g, "AudioSirine");
    sm->audiosourcesein = Source(e, g, "AudioSein");
    auto& assets = Assets();
    if (!assets.horn) {
        assets.horn = SynthHorn();
        assets.siren = SynthSiren();
        assets.tick = SynthSignalTick();
    }
    sm->suaraklakson = assets.horn;
    sm->suarasirine = assets.siren;
    sm->suarasein = assets.tick;
}

// The gear indicator: N 1 2 3 4 5 R and the drive lamp, with the drive and reverse marks. Its
// lamps are not drawn as a row of their own: they light the gear keys of the touch controls.
// What is drawn is the speedometer beside the drive and reverse marks.
GameObject* AddDashboard(Engine& e, GameObject* canvas) {
    auto* dash = MakePanel(e, canvas, "Dashboard", Rect::At({1, 0}, {-250, 488}, {200, 56}), {0.05f, 0.05f, 0.08f, 0.7f});
    auto* cg = dash->AddComponent<CheckGear>();
    const char* labels[8] = {"N", "1", "2", "3", "4", "5", "R", "D"};
    for (int i = 0; i < 8; ++i) {
        auto* img = MakeImage(e, dash, "Gigi" + std::to_string(i), Rect::At({0, 0.5f}, {0, 0}, {1, 1}));
        MakeLiveText(e, &img->gameObject(), "Text", Rect::Fill(), labels[i], 28, Color::Black());
        img->gameObject().SetActive(false);
        cg->gigi[i] = img;
    }
    auto* speed = MakeLiveText(e, dash, "TextSpeed", Rect::At({0, 0.5f}, {62, 0}, {120, 56}), "0 km/h", 30);
    speed->gameObject().AddComponent<Speedometer>()->text = speed;
    cg->drive = &MakeText(e, dash, "Drive", Rect::At({1, 0.5f}, {-38, 0}, {70, 56}), "MAJU", 18, {0.3f, 1, 0.3f, 1})->gameObject();
    cg->reverse = &MakeText(e, dash, "Reverse", Rect::At({1, 0.5f}, {-38, 0}, {70, 56}), "MUNDUR", 18, {1, 0.3f, 0.3f, 1})->gameObject();
    cg->reverse->SetActive(false);
    return dash;
}

// The lamps and hint of the gear keys, and the on states of the lamp keys.
void AddDrivingKeys(Engine& e, GameObject* canvas, GameObject* dash, TouchControlsPanel* panel) {
    auto* keys = dash->AddComponent<DrivingKeys>();
    keys->controls = panel;
    // Over the road ahead, where a player looking at the car sees it.
    auto* hint = MakePanel(e, canvas, "PanelHintGigi", Rect::Center({0, 60}, {560, 64}), {0.55f, 0.38f, 0.02f, 0.92f});
    keys->hintText = MakeLiveText(e, hint, "TextHintGigi", Rect::Fill(), "", 24);
    keys->hint = hint;
    hint->SetActive(false);
}

void BuildWorld(Engine& e, const std::string& mapName, bool arena = false) {
    const MapData* map = CachedMap(mapName);
    if (!map) {
        // No ground to stand on: back to the menu, out of the room, and the player is told.
        const std::string scene = e.activeSceneName();
        e.notices().Post({"MapBroken", scene});
        if (Net::InRoom()) Net::LeaveRoom(false);
        e.LoadScene("MenuAwal");
        return;
    }
    auto built = BuildMap(e, *map);
    AddWaterMovement(built.water);

    Vec3 overview = map->Point("spawnMaster").value_or(Vec3(0));
    auto* cam = e.CreateObject("Main Camera");
    cam->SetTag("MainCamera");
    cam->transform().SetPosition(overview + Vec3(0, 25, -30));
    cam->transform().SetEulerAngles({35, 0, 0});
    cam->AddComponent<Camera>();
    cam->AddComponent<BlurEffect>()->SetEnabled(false);
    cam->AddComponent<BloomEffect>();
    AddMenuServices(e);
    AddSoundManager(e);

    auto* canvas = MakeCanvas(e, "Canvas");
    auto* dash = AddDashboard(e, canvas);
    AddWorldWallet(e, canvas);
    // Under the star box, clear of the chase display and the objective line.
    AddStatusBar(e, canvas, 1105, 114);
    auto* controls = MakeRect(e, canvas, "TouchControls", Rect::Fill());
    AddDrivingKeys(e, canvas, dash, controls->AddComponent<TouchControlsPanel>());
    controls->AddComponent<GantiBahasaKontrol>();

    auto* gsmObj = e.CreateObject("GameSceneManager");
    auto* gsm = gsmObj->AddComponent<GameSceneManager>();
    gsm->carTemplates = CarTemplateNames();
    if (arena) AddArenaContent(e, canvas);
    else AddWorldContent(e, canvas, map);
    // Last, so the panel is drawn over the driving screen.
    AddSettingsPanel(e, canvas, canvas, controls);
    if (Transform* panel = canvas->transform().Find("PanelSetting")) {
        auto* row = MakeRect(e, &panel->gameObject(), "RowIklan", Rect::At({0.5f, 0}, {0, 150}, {600, 60}));
        AddAdButtons(e, row, false);
    }
}

}  // namespace

std::string MapProblem(const std::string& scene) {
    const std::string name = MapNameForScene(scene);
    if (name.empty() || Assets().maps.count(name)) return "";
    auto r = TryLoadMap(name);
    if (r) {
        Assets().maps[name] = std::make_unique<MapData>(std::move(*r.map));
        return "";
    }
    return r.error;
}

int PatrolRouteCount(const std::string& scene) {
    const MapData* m = CachedMap(MapNameForScene(scene));
    return m ? (int)m->patrolRoutes.size() : 0;
}

void RegisterWorldScenes(Engine& e) {
    e.RegisterScene("Kota 1", 2, [](Engine& en) { BuildWorld(en, "kota1"); });
    e.RegisterScene("Kota 2", 3, [](Engine& en) { BuildWorld(en, "kota2"); });
    e.RegisterScene("Waduk", 4, [](Engine& en) { BuildWorld(en, "waduk"); });
    // The random match arenas.
    e.RegisterScene("SceneTampungDivisi", 5, [](Engine& en) { BuildWorld(en, "arena_divisi", true); });
    e.RegisterScene("ArenaClassic", 6, [](Engine& en) { BuildWorld(en, "arena_classic", true); });
    e.RegisterScene("SceneTampungDuel", 7, [](Engine& en) { BuildWorld(en, "arena_duel", true); });
}

}  // namespace scenes
