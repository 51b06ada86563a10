// Playing together: two (or three) headless games and a real patroli-server on loopback.
// Each game plays a console script; the scripts meet through the server only, waiting for
// each other with `expect ... within S`.
#include "tests/server/ServerProcess.h"
#include "tests/support/RunPatroli.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"
#include "platform/render/Texture.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// The steps every script starts with: a name typed in the profile (which reloads the menu)
// and the access code that unlocks the multiplayer panel.
std::string Identity(const std::string& name) {
    return "press PlayerNameRegistered.OnClick_OpenPanelProfil\n"
           "type @PlayerNameRegistered.userNameInput " +
           name +
           "\n"
           "press PlayerNameRegistered.CreateUserName\n"
           "press PlayerNameRegistered.OnClick_ClosePanelProfil\n"
           "frames 3\n"
           "expect text @PlayerNameRegistered.textNameDepan " +
           name +
           "\n"
           "type @PlayerNameRegistered.passwordinput kubrav\n"
           "press PlayerNameRegistered.OnClick_PaasworInput\n"
           "expect active @PlayerNameRegistered.panelmabar\n";
}

struct Game {
    std::string name;
    std::string script;
};

struct Played {
    std::string name;
    RunResult result;
};

// Runs the games at once against one server and waits for all of them. Games named in
// `windowed` open a window (the test's X server) instead of running headless.
std::vector<Played> PlayTogether(ServerProcess& server, const TempDir& dir, const std::vector<Game>& games,
                                 const std::string& windowed = "") {
    std::vector<std::future<Played>> running;
    for (auto& g : games) {
        std::string data = (dir.path() / g.name).string();
        std::string script = (dir.path() / (g.name + ".txt")).string();
        std::ofstream(script) << g.script;
        std::string mode = g.name == windowed ? "--size 1280x720" : "--headless";
        std::string args = mode + " --seed 7 --data-dir " + data + " --server " + server.address() + " --script " + script;
        running.push_back(std::async(std::launch::async, [args, n = g.name] { return Played{n, RunPatroli(args)}; }));
    }
    std::vector<Played> out;
    for (auto& r : running) out.push_back(r.get());
    return out;
}

void ExpectAllPassed(const std::vector<Played>& played, ServerProcess& server) {
    for (auto& p : played) {
        EXPECT_TRUE(p.result.exited) << p.name;
        EXPECT_EQ(p.result.code, 0) << p.name << " failed:\n" << p.result.out << "\nserver:\n" << server.output();
    }
}

class RoomsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()) << server.output(); }
    ServerProcess server;
    TempDir dir;
};

// The creator's side of a password room "RoomAndi" with the password "ab12".
const std::string kCreatePasswordRoom =
    "press PilihMode.OnClick_Start\n"
    "press CreateRoom.OnClick_Connect\n"
    "expect inactive @CreateRoom.panelMenuPilihMode\n"
    "expect net inlobby true within 10\n"
    "expect active @CreateRoom.panelMenuRoom\n"
    "press CreateRoom.OnClick_OpenPopUpMakeRoom\n"
    "type @CreateRoom.PasswordNameInput a\n"
    "expect inactive @CreateRoom.OkCreate\n"
    "type @CreateRoom.RoomNameInput RoomAndi\n"
    "type @CreateRoom.PasswordNameInput ab12\n"
    "expect active @CreateRoom.OkCreate\n"
    "press CreateRoom.OnClick_CreateRoom\n"
    "expect net room RoomAndi within 10\n"
    "expect net master true\n"
    "expect active @CreateRoom.panelPlayerList\n"
    "expect inactive @CreateRoom.panelRoomList\n";

