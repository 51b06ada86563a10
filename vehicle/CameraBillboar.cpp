#include "vehicle/CameraBillboar.h"
#include "platform/core/Statics.h"

using namespace platform;

void CameraBillboar::Start() { m_Camera = FindWithTag("MainCamera"); }

void CameraBillboar::LateUpdate() {
    if (!m_Camera) return;
    Transform& cam = m_Camera->transform();
    // Looking at the point one unit ahead along the camera's forward gives the camera's turn.
    transform().SetRotation(LookRotation(cam.forward(), cam.up()));
}

