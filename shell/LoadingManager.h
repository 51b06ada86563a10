#pragma once
#include "platform/core/Engine.h"
#include "platform/ui/UI.h"

// The loading screen: counts 100 frames, then opens the scene the stored values name.
class LoadingManager : public platform::Behaviour {
    PATROLI_BEHAVIOUR(LoadingManager)
public:
    platform::Handle<platform::Text> loadingbar;
    float loading = 0;
    bool AktifAds = false;

    void Start() override;
    void Update() override;
    PATROLI_FIELDS(loadingbar, loading, AktifAds)
};
