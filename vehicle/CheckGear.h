#pragma once
#include "platform/core/Engine.h"
#include "platform/ui/UI.h"
#include <array>

// The dashboard's gear indicator: eight lamps and the drive / reverse marks, painted every
// frame from the gear index (0 neutral, 1-5 gears, 6 reverse).
class CheckGear : public platform::Behaviour {
    PATROLI_BEHAVIOUR(CheckGear)
public:
    static platform::Handle<CheckGear> instan;

    std::array<platform::Handle<platform::Image>, 8> gigi;
    platform::Color green, white, red;
    int index = 0;
    platform::Handle<platform::GameObject> drive;
    platform::Handle<platform::GameObject> reverse;

    void Awake() override;
    void Start() override;
    void Update() override;
    PATROLI_FIELDS(gigi, green, white, red, index, drive, reverse)
};
