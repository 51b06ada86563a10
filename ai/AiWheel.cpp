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

    Transform& c = w.transform();
    Vec3 up = c.up();
    RaycastHit h;
    Rigidbody* body = w.attachedRigidbody();
    // The car's own body is not the ground under its wheel.
    if (Physics::World(engine()).RaycastIgnoring(c.position(), -up, h, w.radius + w.suspensionDistance, body))
        mesh.SetPosition(h.point + up * w.radius);
    else
        mesh.SetPosition(c.position() - up * w.suspensionDistance);
}
