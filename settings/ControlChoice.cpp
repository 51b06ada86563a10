/*
 * On enable, writes the choice into the TouchControlsPanel found through its parents; without a
 * panel nothing changes.
 */
#include "settings/ControlChoice.h"
#include "platform/input/TouchControls.h"

using namespace platform;

void ControlChoice::OnEnable() {
    auto* panel = gameObject().GetComponentInParent<TouchControlsPanel>();
    if (!panel) return;
    if (kind == Kind::Steering) panel->steeringWheel = value;
    else panel->automatic = value;
}

