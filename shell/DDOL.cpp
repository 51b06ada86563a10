/*
 * Small shell behaviours that keep objects across scene loads, leave full screen or quit the
 * application.
 */
#include "shell/DDOL.h"
#include "platform/core/Statics.h"

using namespace platform;

void DDOL::OnSceneLoaded(const std::string&) {
    // Tests the active scene, not the name passed in.
    if (SceneManager::ActiveSceneName() != "MenuAwal") DontDestroyOnLoad(&gameObject());
}

void DDOLManager::Awake() { DontDestroyOnLoad(&gameObject()); }

void FullscrenManager::TombolFullScreen() { Screen::SetFullScreen(false); }

void QuitOnEscapeOrBack::Update() {
    if (Keys::GetKeyDown(KeyCode::Escape)) Application::Quit();
}
