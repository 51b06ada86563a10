/*
 * Looks up one text per key in the loaded language table and writes it over the matching label of
 * the panel on this object.
 */
#include "settings/GantiBahasaKontrol.h"
#include "platform/input/TouchControls.h"
#include "settings/TextManager.h"

using namespace platform;

void GantiBahasaKontrol::Start() {
    auto* panel = GetComponent<TouchControlsPanel>();
    if (!panel || !TextManager::instan) return;
    // Same order as kKeys, because the loop pairs label and key by index.
    std::string* labels[] = {&panel->labelGas, &panel->labelBrake, &panel->labelHandbrake, &panel->labelSiren, &panel->labelHorn, &panel->labelReset};
    for (size_t i = 0; i < kKeys.size(); ++i) {
        std::string t = TextManager::instan->GetText(kKeys[i]);
        // A missing or empty entry keeps the label the panel already has.
        if (!t.empty()) *labels[i] = t;
    }
}
