#pragma once
#include "platform/core/Engine.h"

// A volume on the road that asks for one interstitial advert when the player's car drives
// through it, then goes away.
class ColliderAds : public platform::Behaviour {
    PATROLI_BEHAVIOUR(ColliderAds)
public:
    bool AktifAds = false;

    void Start() override;
    void OnTriggerEnter(platform::Collider& other) override;
    PATROLI_FIELDS(AktifAds)
};
