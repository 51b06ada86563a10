/*
 * Repaints the lamps and the drive and reverse marks from index on every update. Other classes
 * change the display by writing index through instan, which Awake sets, and never touch the images
 * for that.
 */
#include "vehicle/CheckGear.h"
#include "platform/core/Statics.h"

using namespace platform;

Handle<CheckGear> CheckGear::instan;

void CheckGear::Awake() { instan = this; }

void CheckGear::Start() {
    index = SceneManager::ActiveSceneName() == "Waduk" ? 1 : 0;
    for (auto& g : gigi)
        if (g) g = g->gameObject().GetComponent<Image>();
    ParseHtmlColor("#47FF00FF", green);
    ParseHtmlColor("#FFFFFFFF", white);
    ParseHtmlColor("#FF0000FF", red);
    if (gigi[0]) gigi[0]->color = green;
    for (int i = 1; i < 8; ++i)
        if (gigi[i]) gigi[i]->color = white;
}

void CheckGear::Update() {
    auto paint = [this](int i, const Color& c) {
        if (gigi[i]) gigi[i]->color = c;
    };
    if (index == 0) {
        paint(0, green);
        for (int i = 1; i <= 7; ++i) paint(i, white);
    } else if (index >= 1 && index <= 5) {
        paint(0, white);
        for (int i = 1; i <= 5; ++i) paint(i, i == index ? red : white);
        paint(6, white);
        // The automatic drive key in LampCarManager also sets index 1, so this gear lights lamp 7
        // along with lamp 1.
        if (index == 1) paint(7, red);
    } else if (index == 6) {
        for (int i = 0; i <= 5; ++i) paint(i, white);
        paint(6, red);
        paint(7, white);
    } else {
        // An index outside 0 to 6 leaves the lamps and both marks as they were.
        return;
    }
    Show(drive, index != 6);
    Show(reverse, index == 6);
}

