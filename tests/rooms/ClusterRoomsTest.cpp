// Playing together across a cluster: one real redis-server, three patroli-server nodes, and
// each headless game connected to a node of its own. The scripts are the one-server ones; the
// joiners reach the rooms of the other nodes through the server's redirect.
#include "tests/rooms/PlayTogether.h"
#include "tests/server/RedisProcess.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

class ClusterRoomsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cluster.ok()) << cluster.Output(); }
    // The games on nodes 0, 1, 2 in turn.
    std::vector<Game> Spread(std::vector<Game> games) {
        for (size_t i = 0; i < games.size(); ++i) games[i].server = cluster.node(i % cluster.size()).address();
        return games;
    }
    // Plays the games; every one passes, and Budi, who joins a room of node 0 from another
    // node, has moved there: his `net status` after the step `inRoom` of his script says so.
    void PlayWithBudiMoving(std::vector<Game> games, const std::string& inRoom) {
        for (auto& g : games)
            if (g.name == "budi") {
                auto at = g.script.find(inRoom);
                ASSERT_NE(at, std::string::npos) << inRoom;
                g.script.insert(at + inRoom.size(), "net status\n");
            }
        auto played = PlayTogether("", dir, games);
        ExpectAllPassed(played, cluster.Output());
        for (auto& p : played)
            if (p.name == "budi") {
                EXPECT_NE(p.result.out.find("moving there"), std::string::npos) << "joined without a move";
                EXPECT_NE(p.result.out.find("(now on its node at " + cluster.node(0).address() + ")"), std::string::npos)
                    << p.result.out;
            }
    }
    Cluster cluster{3, ""};
    TempDir dir;
};

TEST_F(ClusterRoomsTest, PasswordRoomOnAnotherNodeToSharedPatrol) {
    PlayWithBudiMoving(Spread(PasswordRoomToSharedPatrol()), "expect net room RoomAndi within 10\n");
}

// Andi (node 0) and Cici (node 1) make their match rooms at the same moment, with names the
// service chooses; Budi (node 2) is matched into Andi's.
TEST_F(ClusterRoomsTest, RandomMatchAcrossNodes) {
    PlayWithBudiMoving(Spread(RandomMatch()), "expect net master false\n");
}

TEST_F(ClusterRoomsTest, FriendInvitationAcrossNodes) {
    PlayWithBudiMoving(Spread(FriendInvitation()), "expect net room Andi within 15\n");
}

}  // namespace
