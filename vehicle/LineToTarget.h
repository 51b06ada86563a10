#pragma once
#include "platform/core/Engine.h"
#include "platform/render/Components.h"

// A straight guide line from the car to the current goal of the mission being played.
class LineToTarget : public platform::Behaviour {
    PATROLI_BEHAVIOUR(LineToTarget)
public:
    platform::Handle<platform::LineRenderer> linerenderer;

    void Start() override;
    void FixedUpdate() override;
    void StartPoint(platform::Vec3 p);
    void EndPoint(platform::Vec3 p);
    PATROLI_FIELDS(linerenderer)
};
