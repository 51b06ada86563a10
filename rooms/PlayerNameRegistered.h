#pragma once
#include "platform/core/Engine.h"
#include "platform/render/Components.h"
#include "platform/ui/UI.h"

// The player's name: drawn on first start, replaced in the profile panel, kept in the
// preferences store and handed to the networking service as player name and user ID.
// Also tests the access code that unlocks the multiplayer panel.
class PlayerNameRegistered : public platform::Behaviour {
    PATROLI_BEHAVIOUR(PlayerNameRegistered)
public:
    bool alreadyRegistered = false;
    platform::Handle<platform::InputField> userNameInput;
    platform::Handle<platform::GameObject> createButton;
    platform::Handle<platform::Text> textName;
    platform::Handle<platform::Text> textNameDepan;
    std::string namePlayer;
    platform::Handle<platform::GameObject> panelprofil;
    platform::Handle<platform::GameObject> panelmenuawal;
    platform::Handle<platform::GameObject> targetMainCamera;
    platform::Handle<platform::BlurEffect> m_blur;
    platform::Handle<platform::InputField> passwordinput;
    std::string code;
    platform::Handle<platform::GameObject> panellocked;
    platform::Handle<platform::GameObject> panelmabar;

    void Awake() override;
    void Start() override;
    PATROLI_FIELDS(alreadyRegistered, userNameInput, createButton, textName, textNameDepan, namePlayer, panelprofil, panelmenuawal, targetMainCamera, m_blur, passwordinput, code, panellocked, panelmabar)

    void UserNameInputChange();
    void CreateUserName();
    void OnClick_OpenPanelProfil();
    void OnClick_ClosePanelProfil();
    void OnClick_PaasworInput();
    void checkRegister();

private:
    void Register(const std::string& name);
};
