/*
 * Searches the scene on each update for the car this client owns and shows its speed, or 0 when
 * there is none.
 */
#include "vehicle/Speedometer.h"
#include "platform/net/Network.h"
#include "vehicle/LampCarManager.h"
#include <cmath>

using namespace platform;

void Speedometer::Update() {
    float speed = 0;
    for (auto* l : engine().FindObjectsOfType<LampCarManager>()) {
        auto* v = l->GetComponent<NetworkView>();
        if (v && v->IsMine() && l->targetCar) speed = l->targetCar->speed();
    }
    // Reversing reads as positive: -10 gives 36.
    kmh = (int)std::lround(std::fabs(speed) * 3.6f);
    if (text) text->text = std::to_string(kmh) + " km/h";
}

