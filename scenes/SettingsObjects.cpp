/*
 * Builds the settings panel and wires it to a newly created SettingGameManager. Small helpers lay
 * out a labelled row, tie a button to a manager method, and set the first look of on/off pairs and
 * check marks; AddSettingsPanel calls them row by row and stores the resulting objects in the
 * manager's fields. The array positions in those fields carry meaning, so the order of the entries
 * matters. The starting states are fixed arguments: this code reads no stored setting.
 */
#include "scenes/SettingsObjects.h"
#include "scenes/UiBuilder.h"
#include "settings/ControlChoice.h"
#include "settings/SettingGameManager.h"

using namespace platform;

namespace scenes {

namespace {

const Color kPanel{0.06f, 0.09f, 0.16f, 0.94f};
const Color kOn{0.12f, 0.62f, 0.3f, 1};
const Color kOff{0.42f, 0.44f, 0.5f, 1};
const Color kChoice{0.13f, 0.42f, 0.85f, 1};
const Color kRed{0.8f, 0.16f, 0.16f, 1};
const Color kMark{1, 0.84f, 0.1f, 1};

using Handler = void (SettingGameManager::*)();

// pos is the row's centre measured from the panel's top centre, so y is negative for rows inside
// the panel. The label's centre at 95 with a width of 190 makes it start exactly at the row's left
// edge. Controls are added by the caller, placed from the right edge.
GameObject* Row(Engine& e, GameObject* panel, const std::string& name, const std::string& label, Vec2 pos) {
    auto* row = MakeRect(e, panel, "Row" + name, Rect::At({0.5f, 1}, pos, {500, 64}));
    MakeText(e, row, "Label" + name, Rect::At({0, 0.5f}, {95, 0}, {190, 60}), label, 26)->alignment = TextAnchor::MiddleLeft;
    return row;
}

// Gives the button its click action and returns it, so the call can wrap MakeButton. The method
// pointer and its name are passed separately and nothing checks that they agree, so renaming a
// manager method means changing both.
Button* Bind(Button* b, SettingGameManager* m, Handler h, const char* name) {
    Handle<SettingGameManager> hm(m);
    b->handler = std::string("SettingGameManager.") + name;
    // The lambda keeps a handle instead of the raw pointer and tests it at each click, so a click
    // after the manager is gone does nothing.
    b->onClick = [hm, h] {
        if (hm) (hm.get()->*h)();
    };
    return b;
}

// An on/off setting: entry 0 is shown while on (a tap turns it off), entry 1 while off.
void Toggle(Engine& e, GameObject* panel, SettingGameManager* m, SettingGameManager::Objects<2>& set, const std::string& name,
            const std::string& label, Vec2 pos, Handler on, const char* onName, Handler off, const char* offName, bool startOn) {
    auto* row = Row(e, panel, name, label, pos);
    // Both buttons take this same place, 230 to 490 of the row's 500 units, so just one of them
    // may be active at a time.
    Rect place = Rect::At({1, 0.5f}, {-140, 0}, {260, 58});
    // The caption tells the present state while the click asks for the opposite one, which is why
    // "AKTIF" is bound to the off handler and "NONAKTIF" to the on handler.
    auto* a = Bind(MakeButton(e, row, "ButtonAktif", place, "AKTIF", kOn), m, off, offName);
    auto* n = Bind(MakeButton(e, row, "ButtonNonAktif", place, "NONAKTIF", kOff), m, on, onName);
    set = {&a->gameObject(), &n->gameObject()};
    // Hides the entry that does not match the start: with startOn true the index is 1, so
    // "NONAKTIF" is hidden and "AKTIF" stays.
    set[startOn ? 1 : 0]->SetActive(false);
}

// One of two or three choices: a button with its check mark, the mark shown on the chosen one.
GameObject* Choice(Engine& e, GameObject* row, SettingGameManager* m, const std::string& name, const std::string& label, float x,
                   float width, Handler h, const char* handler, bool chosen) {
    // x is the button's centre measured from the row's right edge, so it is negative: -80 with a
    // width of 150 covers 345 to 495 of the row's 500 units.
    auto* b = Bind(MakeButton(e, row, "Button" + name, Rect::At({1, 0.5f}, {x, 0}, {width, 58}), label, kChoice), m, h, handler);
    auto* mark = MakeImage(e, &b->gameObject(), "Centang" + name, Rect::At({0, 1}, {4, -4}, {22, 22}), kMark);
    mark->gameObject().SetActive(chosen);
    // The mark is returned, not the button, because the manager's arrays hold the marks. The
    // button itself stays visible whether chosen or not.
    return &mark->gameObject();
}

// The driving screen's two sets of one choice, under the controls panel.
void ControlSets(Engine& e, GameObject* controls, SettingGameManager::Objects<2>& set, ControlChoice::Kind kind, const char* first,
                 const char* second, bool firstValue, bool startSecond) {
    // The main menu passes no controls object; the set is then left untouched, so its entries must
    // not be expected to point at anything there.
    if (!controls) return;
    for (int i = 0; i < 2; ++i) {
        auto* g = e.CreateObject(i == 0 ? first : second, controls);
        auto* c = g->AddComponent<ControlChoice>();
        c->kind = kind;
        // The two objects get opposite values. Steering passes true, giving SetSteer true and
        // SetKeypad false; the gearbox passes false, giving SetManual false and SetAuto true.
        c->value = i == 0 ? firstValue : !firstValue;
        set[i] = g;
    }
    // The index is that of the set to hide: startSecond true hides entry 0 and leaves the second
    // set showing.
    set[startSecond ? 0 : 1]->SetActive(false);
}

}  // namespace

SettingGameManager* AddSettingsPanel(Engine& e, GameObject* canvas, GameObject* openParent, GameObject* touchControls) {
    // The manager gets an object of its own without a parent, so hiding the panel does not
    // deactivate it.
    auto* m = e.CreateObject("SettingGameManager")->AddComponent<SettingGameManager>();
    // The missing controls object is the sole sign of being in the menu. It decides both where the
    // open button goes and whether ControlSets makes anything.
    bool menu = touchControls == nullptr;

    using S = SettingGameManager;
    // The open button first: the panel, drawn later, covers it.
    Rect open = menu ? Rect::At({0, 0}, {380, 70}, {220, 80}) : Rect::At({0, 1}, {100, -130}, {170, 64});
    Bind(MakeButton(e, openParent, "ButtonSetting", open, "Pengaturan", kChoice), m, &S::OnCLick_OpenPanelSetting,
         "OnCLick_OpenPanelSetting");

    auto* panel = MakePanel(e, canvas, "PanelSetting", Rect::Center({0, 0}, {1160, 660}), kPanel);
    MakeText(e, panel, "TitleSetting", Rect::At({0.5f, 1}, {0, -45}, {600, 60}), "Pengaturan", 40);
    Bind(MakeButton(e, panel, "ButtonCloseSetting", Rect::At({1, 1}, {-50, -50}, {70, 70}), "X", kRed), m,
         &SettingGameManager::OnClick_ClosePanelSetting, "OnClick_ClosePanelSetting");

    // Centres of the two columns. With rows 500 wide they run from -540 to -40 and from 40 to 540,
    // inside the panel's 580 to either side. Rows are 64 high and step down by 80, which leaves 16
    // between them.
    float left = -290, right = 290;
    Toggle(e, panel, m, m->buttonsuara, "Suara", "Suara", {left, -130}, &S::OnClick_AktifSuara, "OnClick_AktifSuara",
           &S::OnCLick_NonAktifSuara, "OnCLick_NonAktifSuara", true);
    Toggle(e, panel, m, m->buttonsilau, "Silau", "Silau", {left, -210}, &S::OnClick_AktifSilau, "OnClick_AktifSilau",
           &S::OnClick_NonAktifSilau, "OnClick_NonAktifSilau", true);
    Toggle(e, panel, m, m->buttonblur, "Blur", "Blur", {left, -290}, &S::OnClick_AktifBlur, "OnClick_AktifBlur",
           &S::OnClick_NonAktifBlur, "OnClick_NonAktifBlur", true);
    // Anti-aliasing is the one toggle that starts off; the three above start on.
    Toggle(e, panel, m, m->buttonalian, "Alian", "Anti-Aliasing", {left, -370}, &S::OnClcik_AktifAlian, "OnClcik_AktifAlian",
           &S::OnClcik_NonAktifAlian, "OnClcik_NonAktifAlian", false);
    // Shadows do not use Toggle: both buttons stand side by side and stay visible, and neither is
    // stored in the manager, so the row itself does not show which state is in force.
    auto* shadow = Row(e, panel, "Bayangan", "Bayangan", {left, -450});
    Bind(MakeButton(e, shadow, "ButtonBayanganAktif", Rect::At({1, 0.5f}, {-205, 0}, {125, 58}), "AKTIF", kOn), m,
         &S::OnClick_AktifBayangan, "OnClick_AktifBayangan");
    Bind(MakeButton(e, shadow, "ButtonBayanganNonAktif", Rect::At({1, 0.5f}, {-70, 0}, {125, 58}), "NONAKTIF", kOff), m,
         &S::OnClick_NonAktifBayangan, "OnClick_NonAktifBayangan");

    // Entries 0, 1 and 2 are high, medium and low. The centres are 121 apart and the buttons 115
    // wide, so 6 units separate them. Just one call in a row should pass true as its last
    // argument, or the row starts with several marks or none.
    auto* reso = Row(e, panel, "Grafis", "Grafis", {right, -130});
    m->centangreso[0] = Choice(e, reso, m, "High", "Tinggi", -302, 115, &S::OnClick_SetHigh, "OnClick_SetHigh", false);
    m->centangreso[1] = Choice(e, reso, m, "Medium", "Sedang", -181, 115, &S::OnClick_SetMedium, "OnClick_SetMedium", true);
    m->centangreso[2] = Choice(e, reso, m, "Low", "Rendah", -60, 115, &S::OnClick_SetLow, "OnClick_SetLow", false);
    auto* lang = Row(e, panel, "Bahasa", "Bahasa", {right, -210});
    m->centangbahasa[0] = Choice(e, lang, m, "Indonesia", "Indonesia", -245, 150, &S::OnClick_GantiIndonesia, "OnClick_GantiIndonesia", false);
    m->centangbahasa[1] = Choice(e, lang, m, "English", "English", -80, 150, &S::OnClick_GantiInggris, "OnClick_GantiInggris", true);
    auto* steer = Row(e, panel, "Kontrol", "Kontrol", {right, -290});
    m->centangsteer[0] = Choice(e, steer, m, "Steer", "Setir", -245, 150, &S::OnClick_GantiSteer, "OnClick_GantiSteer", true);
    m->centangsteer[1] = Choice(e, steer, m, "Keypad", "Tombol", -80, 150, &S::OnClick_GantiKeypad, "OnClick_GantiKeypad", false);
    auto* gear = Row(e, panel, "Transmisi", "Transmisi", {right, -370});
    // Automatic until a choice is stored: a new player has one key (D) to find.
    m->centangtransmisi[0] = Choice(e, gear, m, "Manual", "Manual", -245, 150, &S::OnClick_Manual, "OnClick_Manual", false);
    m->centangtransmisi[1] = Choice(e, gear, m, "Auto", "Otomatis", -80, 150, &S::OnClick_Auto, "OnClick_Auto", true);

    Bind(MakeButton(e, panel, "ButtonBackToMenuAwal", Rect::At({0.5f, 0}, {0, 70}, {320, 80}), "Menu Utama", kRed), m,
         &S::OnCLick_BackToMenuAwal, "OnCLick_BackToMenuAwal");
    panel->SetActive(false);
    m->panelsetting = panel;

    // The last argument has to agree with the check marks above: steering starts on entry 0, so
    // false keeps SetSteer, and the gearbox starts on entry 1, so true keeps SetAuto. Changing one
    // without the other would show controls that differ from the marked choice.
    ControlSets(e, touchControls, m->m_steer, ControlChoice::Kind::Steering, "SetSteer", "SetKeypad", true, false);
    ControlSets(e, touchControls, m->tomboltransmisi, ControlChoice::Kind::Gearbox, "SetManual", "SetAuto", false, true);

    return m;
}

}  // namespace scenes
