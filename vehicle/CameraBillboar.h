#pragma once
#include "platform/core/Engine.h"

// Turns its object (a board, a sign, a tree card) to face the way the main camera faces.
class CameraBillboar : public platform::Behaviour {
    PATROLI_BEHAVIOUR(CameraBillboar)
public:
    platform::Handle<platform::GameObject> m_Camera;

    void Start() override;
    void LateUpdate() override;
    PATROLI_FIELDS(m_Camera)
};
