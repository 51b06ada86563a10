#include "ai/AntiRollEscort.h"

using namespace platform;

namespace {
// Travel of a grounded wheel: 0 fully compressed, 1 fully extended; false when airborne.
bool Travel(WheelCollider& w, float& travel) {
    WheelHit h;
    if (!w.GetGroundHit(h)) return false;
    float y = w.transform().InverseTransformPoint(h.point).y;
    if (w.suspensionDistance > 0) travel = (-y - w.radius) / w.suspensionDistance;
    return true;
}
}  // namespace

void AntiRollEscort::FixedUpdate() {
    float travelL = 1, travelR = 1;
    // A right list shorter than the left one would leave axles without their pair.
    const size_t pairs = std::min(WheelFL.size(), WheelFR.size());
    for (size_t i = 0; i < pairs; ++i) {
        WheelCollider* l = WheelFL[i].get();
        WheelCollider* r = WheelFR[i].get();
        bool groundedL = l && Travel(*l, travelL);
        bool groundedR = r && Travel(*r, travelR);
        antiRollForce = (travelL - travelR) * AntiRoll;
        if (!rbody) continue;
        if (groundedL) rbody->AddForceAtPosition(l->transform().up() * -antiRollForce, l->transform().position());
        if (groundedR) rbody->AddForceAtPosition(r->transform().up() * antiRollForce, r->transform().position());
    }
}
