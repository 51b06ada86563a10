#pragma once
#include "platform/core/Engine.h"

// The shop's car (car number 4): its price badge until it is bought with stars, its own use
// control afterwards.
class ShopManager : public platform::Behaviour {
    PATROLI_BEHAVIOUR(ShopManager)
public:
    static constexpr int HargaMobil4 = 100;

    platform::Handle<platform::GameObject> ImgHargaMobilNo4;
    platform::Handle<platform::GameObject> gunakanMobil4;
    platform::Handle<platform::GameObject> warningbintangkurang;

    void Start() override;
    PATROLI_FIELDS(PATROLI_READONLY(HargaMobil4, HargaMobil4), ImgHargaMobilNo4, gunakanMobil4, warningbintangkurang)

    void BeliCar4();
    void InitializeLoadData();
    void JedaWarningBintang();
};
