#pragma once
#include "platform/core/Engine.h"
#include "platform/ui/UI.h"

// The driving screen's speed readout: the local car's speed in km/h.
class Speedometer : public platform::Behaviour {
    PATROLI_BEHAVIOUR(Speedometer)
public:
    platform::Handle<platform::Text> text;
    int kmh = 0;  // last shown value

    void Update() override;
    PATROLI_FIELDS(text, kmh)
};
