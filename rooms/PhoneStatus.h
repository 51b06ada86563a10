#pragma once
#include "platform/core/Engine.h"
#include "platform/core/Routine.h"
#include "platform/ui/UI.h"

// The status bar's battery display: the level as a percentage and a coloured, partly filled bar.
class PhoneStatus : public platform::Behaviour {
    PATROLI_BEHAVIOUR(PhoneStatus)
public:
    platform::Color green, yellow, red;
    float batteryLevel = 0;
    platform::Handle<platform::Text> batteryPercentage;
    platform::Handle<platform::Image> batteryBar;
    platform::Handle<platform::GameObject> statusCharging;

    void Start() override;
    platform::Routine Jeda();

    PATROLI_FIELDS(green, yellow, red, batteryLevel, batteryPercentage, batteryBar, statusCharging)
};
