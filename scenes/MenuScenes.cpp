// The main menu "MenuAwal" and the loading screen "MenuLoading".
#include "missions/PilihMode.h"
#include "platform/core/Statics.h"
#include "scenes/Scenes.h"
#include "scenes/UiBuilder.h"
#include "shell/DDOL.h"
#include "shell/GameModes.h"
#include "shell/LoadingBar.h"
#include "shell/LoadingManager.h"
#include "shell/NoticePanel.h"

using namespace platform;

namespace scenes {

namespace {

// The alpha of 0.86 lets some of the blurred backdrop show through a panel. The credit panel
// borrows the same red, green and blue but sets alpha to 1.
const Color kPanel{0.06f, 0.09f, 0.16f, 0.86f};
const Color kRed{0.8f, 0.16f, 0.16f, 1};
const Color kGreen{0.12f, 0.62f, 0.3f, 1};

// Both menu scenes get the same set of effect components, and the blur switch is the one that
// differs. AntiAliasing is attached but switched off, so it can be enabled later without adding a
// component.
GameObject* MainCamera(Engine& e, Vec3 pos, Vec3 euler, bool blurOn) {
    auto* cam = e.CreateObject("Main Camera");
    cam->SetTag("MainCamera");
    cam->transform().SetPosition(pos);
    cam->transform().SetEulerAngles(euler);
    cam->AddComponent<Camera>();
    cam->AddComponent<BlurEffect>()->SetEnabled(blurOn);
    cam->AddComponent<BloomEffect>();
    cam->AddComponent<AntiAliasing>()->SetEnabled(false);
    return cam;
}

// Comes back unbound, because panels close through different handlers: the caller must bind the
// result or the button does nothing. The 70-unit button is centred 50 units in from the corner,
// which leaves a margin of 15.
Button* CloseButton(Engine& e, GameObject* panel) {
    return MakeButton(e, panel, "ButtonClose", Rect::At({1, 1}, {-50, -50}, {70, 70}), "X", kRed);
}

// Route buttons 0..n-1 of one map's route panel.
GameObject* RoutePanel(Engine& e, GameObject* canvas, PilihMode* pm, const std::string& name, const std::string& titleName,
                       const std::string& title, int routes) {
    auto* p = MakePanel(e, canvas, name, Rect::Center({0, 0}, {900, 520}), kPanel);
    MakeText(e, p, titleName, Rect::At({0.5f, 1}, {0, -60}, {800, 70}), title, 40);
    for (int i = 0; i < routes; ++i) {
        // Three buttons to a row, filled left to right: i = 4 gives column 1, row 1, so x = -280 +
        // 280 = 0 and y = 20 - 140 = -120. Two rows fit in the 520-high panel. A third would be
        // centred at y = -260, right on its bottom edge, so more than six routes need a new
        // layout.
        auto* b = MakeButton(e, p, "ButtonJalur" + std::to_string(i), Rect::Center({-280.f + 280.f * (i % 3), 20.f - 140.f * (i / 3)}, {240, 110}),
                             "Jalur " + std::to_string(i + 1));
        // The handler receives the zero-based index while the label counts from one: the button
        // "Jalur 1" passes 0.
        PATROLI_BIND(b, pm, PilihMode, OnClick_Jalur, i);
    }
    PATROLI_BIND(CloseButton(e, p), pm, PilihMode, OnCLick_ClosePanelJalur);
    return p;
}

// A quiet village backdrop behind the blurred menu.
void MenuBackdrop(Engine& e) {
    auto* light = e.CreateObject("Directional Light");
    light->transform().SetEulerAngles({50, -30, 0});
    light->AddComponent<Light>();
    auto* ground = e.CreateObject("Backdrop");
    auto* mr = ground->AddComponent<MeshRenderer>();
    mr->mesh = std::make_shared<MeshData>();
    // The slab is 1 high and centred at -0.5, so its top lies at y = 0, where the houses stand.
    // The road's top comes out at 0.045, just above it, so the two surfaces don't fight for the
    // same depth.
    mr->mesh->AddBox({0, -0.5f, 0}, {400, 1, 400}, {0.35f, 0.6f, 0.3f, 1});
    mr->mesh->AddBox({0, 0.02f, 0}, {10, 0.05f, 400}, {0.25f, 0.25f, 0.27f, 1});
    for (int i = 0; i < 8; ++i) {
        // House pairs run from z = -60 to z = 94 in steps of 22. The right-hand house sits 8
        // further on, which staggers the two sides.
        float z = -60.f + i * 22.f;
        mr->mesh->AddBox({-14, 3, z}, {8, 6, 9}, {0.85f, 0.75f - 0.05f * (i % 3), 0.6f, 1});
        mr->mesh->AddBox({15, 2.5f, z + 8}, {7, 5, 8}, {0.7f, 0.45f + 0.05f * (i % 2), 0.4f, 1});
    }
    mr->material = std::make_shared<Material>();
}

// Over every other panel, so it is built last.
void AddNoticePanel(Engine& e, GameObject* canvas) {
    // NoticePanel sits on the full-size holder, not on the panel it controls, so hiding the panel
    // leaves the component's own object active.
    auto* holder = MakeRect(e, canvas, "Notice", Rect::Fill());
    auto* np = holder->AddComponent<NoticePanel>();
    auto* panel = MakePanel(e, holder, "PanelNotice", Rect::Center({0, 0}, {960, 380}), kPanel);
    np->text = MakeText(e, panel, "Text", Rect::Center({0, 50}, {880, 220}), "", 30);
    PATROLI_BIND(MakeButton(e, panel, "ButtonOK", Rect::Center({0, -120}, {240, 90}), "OK", kGreen), np, NoticePanel,
                 OnClick_TutupNotice);
    np->panel = panel;
}

// PilihMode is created before the panels because the button bindings need it as their target. Its
// panel fields can be filled only once the panels exist, so that happens near the end.
void BuildMenuAwal(Engine& e) {
    MenuBackdrop(e);
    MainCamera(e, {6, 4, -6}, {15, -30, 0}, true);
    e.CreateObject("EventSystem")->AddComponent<DDOL>();
    AddMenuServices(e);

    auto* canvas = MakeCanvas(e);
    auto* pmObj = e.CreateObject("PilihMode");
    auto* pm = pmObj->AddComponent<PilihMode>();

    // Home.
    auto* home = MakeRect(e, canvas, "PanelMenuAwal", Rect::Fill());
    home->SetTag("panelmenuawal");
    MakeText(e, home, "Title", Rect::At({0.5f, 1}, {0, -180}, {900, 120}), "PATROLI", 96, {0.06f, 0.16f, 0.48f, 1});
    PATROLI_BIND(MakeButton(e, home, "ButtonStart", Rect::At({1, 0}, {-200, 190}, {300, 110}), "MAIN", kGreen), pm, PilihMode, OnClick_Start);
    PATROLI_BIND(MakeButton(e, home, "ButtonCredit", Rect::At({0, 0}, {140, 70}, {220, 80}), "Kredit"), pm, PilihMode,
                 OnClick_OpenPanelCredit);
    // The window toggle belongs to this component on the home panel, not to PilihMode, so its
    // button is bound to a different target from its neighbours.
    auto* fs = home->AddComponent<FullscrenManager>();
    PATROLI_BIND(MakeButton(e, home, "ButtonFullScreen", Rect::At({1, 0}, {-140, 70}, {220, 80}), "Jendela"), fs, FullscrenManager,
                 TombolFullScreen);

    // Mode.
    auto* mode = MakePanel(e, canvas, "PanelMode", Rect::Center({0, 0}, {1000, 520}), kPanel);
    MakeText(e, mode, "TitlePilihMode", Rect::At({0.5f, 1}, {0, -60}, {800, 70}), "Pilih Mode", 44);
    // Free roaming goes to the map choice first: the handlers that name the free mode are on the
    // "Desa" and "Kota" buttons of the next panel.
    PATROLI_BIND(MakeButton(e, mode, "ButtonFree", Rect::Center({-330, 20}, {280, 130}), "Bebas"), pm, PilihMode, OnClick_PilihMap);
    PATROLI_BIND(MakeButton(e, mode, "ButtonChase", Rect::Center({0, 20}, {280, 130}), "Kejar"), pm, PilihMode, OnCLick_PilihModeChase);
    PATROLI_BIND(MakeButton(e, mode, "ButtonEscort", Rect::Center({330, 20}, {280, 130}), "Kawal"), pm, PilihMode, OnClick_PilihModeEscort);
    PATROLI_BIND(MakeButton(e, mode, "ButtonPatroli", Rect::Center({0, -150}, {380, 110}), "Patroli", kGreen), pm, PilihMode,
                 OnClick_PilihModePatroli);
    PATROLI_BIND(CloseButton(e, mode), pm, PilihMode, OnClick_CloseStart);

    // Free-roaming map.
    auto* map = MakePanel(e, canvas, "PanelPilihMap", Rect::Center({0, 0}, {900, 460}), kPanel);
    MakeText(e, map, "TitlePilihPeta", Rect::At({0.5f, 1}, {0, -60}, {800, 70}), "Pilih Peta", 44);
    PATROLI_BIND(MakeButton(e, map, "ButtonDesa", Rect::Center({-200, -20}, {320, 150}), "Desa"), pm, PilihMode, OnCLick_PilihModeFree);
    PATROLI_BIND(MakeButton(e, map, "ButtonKota", Rect::Center({200, -20}, {320, 150}), "Kota"), pm, PilihMode, OnCLick_PilihModeFreeKota);
    PATROLI_BIND(CloseButton(e, map), pm, PilihMode, OnClick_ClosePilihMap);

    // Patrol map.
    auto* pmap = MakePanel(e, canvas, "PanelPilihMapPatroli", Rect::Center({0, 0}, {900, 460}), kPanel);
    MakeText(e, pmap, "TitlePetaPatroli", Rect::At({0.5f, 1}, {0, -60}, {800, 70}), "Peta Patroli", 44);
    PATROLI_BIND(MakeButton(e, pmap, "ButtonDesa", Rect::Center({-200, -20}, {320, 150}), "Desa"), pm, PilihMode,
                 OnClick_PilihModePatroliDesa);
    PATROLI_BIND(MakeButton(e, pmap, "ButtonKota", Rect::Center({200, -20}, {320, 150}), "Kota"), pm, PilihMode,
                 OnClick_PilihModePatroliKota);
    // Shares its close handler with the mode panel, so a change to OnClick_CloseStart affects both
    // panels.
    PATROLI_BIND(CloseButton(e, pmap), pm, PilihMode, OnClick_CloseStart);

    // The village map is the scene "Kota 1" and the city map is "Kota 2", despite the similar
    // names. Route counts are read while the menu is built, so the number of buttons stays fixed
    // for the life of this scene.
    auto* jalur = RoutePanel(e, canvas, pm, "PanelJalur", "TitleJalurDesa", "Jalur Desa", PatrolRouteCount("Kota 1"));
    auto* jalurKota = RoutePanel(e, canvas, pm, "PanelJalurKota", "TitleJalurKota", "Jalur Kota", PatrolRouteCount("Kota 2"));

    // Opaque, and drawn over the home panel's rows (moved last once they are all made).
    auto* credit = MakePanel(e, canvas, "PanelCredit", Rect::Center({0, 0}, {800, 440}), {kPanel.r, kPanel.g, kPanel.b, 1});
    MakeText(e, credit, "TextCreditJudul", Rect::Center({0, 70}, {700, 80}), "Patroli", 44);
    MakeText(e, credit, "TextCredit", Rect::Center({0, -30}, {700, 80}), "Dibuat oleh tim Patroli", 32);
    PATROLI_BIND(CloseButton(e, credit), pm, PilihMode, OnClick_ClosePanelCredit);

    // Hides the mode panel and the two map panels. The route panels and the credit panel are not
    // in this list, so this loop leaves their state alone.
    for (auto* p : {mode, map, pmap}) p->SetActive(false);
    pm->panelmode = mode;
    pm->panelpilihmap = map;
    pm->panelPilihMapPatroli = pmap;
    pm->paneljalur = jalur;
    pm->paneljalurkota = jalurKota;
    pm->panelcredit = credit;
    // Translates PilihMode's map key into the scene name that MapProblem expects: kMapKota fails
    // the first test, passes the second and asks about "Kota 2". A key that matches neither
    // returns an empty string without asking. The lambda captures nothing, so it stays valid after
    // this builder returns; its parameter hides the local panel pointer of the same name.
    pm->mapProblem = [](const std::string& map) {
        return map == kMapDesa ? MapProblem("Kota 1") : map == kMapKota ? MapProblem("Kota 2") : std::string();
    };

    AddMenuContent(e, canvas);
    // Must come after AddMenuContent, whose additions to the canvas would otherwise be drawn over
    // the credits, and before the notice panel, which has to end up above them.
    credit->transform().SetAsLastSibling();
    AddNoticePanel(e, canvas);
}

void BuildMenuLoading(Engine& e) {
    MainCamera(e, {0, 1, -10}, {0, 0, 0}, false);
    AddMenuServices(e);
    auto* canvas = MakeCanvas(e);
    // Made first so that the texts and the bar, being later siblings, are drawn over it. It is
    // opaque and fills the canvas, so the camera's view doesn't show.
    MakePanel(e, canvas, "Background", Rect::Fill(), {0.04f, 0.06f, 0.12f, 1});
    MakeText(e, canvas, "TitleMemuat", Rect::Center({0, 130}, {900, 100}), "Memuat...", 56);
    auto* title = MakeLiveText(e, canvas, "TextTujuanMemuat", Rect::Center({0, 65}, {900, 60}), "", 40, {1, 0.85f, 0.2f, 1});
    auto* track = MakeImage(e, canvas, "BarLoadingBack", Rect::Center({0, 5}, {720, 36}), {0.16f, 0.2f, 0.3f, 1});
    // A child of the track that fills it, so resizing the track resizes the bar as well. The fill
    // amount is then set to 0 to agree with the "0%" text before any progress arrives.
    auto* fill = MakeImage(e, &track->gameObject(), "BarLoading", Rect::Fill(), {0.13f, 0.68f, 0.33f, 1});
    fill->fillAmount = 0;
    auto* bar = MakeLiveText(e, canvas, "LoadingBar", Rect::Center({0, -60}, {400, 80}), "0%", 44);
    auto* lm = e.CreateObject("LoadingManager")->AddComponent<LoadingManager>();
    // This field takes the percentage text, not the LoadingBar component added below. That
    // component gets the manager, the fill image and the destination title instead.
    lm->loadingbar = bar;
    auto* lb = lm->gameObject().AddComponent<LoadingBar>();
    lb->manager = lm;
    lb->fill = fill;
    lb->title = title;
    e.CreateObject("QuitOnEscape")->AddComponent<QuitOnEscapeOrBack>();
}

}  // namespace

// The builders are private to this file, so this is where the rest of the program gains access to
// them. Each needs its own scene name and number.
void RegisterMenuScenes(Engine& e) {
    e.RegisterScene("MenuAwal", 0, BuildMenuAwal);
    e.RegisterScene("MenuLoading", 1, BuildMenuLoading);
}

}  // namespace scenes
