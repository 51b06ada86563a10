#pragma once
#include "platform/core/Engine.h"
#include <array>
#include <utility>

// Puts the labels of the driving screen's on-screen controls into the player's language, as
// GantiBahasa does for a text object: once, when it first becomes active.
class GantiBahasaKontrol : public platform::Behaviour {
    PATROLI_BEHAVIOUR(GantiBahasaKontrol)
public:
    // The language keys of the labelled controls.
    static constexpr std::array<const char*, 6> kKeys = {"KontrolGas", "KontrolRem", "KontrolHB", "KontrolSirine", "KontrolKlakson", "KontrolReset"};

    void Start() override;
};
