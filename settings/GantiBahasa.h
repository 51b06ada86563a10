#pragma once
#include "platform/core/Engine.h"
#include "platform/ui/UI.h"
#include <string>

// Fills the text field of its object from the language table, keyed by the object's name,
// once, when it first becomes active.
class GantiBahasa : public platform::Behaviour {
    PATROLI_BEHAVIOUR(GantiBahasa)
public:
    std::string katakunci;
    platform::Handle<platform::Text> textbahasa;

    void Awake() override;
    void Start() override;
    PATROLI_FIELDS(katakunci, textbahasa)
};