// The joiner's side: the lobby lists the room as 1/2; a wrong password shows the notice for
// 5 s and brings the home panel back; the right one joins.
const std::string kJoinPasswordRoom =
    "press LobbyManager.Connect\n"
    "expect net inlobby true within 10\n"
    "expect active @LobbyManager.panelLobby\n"
    "expect net rooms 1 within 30\n"
    "expect text Canvas/PanelLobby/PanelRoomList/RoomLayoutGroup/RoomListing/TextNamaRoom RoomAndi within 2\n"
    "expect text Canvas/PanelLobby/PanelRoomList/RoomLayoutGroup/RoomListing/TextJumlahPemain 1/2\n"
    "press LobbyCanvas.OnClick_PopUpJoinRoom #1\n"
    "expect active @LobbyCanvas.PanelJoinRoom\n"
    "type @LobbyCanvas.PasswordNameInput z\n"
    "expect inactive @LobbyCanvas.OkJoin\n"
    "type @LobbyCanvas.PasswordNameInput zz99\n"
    "press LobbyCanvas.OnClickJoinRoom\n"
    "expect active @LobbyCanvas.warningTunggu\n"
    "expect active @LobbyCanvas.textwrongpassowrd within 10\n"
    "expect active @LobbyCanvas.PanelMenuAwal\n"
    "expect inactive @LobbyCanvas.PanelPlayerList\n"
    "seconds 4.6\n"
    "expect active @LobbyCanvas.textwrongpassowrd\n"
    "expect inactive @LobbyCanvas.textwrongpassowrd within 0.8\n"
    "press LobbyCanvas.OnClick_PopUpJoinRoom #1\n"
    "type @LobbyCanvas.PasswordNameInput ab12\n"
    "press LobbyCanvas.OnClickJoinRoom\n"
    "expect net room RoomAndi within 10\n"
    "expect net master false\n"
    "expect inactive @LobbyCanvas.ButtonStart\n";

TEST_F(RoomsTest, PasswordRoomFromLobbyToSharedPatrol) {
    std::string andi = Identity("Andi") + kCreatePasswordRoom +
                       // Alone: the start only shows its notice, for 3 s.
                       "press CurrentRoomCanvas.OnClickStart\n"
                       "expect active @CurrentRoomCanvas.warningTombolMulai\n"
                       "expect net players 1\n"
                       "expect inactive @CurrentRoomCanvas.warningTombolMulai within 3.5\n"
                       "expect net players 2 within 60\n"
                       "expect text Canvas/PanelLobby/PanelPlayerList/PlayerLayoutGroup/PlayerListing1 Andi\n"
                       "expect text Canvas/PanelLobby/PanelPlayerList/PlayerLayoutGroup/PlayerListing2 Budi within 2\n"
                       // Chat both ways: the master owns the chat's view, so its panel hides after 5 s.
                       "type @RoomChat.inputChat halo\n"
                       "press RoomChat.SendText\n"
                       "expect textpart @RoomChat.textChat Andi:halo within 5\n"
                       "expect active @RoomChat.panelChat\n"
                       "expect textpart @RoomChat.textChat Budi:siap within 30\n"
                       "expect inactive @RoomChat.panelChat within 5.5\n"
                       "seconds 8\n"
                       "press CurrentRoomCanvas.OnClickStart\n"
                       "expect scene Kota 1 within 30\n"
                       "expect pref Mode ModePatroli\n"
                       "expect pref JalurPatroli 0\n"
                       "expect net players 2 within 30\n"
                       "seconds 3\n";
    std::string budi = Identity("Budi") + kJoinPasswordRoom +
                       "expect text Canvas/PanelLobby/PanelPlayerList/PlayerLayoutGroup/PlayerListing1 Andi within 5\n"
                       "expect text Canvas/PanelLobby/PanelPlayerList/PlayerLayoutGroup/PlayerListing2 Budi\n"
                       "expect textpart @RoomChat.textChat Andi:halo within 30\n"
                       "expect active @RoomChat.panelChat\n"
                       "type @RoomChat.inputChat siap\n"
                       "press RoomChat.SendText\n"
                       "expect textpart @RoomChat.textChat Budi:siap within 5\n"
                       // Not the view's owner: the panel stays 10 s after the last line.
                       "seconds 8\n"
                       "expect active @RoomChat.panelChat\n"
                       "expect inactive @RoomChat.panelChat within 3\n"
                       // The start button is the master's: pressing it here does nothing.
                       "expect scene Kota 1 within 60\n"
                       "expect pref Mode ModePatroli\n"
                       "expect pref JalurPatroli 0\n"
                       "seconds 3\n";
    auto played = PlayTogether(server, dir, {{"andi", andi}, {"budi", budi}});
    ExpectAllPassed(played, server);
}

