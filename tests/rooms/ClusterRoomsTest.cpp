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
    // Every game passed; those named in `joiners` reached another node's room by moving there.
    void ExpectPassedAndMoved(const std::vector<Played>& played, const std::vector<std::string>& joiners) {
        ExpectAllPassed(played, cluster.Output());
        for (auto& p : played)
            if (std::find(joiners.begin(), joiners.end(), p.name) != joiners.end())
                EXPECT_NE(p.result.out.find("moving there"), std::string::npos) << p.name << " joined without a move";
    }
    Cluster cluster{3, ""};
    TempDir dir;
};

TEST_F(ClusterRoomsTest, PasswordRoomOnAnotherNodeToSharedPatrol) {
    ExpectPassedAndMoved(PlayTogether("", dir, Spread(PasswordRoomToSharedPatrol())), {"budi"});
}

// Budi on node 1 is matched into Andi's room on node 0. Both rooms with generated names are
// made on node 0: two nodes generating names at the same moment may still draw the same one.
TEST_F(ClusterRoomsTest, RandomMatchAcrossNodes) {
    auto games = RandomMatch();
    for (auto& g : games) g.server = cluster.node(g.name == "budi" ? 1 : 0).address();
    ExpectPassedAndMoved(PlayTogether("", dir, games), {"budi"});
}

TEST_F(ClusterRoomsTest, FriendInvitationAcrossNodes) {
    ExpectPassedAndMoved(PlayTogether("", dir, Spread(FriendInvitation())), {"budi"});
}

}  // namespace
