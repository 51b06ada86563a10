#pragma once
#include "platform/core/Engine.h"

// One control set of the driving screen (steering wheel or key pad, manual or automatic
// gears): the settings panel shows the chosen set's object, and showing it switches the
// on-screen controls it sits under.
class ControlChoice : public platform::Behaviour {
    PATROLI_BEHAVIOUR(ControlChoice)
public:
    enum class Kind { Steering, Gearbox };
    Kind kind = Kind::Steering;
    bool value = true;  // steering: the wheel; gearbox: automatic

    void OnEnable() override;
    PATROLI_FIELDS(kind, value)
};
