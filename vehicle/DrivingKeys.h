#pragma once
// The driving screen's keys as the local car sees them: the gear lamps behind the gear keys, the
// on state of the signal, siren and horn keys, and a hint on the gear keys when the throttle is
// pressed but the car cannot pull away (neutral, or a high gear at walking pace).
#include "platform/core/Engine.h"
#include "platform/input/TouchControls.h"
#include "platform/ui/UI.h"

class LampCarManager;

class DrivingKeys : public platform::Behaviour {
    PATROLI_BEHAVIOUR(DrivingKeys)
public:
    platform::Handle<platform::TouchControlsPanel> controls;
    platform::Handle<platform::GameObject> hint;  // shown while the hint lasts
    platform::Handle<platform::Text> hintText;
    float hintSeconds = 2.5f;  // how long a hint stays after the throttle lets go
    float hintUntil = -1;      // game time the hint is shown until

    void LateUpdate() override;
    PATROLI_FIELDS(controls, hint, hintText, hintSeconds, hintUntil)

    // The hint for a car in gear `index` with this drive force and speed, the throttle pressed;
    // empty when the car can pull away.
    static std::string HintFor(int index, float driveForce, float speed, bool automatic);

private:
    LampCarManager* LocalCar() const;
};
