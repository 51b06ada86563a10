#pragma once
#include "platform/core/Engine.h"
#include "platform/ui/UI.h"

// The test panel's frame-rate display: frames per second over the last half second.
class FpsCounter : public platform::Behaviour {
    PATROLI_BEHAVIOUR(FpsCounter)
public:
    platform::Handle<platform::Text> text;
    float interval = 0.5f;
    float fps = 0;  // last shown value

    // The console's "fps on|off": the readout of this scene and of every later one.
    static void RegisterCommands(platform::Engine& engine);

    void OnEnable() override;
    void Update() override;
    PATROLI_FIELDS(text, interval, fps)

private:
    int frames_ = 0;
    double elapsed_ = 0;
};
