/*
 * Builds the status bar panel with a connection half on the left and a battery half on the right.
 * Each half is driven by a component on the bar itself, which is handed pointers to the icons and
 * texts it works with; the texts hold placeholders at first.
 */
#include "scenes/StatusBarObjects.h"
#include "rooms/PhoneStatus.h"
#include "rooms/StatusInfrormation.h"
#include "scenes/UiBuilder.h"

using namespace platform;

namespace scenes {

GameObject* AddStatusBar(Engine& e, GameObject* canvas, float x, float y) {
    // The caller's y grows downward while the layout's y grows upward, hence the sign change: y =
    // 30 becomes -30 from the top edge.
    auto* bar = MakePanel(e, canvas, "StatusBar", Rect::At({0, 1}, {x, -y}, {330, 44}), {0, 0, 0, 0.55f});

    // Connection: three signal icons (one shown at a time) and the time in milliseconds.
    auto* status = bar->AddComponent<StatusInfrormation>();
    auto* signal = MakeRect(e, bar, "PanelSignal", Rect::At({0, 0.5f}, {85, 0}, {150, 40}));
    // The icons share one centre and width, so they overlap; colour and height (30, 22, 14) tell
    // them apart.
    auto icon = [&](const char* name, Color c, float height) {
        auto* img = MakeImage(e, signal, name, Rect::At({0, 0.5f}, {18, 0}, {24, height}), c);
        return &img->gameObject();
    };
    status->signalgreen = icon("SignalGreen", {0.28f, 1, 0, 1}, 30);
    status->signalyellow = icon("SignalYellow", {0.9f, 1, 0, 1}, 22);
    status->signalred = icon("SignalRed", {1, 0, 0, 1}, 14);
    status->_playerping = MakeLiveText(e, signal, "TextPing", Rect::At({0, 0.5f}, {90, 0}, {110, 40}), "-ms", 24);
    status->panelSignal = signal;

    // Battery: the percentage and a bar filled to the level.
    auto* phone = bar->AddComponent<PhoneStatus>();
    auto* battery = MakeRect(e, bar, "PanelBattery", Rect::At({1, 0.5f}, {-85, 0}, {150, 40}));
    // The frame is made before the bar so that the bar is drawn over it. Both have the same
    // centre, and 56 by 26 against 50 by 20 leaves a rim of 3 units.
    MakePanel(e, battery, "BatteryFrame", Rect::At({0, 0.5f}, {30, 0}, {56, 26}), {1, 1, 1, 0.35f});
    phone->batteryBar = MakeImage(e, battery, "BatteryBar", Rect::At({0, 0.5f}, {30, 0}, {50, 20}));
    phone->batteryPercentage = MakeLiveText(e, battery, "TextBattery", Rect::At({1, 0.5f}, {-45, 0}, {90, 40}), "-%", 24);
    auto* charging = MakeImage(e, battery, "StatusCharging", Rect::At({0, 0.5f}, {6, 0}, {10, 18}), {1, 1, 0.3f, 1});
    charging->gameObject().SetActive(false);
    phone->statusCharging = &charging->gameObject();
    return bar;
}

}  // namespace scenes
