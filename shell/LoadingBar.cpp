/*
 * Start resolves the title once from the stored values, while Update copies the manager's running
 * count into the bar on each frame.
 */
#include "shell/LoadingBar.h"
#include "platform/core/Statics.h"
#include "shell/LoadingManager.h"
#include <algorithm>

using namespace platform;

std::string LoadingBar::Destination() {
    std::string loading = PlayerPrefs::GetString("Loading");
    if (loading == "Game") {
        std::string map = PlayerPrefs::GetString("PilihMap");
        if (map == "desa") return "Kota 1";
        if (map == "kota") return "Kota 2";
        return "";
    }
    return "";
}

void LoadingBar::Start() {
    std::string to = Destination();
    if (title) title->text = to;
}

void LoadingBar::Update() {
    // A count of 50 fills half; anything past 100 stays at a full bar.
    if (manager && fill) fill->fillAmount = std::clamp(manager->loading / 100.f, 0.f, 1.f);
}

