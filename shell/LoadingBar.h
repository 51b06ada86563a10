#pragma once
#include "platform/core/Engine.h"
#include "platform/ui/UI.h"

class LoadingManager;

// The loading screen's bar, filled as the loading count runs, and the name of what is loading.
class LoadingBar : public platform::Behaviour {
    PATROLI_BEHAVIOUR(LoadingBar)
public:
    platform::Handle<LoadingManager> manager;
    platform::Handle<platform::Image> fill;
    platform::Handle<platform::Text> title;

    void Start() override;
    void Update() override;
    PATROLI_FIELDS(manager, fill, title)

    // The map the stored values say is loading ("Kota 1", "Kota 2"); empty for the menu.
    static std::string Destination();
};
