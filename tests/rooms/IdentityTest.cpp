// The player's name and the access code, through the menu's profile panel, across restarts.
#include "platform/net/Network.h"
#include "platform/ui/UI.h"
#include "tests/support/game/GameFixture.h"
#include <regex>

using namespace platform;

namespace {

// Reads the name from the home panel and drives the profile panel by console commands. StartEngine
// stands for a restart: stored preferences survive it, the running state does not.
struct Identity : testsupport::GameFixture {
    void OpenMenu() {
        LoadScene("MenuAwal");
        Frames(1);
    }
    // The text object must exist in the loaded scene; only a missing Text component is turned into
    // an empty name.
    std::string NameOnHome() {
        auto* t = Find("Canvas/PanelMenuAwal/TextNamaDepan")->GetComponent<Text>();
        return t ? t->text : "";
    }
};

TEST_F(Identity, FirstStartDrawsANameThatStaysAfterARestart) {
    OpenMenu();
    std::string name = NameOnHome();
    // The pattern refuses leading zeros: Nama#0 and Nama#42 match, Nama#042 does not. It would
    // also let 999 through, so the next check sets the upper limit.
    EXPECT_TRUE(std::regex_match(name, std::regex("Nama#(0|[1-9][0-9]{0,2})"))) << name;
    // Position 5 is just past "Nama#", so "Nama#42" gives 42.
    EXPECT_LE(std::stoi(name.substr(5)), 998);
    EXPECT_EQ(Net::NickName(), name);
    EXPECT_EQ(Net::AuthValues().userId, name);
    EXPECT_EQ(engine->prefs().GetInt("register"), 1);

    StartEngine(99);  // another seed: a fresh draw would differ
    OpenMenu();
    EXPECT_EQ(NameOnHome(), name);
    EXPECT_EQ(Net::NickName(), name);
}

TEST_F(Identity, TypedNameNeedsTwoCharactersAndIsKeptAsTyped) {
    OpenMenu();
    Run("press PlayerNameRegistered.OnClick_OpenPanelProfil");
    Run("type @PlayerNameRegistered.userNameInput B");
    Run("expect inactive @PlayerNameRegistered.createButton");
    Run("type @PlayerNameRegistered.userNameInput B!");
    Run("expect active @PlayerNameRegistered.createButton");
    // The quotes let the console take a name with a space as one argument.
    Run("type @PlayerNameRegistered.userNameInput \"Budi #2\"");
    Run("press PlayerNameRegistered.CreateUserName");
    // The name is stored and given to the network at once, before the profile is closed.
    EXPECT_EQ(engine->prefs().GetString("registernama"), "Budi #2");
    EXPECT_EQ(Net::NickName(), "Budi #2");
    // Closing the profile starts the menu afresh with the stored name.
    Run("press PlayerNameRegistered.OnClick_ClosePanelProfil");
    Frames(2);
    EXPECT_EQ(NameOnHome(), "Budi #2");
}

TEST_F(Identity, AccessCodeIsExactAndAnOpenRowStaysOpen) {
    OpenMenu();
    Run("expect active @PlayerNameRegistered.panellocked\nexpect inactive @PlayerNameRegistered.panelmabar");
    // Wrong case, a trailing space and a missing last letter: input is neither case-folded,
    // trimmed nor matched by prefix.
    for (const char* wrong : {"KUBRAV", "kubrav ", "kubra"}) {
        SCOPED_TRACE(wrong);
        Run(std::string("type @PlayerNameRegistered.passwordinput \"") + wrong + "\"");
        Run("press PlayerNameRegistered.OnClick_PaasworInput");
        Run("expect active @PlayerNameRegistered.panellocked\nexpect inactive @PlayerNameRegistered.panelmabar");
        EXPECT_EQ(engine->prefs().GetString("Password"), "NonAktif");
    }
    Run("type @PlayerNameRegistered.passwordinput kubrav\npress PlayerNameRegistered.OnClick_PaasworInput");
    Run("expect inactive @PlayerNameRegistered.panellocked\nexpect active @PlayerNameRegistered.panelmabar");
    EXPECT_EQ(engine->prefs().GetString("Password"), "Aktif");

    // The code is not typed again after this restart, so the open row can only come from the
    // stored preference.
    StartEngine();
    OpenMenu();
    Run("expect inactive @PlayerNameRegistered.panellocked\nexpect active @PlayerNameRegistered.panelmabar");
}

}  // namespace
