#pragma once
#include "platform/core/Engine.h"
#include "platform/ui/UI.h"

// The live star balance and the bought flag of the shop's car, and the text that shows them.
class VariabelManager : public platform::Behaviour {
    PATROLI_BEHAVIOUR(VariabelManager)
public:
    static inline platform::Handle<VariabelManager> instan;

    int bintang = 0;  // no floor: the test panel may take it below 0
    int TerbeliCarNo4 = 0;
    platform::Handle<platform::Text> textbintang;

    void Awake() override;
    PATROLI_FIELDS(bintang, TerbeliCarNo4, textbintang)

    void TextBintang();
    void Starto();
};