TEST_F(RoomsTest, MasterLeavingTakesTheOtherMemberOut) {
    std::string andi = Identity("Andi") + kCreatePasswordRoom +
                       "expect net players 2 within 60\n"
                       "seconds 1\n"
                       "press PlayerLayoutGroup.OnClickLeaveRoom\n"
                       "expect net players 0 within 10\n"
                       // Leaving a room starts the menu afresh (the friend mode's rule).
                       "expect active @LobbyManager.panelMenuAwal within 5\n";
    std::string budi = Identity("Budi") + kJoinPasswordRoom +
                       "expect net players 0 within 30\n"
                       "expect net inlobby false\n";
    auto played = PlayTogether(server, dir, {{"andi", andi}, {"budi", budi}});
    ExpectAllPassed(played, server);
}

TEST_F(RoomsTest, FriendInvitationAcceptedLandsInTheInvitersRoom) {
    std::string andi = Identity("Andi") +
                       "press ChatManager.OnClick_BukaMenuModeFriend\n"
                       "expect active @ChatManager._Panel1\n"
                       "expect net room Andi within 10\n"
                       "expect active @ChatManager.menuModeFriends\n"
                       "expect active @ChatManager._panelInputField\n"
                       "seconds 3\n"
                       "type @ChatManager.inputID Budi\n"
                       "press ChatManager.SndPrivateMessage\n"
                       "expect pref Password Aktif\n"
                       "expect net players 2 within 30\n"
                       "expect text Canvas/MenuModeFriends/PlayerLayoutGroupTeman/PlayerListing2 Budi within 2\n";
    std::string budi = Identity("Budi") +
                       "expect active @ChatManager.PanelInvite within 30\n"
                       "expect text @ChatManager.textSender Andi\n"
                       "expect field @ChatManager ChatManager.inviteShow true\n"
                       "press ChatManager.OnClick_Terima\n"
                       "expect inactive @ChatManager.PanelInvite\n"
                       "expect field @ChatManager ChatManager.inviteShow false\n"
                       "expect net room Andi within 15\n"
                       "expect net players 2\n"
                       "expect active @ChatManager.menuModeFriends\n"
                       "seconds 2\n";
    auto played = PlayTogether(server, dir, {{"andi", andi}, {"budi", budi}});
    ExpectAllPassed(played, server);
}

TEST_F(RoomsTest, FriendListShowsNamesFoundByTheService) {
    std::string andi = Identity("Andi") +
                       "press LobbyManager.Connect\n"
                       "expect net inlobby true within 10\n"
                       "seconds 3\n"
                       "type @LobbyManager.input Budi\n"
                       "press LobbyManager.TamabahTeman\n"
                       "expect text Canvas/PanelLobby/PanelTeman/FriendLayoutGroup/FriendListing Budi within 10\n"
                       "expect log True\n"
                       "press LobbyManager.OnClick_CloseMenuLobby\n"
                       "expect net inlobby false within 10\n"
                       "expect inactive @LobbyManager.panelLobby within 5\n"
                       "expect active @LobbyManager.panelMenuAwal\n";
    std::string budi = Identity("Budi") +
                       "press LobbyManager.Connect\n"
                       "expect net inlobby true within 10\n"
                       "seconds 15\n";
    auto played = PlayTogether(server, dir, {{"andi", andi}, {"budi", budi}});
    ExpectAllPassed(played, server);
}

