/*
 * Sets the water material's alpha and tiling once, then slides its texture from a coroutine that
 * recomputes the offset from the clock, so late wake-ups add no drift.
 */
#include "vehicle/WaterMovement.h"
#include "platform/core/Statics.h"

using namespace platform;

void WaterMovement::Start() {
    if (waterMat) {
        waterMat->color.a = alpha;
        waterMat->mainTextureScale = {waveScale, waveScale};
    }
    StartCoroutine(EndlessLoop());
}

float WaterMovement::OffsetAt(double seconds, float speed) {
    // The product is taken in double and narrowed afterwards; 200 seconds at 0.7 gives 140, which
    // folds back to 60, so the offset is 9.
    return PingPong((float)(seconds * speed), kPingPongLength) * kOffsetScale;
}

Routine WaterMovement::EndlessLoop() {
    for (;;) {
        moveWater = OffsetAt(Time::timeD(), speed);
        if (waterMat) waterMat->mainTextureOffset = {moveWater, moveWater};
        co_await WaitForSeconds(0.01);
    }
}

WaterMovement* AddWaterMovement(GameObject* water) {
    if (!water) return nullptr;
    auto* wm = water->AddComponent<WaterMovement>();
    if (auto* mr = water->GetComponent<MeshRenderer>()) wm->waterMat = mr->material;
    return wm;
}
