// Two headless games and a patroli-server: both in one room, one drives, the other's replica of
// that car moves with it.
#include "tests/server/ServerProcess.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace {

struct GameRun {
    std::string out;
    int code = -1;
};

GameRun Game(const std::string& args) {
    GameRun r;
    std::string cmd = std::string(PATROLI_BIN) + " --headless " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace

TEST(EndToEnd, TwoGamesInOneRoomTheReplicaFollowsTheDrivenCar) {
    setenv("PATROLI_NAV_CACHE_DIR", PATROLI_TEST_NAVCACHE, 1);
    testsupport::ServerProcess server;
    ASSERT_TRUE(server.ok()) << server.output();
    testsupport::TempDir hostDir, guestDir;
    std::string scripts = std::string(PATROLI_TEST_DATA) + "/server/";
    std::string common = " --server " + server.address();
    GameRun host, guest;
    std::thread h([&] { host = Game("--data-dir " + hostDir.str() + common + " --script " + scripts + "duel_host.txt"); });
    std::thread g([&] { guest = Game("--data-dir " + guestDir.str() + common + " --script " + scripts + "duel_guest.txt"); });
    h.join();
    g.join();
    EXPECT_EQ(host.code, 0) << host.out;
    EXPECT_EQ(guest.code, 0) << guest.out;
    EXPECT_NE(guest.out.find("car of actor 1 moved"), std::string::npos) << guest.out;
    EXPECT_NE(host.out.find("room Duel"), std::string::npos);
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_NE(server.output().find("room created 'Duel'"), std::string::npos) << server.output();
}
