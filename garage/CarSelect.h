#pragma once
#include "platform/core/Engine.h"
#include <vector>

// The garage: the car models shown one at a time, and the use button that stores the shown
// car for the next game.
class CarSelect : public platform::Behaviour {
    PATROLI_BEHAVIOUR(CarSelect)
public:
    static inline platform::Handle<CarSelect> instan;

    std::vector<platform::Handle<platform::GameObject>> mobils;
    int carIndex = 0;
    platform::Handle<platform::GameObject> centangusecar;
    bool AktifAds = false;

    void Awake() override;
    void Start() override;
    PATROLI_FIELDS(mobils, carIndex, centangusecar, AktifAds)

    void GantiMobil(int index);
    void GunakanMobil();
    void jedacentang();
};
