#pragma once
#include "platform/core/Engine.h"

// Outside the main menu, keeps its object through later scene loads.
class DDOL : public platform::Behaviour {
    PATROLI_BEHAVIOUR(DDOL)
public:
    void OnSceneLoaded(const std::string& sceneName) override;
};

// Keeps its object through every later scene load.
class DDOLManager : public platform::Behaviour {
    PATROLI_BEHAVIOUR(DDOLManager)
public:
    void Awake() override;
};

// Button handler that leaves full-screen mode.
class FullscrenManager : public platform::Behaviour {
    PATROLI_BEHAVIOUR(FullscrenManager)
public:
    void TombolFullScreen();
};

// Quits the app when the Escape/Back key goes down, in the scenes that carry it.
class QuitOnEscapeOrBack : public platform::Behaviour {
    PATROLI_BEHAVIOUR(QuitOnEscapeOrBack)
public:
    void Update() override;
};
