/*
 * Settles the player's name at Awake, from the preferences store or by registering a drawn one,
 * and passes it to the networking service and both labels. The profile handlers register a typed
 * name, and closing that panel reloads the scene. The outcome of the access code test is stored,
 * so Awake can restore the unlocked panel.
 */
#include "rooms/PlayerNameRegistered.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "rooms/RoomUi.h"

using namespace platform;

void PlayerNameRegistered::Awake() {
    // Registering sets the flag to 1, so the next test passes in the same Awake. With
    // alreadyRegistered set, a 0 flag stays 0 and no name is applied.
    if (PlayerPrefs::GetInt("register") == 0) checkRegister();
    if (PlayerPrefs::GetInt("register") == 1) {
        Net::SetNickName(PlayerPrefs::GetString("registernama"));
        if (textName) textName->text = Net::NickName();
        if (textNameDepan) textNameDepan->text = Net::NickName();
    }
    // The code, once typed right, keeps the multiplayer row open on later starts.
    if (PlayerPrefs::GetString("Password") == "Aktif") {
        platform::Show(panellocked, false);
        platform::Show(panelmabar, true);
    }
}

void PlayerNameRegistered::Start() {
    targetMainCamera = FindWithTag("MainCamera");
    m_blur = targetMainCamera ? targetMainCamera->GetComponent<BlurEffect>() : nullptr;
    if (m_blur) m_blur->SetEnabled(false);
}

void PlayerNameRegistered::checkRegister() {
    if (alreadyRegistered) return;
    Register("Nama#" + std::to_string(Random::Range(0, 999)));
}

void PlayerNameRegistered::Register(const std::string& name) {
    namePlayer = name;
    Net::SetNickName(name);
    if (textName) textName->text = Net::NickName();
    if (textNameDepan) textNameDepan->text = Net::NickName();
    AuthenticationValues auth;
    auth.userId = name;
    Net::SetAuthValues(auth);
    PlayerPrefs::SetInt("register", 1);
    PlayerPrefs::SetString("registernama", name);
}

void PlayerNameRegistered::UserNameInputChange() {
    // One character is not enough: "A" hides the button, "Al" shows it.
    platform::Show(createButton, userNameInput && userNameInput->text.size() > 1);
}

void PlayerNameRegistered::CreateUserName() {
    if (userNameInput) Register(userNameInput->text);
}

void PlayerNameRegistered::OnClick_OpenPanelProfil() {
    platform::Show(panelprofil, true);
    platform::Show(panelmenuawal, false);
    if (m_blur) m_blur->SetEnabled(true);
}

void PlayerNameRegistered::OnClick_ClosePanelProfil() {
    platform::Show(panelprofil, false);
    platform::Show(panelmenuawal, true);
    if (m_blur) m_blur->SetEnabled(false);
    SceneManager::LoadScene(SceneManager::ActiveSceneName());
}

void PlayerNameRegistered::OnClick_PaasworInput() {
    code = passwordinput ? passwordinput->text : "";
    bool ok = code == rooms::AccessCode();
    platform::Show(panellocked, !ok);
    platform::Show(panelmabar, ok);
    // A wrong code also overwrites an earlier success, so the panel is not reopened on the next
    // start.
    PlayerPrefs::SetString("Password", ok ? "Aktif" : "NonAktif");
}

