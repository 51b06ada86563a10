#pragma once
#include "platform/core/Engine.h"
#include "platform/core/Routine.h"
#include "platform/net/NetTypes.h"
#include "platform/ui/UI.h"

// The status bar's connection display: publishes the ping time as the local player's "Ping"
// and shows it in milliseconds with a three-colour signal.
class StatusInfrormation : public platform::Behaviour {
    PATROLI_BEHAVIOUR(StatusInfrormation)
public:
    platform::PropertyTable m_playercusTomProperties;
    platform::Color green, yellow, red;
    platform::Handle<platform::GameObject> signalgreen;
    platform::Handle<platform::GameObject> signalyellow;
    platform::Handle<platform::GameObject> signalred;
    platform::Handle<platform::GameObject> panelSignal;
    platform::Handle<platform::Text> _playerping;

    platform::Text* PlayerPing() const { return _playerping.get(); }

    void Start() override;
    platform::Routine SetPing();
    platform::Routine ShowPing();

    PATROLI_FIELDS(green, yellow, red, signalgreen, signalyellow, signalred, panelSignal, _playerping,
                   PATROLI_READONLY(m_playercusTomProperties, platform::GetInt(m_playercusTomProperties, "Ping")))
};
