#pragma once
// The driving screen's objective line: what the mode being played asks of the player now
// ("Gerbang 2/5", "Menuju titik awal pengawalan", "Kejar mobil target"); hidden when there is
// nothing to do (free roaming, a finished mission).
#include "platform/core/Engine.h"
#include "platform/ui/UI.h"

class ObjectiveText : public platform::Behaviour {
    PATROLI_BEHAVIOUR(ObjectiveText)
public:
    platform::Handle<platform::GameObject> panel;  // shown while there is an objective
    platform::Handle<platform::Text> text;

    void Update() override;
    PATROLI_FIELDS(panel, text)

    // The objective for the stored mode and the missions' state; empty when there is none.
    static std::string Current();
};
