#pragma once
// A water surface: its transparency and tiling, and a texture that slides diagonally back and
// forth for ever.
#include "platform/core/Engine.h"
#include "platform/render/Components.h"
#include <memory>

class WaterMovement : public platform::Behaviour {
    PATROLI_BEHAVIOUR(WaterMovement)
public:
    static constexpr float kPingPongLength = 100;
    static constexpr float kOffsetScale = 0.15f;

    float speed = 0.7f;
    float alpha = 0.5f;
    float waveScale = 3;
    std::shared_ptr<platform::Material> waterMat;
    float moveWater = 0;

    void Start() override;
    PATROLI_FIELDS(speed, alpha, waveScale, waterMat, moveWater)

    platform::Routine EndlessLoop();
    // The offset at a given time: rises 0..15 over 100/speed seconds, then falls back.
    static float OffsetAt(double seconds, float speed);
};

// Puts WaterMovement on a map's water object (the "Water" object under "Map", which
// BuildMap returns as BuiltMap::water), driving that object's own material. Null in, null out.
WaterMovement* AddWaterMovement(platform::GameObject* water);