TEST_F(RoomsTest, RandomMatchCreatesJoinsAndKeepsModesApart) {
    auto launch = [](const char* handler) {
        return std::string("press PanelRandomMatch.Open\n") + "press RandomMatchLauncher." + handler + "\n";
    };
    // Andi finds no room of mode 1 and makes one; Budi, later, finds it; Cici's mode 3 room is
    // never offered to mode 1.
    std::string andi = Identity("Andi") + launch("ConnectModeDivisi") +
                       "expect scene SceneTampungDivisi within 20\n"
                       "expect net master true\n"
                       "expect net players 2 within 60\n"
                       "seconds 3\n";
    std::string cici = Identity("Cici") + launch("ConnectModeDuel") +
                       "expect scene SceneTampungDuel within 20\n"
                       "expect net players 1\n"
                       "seconds 20\n"
                       "expect net players 1\n";
    std::string budi = Identity("Budi") + "seconds 8\n" + launch("ConnectModeDivisi") +
                       "expect scene SceneTampungDivisi within 20\n"
                       "expect net master false\n"
                       "expect net players 2\n"
                       "seconds 3\n";
    auto played = PlayTogether(server, dir, {{"andi", andi}, {"cici", cici}, {"budi", budi}});
    ExpectAllPassed(played, server);
}

// What a player sees: the lobby listing the room, then the room panel with both names.
TEST_F(RoomsTest, LobbyAndRoomPanelPictures) {
    std::string why;
    if (!rendertest::EnsureXServer(&why)) GTEST_SKIP() << why;
    auto lobbyShot = (dir.path() / "lobby.png").string(), roomShot = (dir.path() / "room.png").string();
    std::string andi = Identity("Andi") + kCreatePasswordRoom + "expect net players 2 within 90\nseconds 8\n";
    std::string budi = Identity("Budi") +
                       "press LobbyManager.Connect\n"
                       "expect net rooms 1 within 60\n"
                       "frames 2\n"
                       "screenshot " + lobbyShot + "\n"
                       "press LobbyCanvas.OnClick_PopUpJoinRoom #1\n"
                       "type @LobbyCanvas.PasswordNameInput ab12\n"
                       "press LobbyCanvas.OnClickJoinRoom\n"
                       "expect net players 2 within 20\n"
                       "expect text Canvas/PanelLobby/PanelPlayerList/PlayerLayoutGroup/PlayerListing2 Budi within 5\n"
                       "frames 2\n"
                       "screenshot " + roomShot + "\n";
    auto played = PlayTogether(server, dir, {{"andi", andi}, {"budi", budi}}, "budi");
    ExpectAllPassed(played, server);

    // PATROLI_KEEP_SHOTS=DIR keeps the pictures for a look.
    if (const char* keep = std::getenv("PATROLI_KEEP_SHOTS")) {
        std::filesystem::copy_file(lobbyShot, std::filesystem::path(keep) / "lobby.png", std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(roomShot, std::filesystem::path(keep) / "room.png", std::filesystem::copy_options::overwrite_existing);
    }
    // The lobby panel fills the middle of the screen; the room list shows one entry; the room
    // panel lists two members. Entries are counted as runs of their colour down one column.
    platform::Texture lobby, room;
    ASSERT_TRUE(platform::LoadPng(lobbyShot, lobby));
    ASSERT_TRUE(platform::LoadPng(roomShot, room));
    auto near = [](const uint8_t* p, int r, int g, int b) {
        return std::abs(p[0] - r) < 14 && std::abs(p[1] - g) < 14 && std::abs(p[2] - b) < 14;
    };
    auto runs = [&](const platform::Texture& t, int x, int r, int g, int b) {
        int n = 0;
        bool in = false;
        for (int y = 0; y < t.height; ++y) {
            bool hit = near(t.at(x, y), r, g, b);
            if (hit && !in) ++n;
            in = hit;
        }
        return n;
    };
    EXPECT_TRUE(near(lobby.at(685, 400), 19, 27, 44)) << "lobby panel";
    EXPECT_EQ(runs(lobby, 500, 33, 77, 153), 1) << "room entries in the lobby";
    EXPECT_EQ(runs(room, 150, 26, 51, 89), 2) << "member entries in the room panel";
}

}  // namespace
