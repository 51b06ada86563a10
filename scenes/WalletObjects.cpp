/*
 * Sets up the star count, save and frame-rate objects for a scene and returns pointers to them in
 * a WalletObjects. The menu and the world share AddComponents and AddFpsReadout; the menu also
 * gets the test button and its panel. Buttons act through MainManager, so it is created first and
 * given the readout and the panel once they exist.
 */
#include "scenes/WalletObjects.h"
#include "scenes/UiBuilder.h"
#include "shell/FpsCounter.h"
#include "shell/MainManager.h"
#include "shell/SaveLoadBinary.h"
#include "shell/VariabelManager.h"

using namespace platform;

namespace scenes {

namespace {

const Color kPanel{0.06f, 0.09f, 0.16f, 0.92f};
const Color kGold{1, 0.84f, 0.1f, 1};
const Color kRed{0.8f, 0.16f, 0.16f, 1};
const Color kGreen{0.12f, 0.62f, 0.3f, 1};

// MainManager and SaveLoadBinary share one object, while VariabelManager has its own. Without a
// starParent no star box is made and no text is assigned to the manager.
WalletObjects AddComponents(Engine& e, GameObject* starParent, Vec2 anchor, Vec2 pos) {
    WalletObjects w;
    w.variabel = e.CreateObject("VariabelManager")->AddComponent<VariabelManager>();
    auto* mm = e.CreateObject("MainManager");
    w.main = mm->AddComponent<MainManager>();
    w.saveLoad = mm->AddComponent<SaveLoadBinary>();
    if (starParent) {
        auto* box = MakePanel(e, starParent, "PanelBintang", Rect::At(anchor, pos, {260, 70}), kPanel);
        MakeText(e, box, "LabelBintang", Rect::At({0, 0.5f}, {65, 0}, {120, 60}), "Bintang", 28, kGold);
        // The number is a live text because code writes it; the label beside it is a fixed text
        // and gets translated.
        w.textBintang = MakeLiveText(e, box, "TextBintang", Rect::At({1, 0.5f}, {-65, 0}, {120, 60}), "0", 36, kGold);
        w.variabel->textbintang = w.textBintang;
    }
    return w;
}

// The frame-rate readout, hidden until the test panel's FPS button or the console's "fps on".
GameObject* AddFpsReadout(Engine& e, GameObject* canvas, Rect where) {
    auto* fps = MakePanel(e, canvas, "UiFps", where, {0, 0, 0, 0.6f});
    auto* fc = fps->AddComponent<FpsCounter>();
    fc->text = MakeLiveText(e, fps, "Text", Rect::Fill(), "FPS: -", 28, kGreen);
    return fps;
}

}  // namespace

WalletObjects AddMenuWallet(Engine& e, GameObject* canvas) {
    // The star box in the top right corner, as in a game.
    WalletObjects w = AddComponents(e, canvas, {1, 1}, {-140, -50});
    MainManager* mm = w.main;

    // Invisible: only those who know where to tap find it.
    w.tombolUji = MakeButton(e, canvas, "TombolUji", Rect::At({0, 1}, {60, -60}, {120, 120}), "", {0, 0, 0, 0});
    PATROLI_BIND(w.tombolUji, mm, MainManager, TombolMunculKanUji);

    // Under the star box: the bottom corner holds the credit button.
    w.uiFps = AddFpsReadout(e, canvas, Rect::At({1, 1}, {-140, -112}, {200, 44}));
    auto* fps = w.uiFps;

    // Despite its name this is a panel on the given canvas, not a canvas of its own.
    auto* panel = MakePanel(e, canvas, "CanvasUji", Rect::Center({0, 0}, {720, 460}), kPanel);
    MakeText(e, panel, "TitleUji", Rect::At({0.5f, 1}, {0, -50}, {600, 60}), "Uji", 40);
    // Four buttons in a two by two grid with gaps of 40: centres are 320 apart for a width of 280,
    // and 140 apart for a height of 100.
    PATROLI_BIND(MakeButton(e, panel, "ButtonTambahBintang", Rect::Center({-160, 60}, {280, 100}), "+25", kGreen), mm, MainManager,
                 TambahBintang);
    PATROLI_BIND(MakeButton(e, panel, "ButtonKurangBintang", Rect::Center({160, 60}, {280, 100}), "-25", kRed), mm, MainManager,
                 KurangBintang);
    PATROLI_BIND(MakeButton(e, panel, "ButtonShowFPS", Rect::Center({-160, -80}, {280, 100}), "FPS"), mm, MainManager, ShowFPS);
    PATROLI_BIND(MakeButton(e, panel, "ButtonResetAllSave", Rect::Center({160, -80}, {280, 100}), "Reset", kRed), mm, MainManager,
                 ResetAllSave);
    PATROLI_BIND(MakeButton(e, panel, "ButtonClose", Rect::At({1, 1}, {-50, -50}, {70, 70}), "X", kRed), mm, MainManager,
                 CloseCanvasUji);
    w.canvasUji = panel;

    // MainManager needs its own pointers to these objects, besides the ones returned to the
    // caller.
    mm->UiFps = fps;
    mm->CanvasUji = panel;
    return w;
}

// The world gets no test button or panel, so this function sets neither tombolUji and canvasUji in
// the result nor CanvasUji on the manager.
WalletObjects AddWorldWallet(Engine& e, GameObject* canvas) {
    WalletObjects w = AddComponents(e, canvas, {1, 1}, {-140, -50});
    // Under the status bar, clear of the speed readout.
    w.uiFps = AddFpsReadout(e, canvas, Rect::At({1, 1}, {-270, -157}, {140, 34}));
    w.main->UiFps = w.uiFps;
    return w;
}

}  // namespace scenes
