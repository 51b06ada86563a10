#pragma once
// Games playing together: headless patroli processes, each playing a console script against a
// real patroli-server (or a node of a cluster). The scripts meet through the server only,
// waiting for each other with `expect ... within S`.
#include "tests/support/RunPatroli.h"
#include "tests/support/TempDir.h"
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace testsupport {

// The steps every script starts with: a name typed in the profile (which reloads the menu)
// and the access code that unlocks the multiplayer panel.
inline std::string Identity(const std::string& name) {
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
    std::string server = "";  // HOST:PORT of its server; empty: the one PlayTogether is given
};

struct Played {
    std::string name;
    RunResult result;
};

// Runs the games at once and waits for all of them. Games named in `windowed` open a window
// (the test's X server) instead of running headless.
inline std::vector<Played> PlayTogether(const std::string& server, const TempDir& dir, const std::vector<Game>& games,
                                        const std::string& windowed = "") {
    std::vector<std::future<Played>> running;
    for (auto& g : games) {
        std::string data = (dir.path() / g.name).string();
        std::string script = (dir.path() / (g.name + ".txt")).string();
        std::ofstream(script) << g.script;
        std::string mode = g.name == windowed ? "--size 1280x720" : "--headless";
        std::string args = mode + " --seed 7 --data-dir " + data + " --server " + (g.server.empty() ? server : g.server) +
                           " --script " + script;
        running.push_back(std::async(std::launch::async, [args, n = g.name] { return Played{n, RunPatroli(args)}; }));
    }
    std::vector<Played> out;
    for (auto& r : running) out.push_back(r.get());
    return out;
}

// `servers`: what the servers printed, for the failure message.
inline void ExpectAllPassed(const std::vector<Played>& played, const std::string& servers) {
    for (auto& p : played) {
        EXPECT_TRUE(p.result.exited) << p.name;
        EXPECT_EQ(p.result.code, 0) << p.name << " failed:\n" << p.result.out << "\nserver:\n" << servers;
    }
}

// The creator's side of a password room "RoomAndi" with the password "ab12".
inline const std::string kCreatePasswordRoom =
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
inline const std::string kJoinPasswordRoom =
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

// Andi makes a password room, Budi finds it in the lobby, misses the password once, joins;
// they chat both ways and Andi starts the shared patrol on the village map.
inline std::vector<Game> PasswordRoomToSharedPatrol() {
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
    return {{"andi", andi}, {"budi", budi}};
}

// Andi opens his friend room and invites Budi by a private message; Budi accepts and lands
// in the room named after Andi.
inline std::vector<Game> FriendInvitation() {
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
    return {{"andi", andi}, {"budi", budi}};
}

// Andi finds no room of mode 1 and makes one; Budi, later, finds it; Cici's mode 3 room is
// never offered to mode 1.
inline std::vector<Game> RandomMatch() {
    auto launch = [](const char* handler) {
        return std::string("press PanelRandomMatch.Open\n") + "press RandomMatchLauncher." + handler + "\n";
    };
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
    return {{"andi", andi}, {"cici", cici}, {"budi", budi}};
}

}  // namespace testsupport
