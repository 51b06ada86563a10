#pragma once
#include "platform/core/Engine.h"

// Scene glue of the garage: while the shop's car is on the turntable its own controls (price
// badge or its use button) stand in for the common use button, so it cannot be chosen before
// it is bought.
class GarageShopView : public platform::Behaviour {
    PATROLI_BEHAVIOUR(GarageShopView)
public:
    int shopCar = 4;
    platform::Handle<platform::GameObject> useButton;  // the common one
    platform::Handle<platform::GameObject> shopPanel;  // badge and the shop car's use button

    void LateUpdate() override;
    PATROLI_FIELDS(shopCar, useButton, shopPanel)
};
