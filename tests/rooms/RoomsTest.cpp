// Playing together: two (or three) headless games and a real patroli-server on loopback.
#include "tests/rooms/PlayTogether.h"
#include "tests/server/ServerProcess.h"
#include "tests/support/XServer.h"
#include "platform/render/Texture.h"
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Runs several headless players against one live server and judges the result from their scripts.
// Each test builds one string of newline-ended commands per player, and PlayTogether plays them
// against the server's address. The "expect" lines inside the scripts are the actual checks, and
// ExpectAllPassed reports them together with the server's output. The fixture is built anew for
// each test, so no room or player carries over. Only the picture test inspects anything further,
// reading pixels from two screenshots.
class RoomsTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no player is started against a
    // server that did not come up.
    void SetUp() override { ASSERT_TRUE(server.ok()) << server.output(); }
    ServerProcess server;
    TempDir dir;
};

TEST_F(RoomsTest, PasswordRoomFromLobbyToSharedPatrol) {
    auto played = PlayTogether(server.address(), dir, PasswordRoomToSharedPatrol());
    ExpectAllPassed(played, server.output());
}

TEST_F(RoomsTest, MasterLeavingTakesTheOtherMemberOut) {
    // Adjacent literals are joined into one string, so each command needs its own \n or it would
    // run into the next. Andi waits for a count of 2 before leaving, otherwise he could leave
    // before Budi was in the room.
    std::string andi = Identity("Andi") + kCreatePasswordRoom +
                       "expect net players 2 within 60\n"
                       "seconds 1\n"
                       "press PlayerLayoutGroup.OnClickLeaveRoom\n"
                       "expect net players 0 within 10\n"
                       // Leaving a room starts the menu afresh (the friend mode's rule).
                       "expect active @LobbyManager.panelMenuAwal within 5\n";
    // Budi never presses leave himself, so his count falling to 0 has to come from Andi's
    // departure.
    std::string budi = Identity("Budi") + kJoinPasswordRoom +
                       "expect net players 0 within 30\n"
                       "expect net inlobby false\n";
    auto played = PlayTogether(server.address(), dir, {{"andi", andi}, {"budi", budi}});
    ExpectAllPassed(played, server.output());
}

TEST_F(RoomsTest, FriendInvitationAcceptedLandsInTheInvitersRoom) {
    auto played = PlayTogether(server.address(), dir, FriendInvitation());
    ExpectAllPassed(played, server.output());
}

TEST_F(RoomsTest, FriendListShowsNamesFoundByTheService) {
    // The 3 second pause gives Budi time to be online before Andi looks him up by name.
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
    // Budi only has to stay connected. If both reach the lobby together, Andi needs at most 3 + 10
    // = 13 seconds to see the name, inside these 15.
    std::string budi = Identity("Budi") +
                       "press LobbyManager.Connect\n"
                       "expect net inlobby true within 10\n"
                       "seconds 15\n";
    auto played = PlayTogether(server.address(), dir, {{"andi", andi}, {"budi", budi}});
    ExpectAllPassed(played, server.output());
}

TEST_F(RoomsTest, RandomMatchCreatesJoinsAndKeepsModesApart) {
    auto played = PlayTogether(server.address(), dir, RandomMatch());
    ExpectAllPassed(played, server.output());
}

// What a player sees: the lobby listing the room, then the room panel with both names.
TEST_F(RoomsTest, LobbyAndRoomPanelPictures) {
    std::string why;
    if (!rendertest::EnsureXServer(&why)) GTEST_SKIP() << why;
    auto lobbyShot = (dir.path() / "lobby.png").string(), roomShot = (dir.path() / "room.png").string();
    // Andi stays 8 seconds after the second player arrives, longer than the 5 Budi may wait for
    // his listing. If Andi left sooner, Budi would be taken out too and the room picture would
    // show no members.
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
    // The last argument names Budi, whose script takes both screenshots.
    auto played = PlayTogether(server.address(), dir, {{"andi", andi}, {"budi", budi}}, "budi");
    ExpectAllPassed(played, server.output());

    // PATROLI_KEEP_SHOTS=DIR keeps the pictures for a look.
    if (const char* keep = std::getenv("PATROLI_KEEP_SHOTS")) {
        // The copy comes before the pixel checks, so a picture that fails them can still be looked
        // at. The folder must already exist, since copy_file throws otherwise.
        std::filesystem::copy_file(lobbyShot, std::filesystem::path(keep) / "lobby.png", std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(roomShot, std::filesystem::path(keep) / "room.png", std::filesystem::copy_options::overwrite_existing);
    }
    // The lobby panel fills the middle of the screen; the room list shows one entry; the room
    // panel lists two members. Entries are counted as runs of their colour down one column.
    platform::Texture lobby, room;
    ASSERT_TRUE(platform::LoadPng(lobbyShot, lobby));
    ASSERT_TRUE(platform::LoadPng(roomShot, room));
    // The bound is strict and applies to each channel: for a red of 19, values 6 to 32 match.
    // Alpha is ignored.
    auto near = [](const uint8_t* p, int r, int g, int b) {
        return std::abs(p[0] - r) < 14 && std::abs(p[1] - g) < 14 && std::abs(p[2] - b) < 14;
    };
    // Counts unbroken vertical stretches of a colour in column x: hit, hit, miss, hit gives 2. Two
    // entries touching without a gap would count as one, and a label crossing the column would
    // split one into two, so x has to pass beside the text.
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
    // These coordinates are absolute pixels, so a change of window size or panel layout means
    // choosing new ones.
    EXPECT_TRUE(near(lobby.at(685, 400), 19, 27, 44)) << "lobby panel";
    EXPECT_EQ(runs(lobby, 500, 33, 77, 153), 1) << "room entries in the lobby";
    EXPECT_EQ(runs(room, 150, 26, 51, 89), 2) << "member entries in the room panel";
}

}  // namespace
