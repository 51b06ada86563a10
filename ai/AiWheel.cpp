#include "ai/AiWheel.h"
#include "platform/core/Statics.h"
#include <cmath>

using namespace platform;

void AiWheel::Update() {
    WheelCollider* w = wheelC.get();
    if (!w) return;
    // The angle is kept as a number rather than read back from the mesh's rotation: one turn of
    // float degrees is exact enough, and the rotation is then built once, steer over spin.
    const float spin = spin_ + w->rpm() / 60 * 360 * Time::deltaTime();
    spin_ = std::fabs(spin) < 360.f ? spin : std::fmod(spin, 360.f);
    const Quat rot = AngleAxis(w->steerAngle, Up()) * AngleAxis(spin_, Right());

    // The wheel's own suspension ray already found the ground under it this step: the mesh
    // sits where the wheel collider puts the wheel, hanging at full extension in the air.
    Transform& mesh = transform();
    if (mesh.parent() == &w->transform()) {
        // On the wheel's own object, as the car builders place it: straight in its frame, with
        // no world pose to work out and no inverse of the wheel's matrix.
        mesh.SetLocalPosition(w->localWheelCenter());
    } else {
        Vec3 pos;
        Quat ignored;
        w->GetWorldPose(pos, ignored);
        mesh.SetPosition(pos);
    }
    mesh.SetLocalRotation(rot);
}
