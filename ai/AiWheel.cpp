#include "ai/AiWheel.h"
#include "platform/core/Statics.h"

using namespace platform;

void AiWheel::Update() {
    if (!wheelC) return;
    WheelCollider& w = *wheelC;
    Transform& mesh = transform();
    mesh.Rotate(Vec3(w.rpm() / 60 * 360 * Time::deltaTime(), 0, 0));
    Vec3 e = mesh.localEulerAngles();
    mesh.SetLocalEulerAngles(Vec3(e.x, w.steerAngle - e.z, e.z));

    // The wheel's own suspension ray already found the ground under it this step: the mesh
    // sits where the wheel collider puts the wheel, hanging at full extension in the air.
    Vec3 pos;
    Quat rot;
    w.GetWorldPose(pos, rot);
    mesh.SetPosition(pos);
}
