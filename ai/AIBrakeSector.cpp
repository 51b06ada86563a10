/*
 * While a traffic car stays inside, its speed is checked again and again and its rear wheels are
 * braked or freed; leaving always frees them.
 */
#include "ai/AIBrakeSector.h"
#include "ai/AICar.h"

using namespace platform;

AICar* AIBrakeSector::CarOf(Collider& other) {
    if (!other.gameObject().CompareTag("AI")) return nullptr;
    // A collider tagged "AI" without a driver on its root is simply not a traffic car.
    return other.transform().root()->gameObject().GetComponent<AICar>();
}

namespace {
void RearBrakes(AICar& car, float torque) {
    if (car.wheelRR) car.wheelRR->brakeTorque = torque;
    if (car.wheelRL) car.wheelRL->brakeTorque = torque;
}
}  // namespace

void AIBrakeSector::OnTriggerStay(Collider& other) {
    AICar* car = CarOf(other);
    if (!car) return;
    // With minCarSpeed at 30, a car at 30 is braked and one at 29 released. inSector makes the
    // car's Move return before it overwrites these torques.
    if (car->currentSpeed >= minCarSpeed) {
        car->inSector = true;
        RearBrakes(*car, maxBreakTorque);
        car->topspeedidle = 10;
    } else {
        car->inSector = false;
        RearBrakes(*car, 0);
        car->topspeedidle = 160;
    }
    // Set in both cases, so the lamps stay lit until the car leaves.
    car->isBreaking = true;
}

void AIBrakeSector::OnTriggerExit(Collider& other) {
    AICar* car = CarOf(other);
    if (!car) return;
    car->inSector = false;
    RearBrakes(*car, 0);
    car->topspeedidle = 160;
    car->isBreaking = false;
}
