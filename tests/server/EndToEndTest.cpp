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
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The result of one finished game process. The code stays -1 when the process could not be started
// or did not exit normally, so a check for 0 or for 2 fails in both cases.
struct GameRun {
    std::string out;
    int code = -1;
};

// Blocks until the game has ended, so two games at the same time need a thread each. The arguments
// reach the shell as written, which means a space inside a path would split it. Standard error
// joins standard output, so checks can find either in one text.
GameRun Game(const std::string& args) {
    GameRun r;
    std::string cmd = std::string(PATROLI_BIN) + " --headless " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    // The pipe is read to its end before pclose, since a game that filled an unread pipe would
    // stall and never exit.
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // pclose returns a wait status, not the exit code: on Linux an exit with 2 arrives as 512, and
    // WEXITSTATUS turns it back into 2.
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace

TEST(EndToEnd, TwoGamesInOneRoomTheReplicaFollowsTheDrivenCar) {
    // Set before any thread or process starts: the games inherit it, and setenv must not run while
    // other threads read the environment.
    setenv("PATROLI_NAV_CACHE_DIR", PATROLI_TEST_NAVCACHE, 1);
    testsupport::ServerProcess server;
    ASSERT_TRUE(server.ok()) << server.output();
    testsupport::TempDir hostDir, guestDir;
    std::string scripts = std::string(PATROLI_TEST_DATA) + "/server/";
    std::string common = " --server " + server.address();
    GameRun host, guest;
    // Each thread writes only its own GameRun, and both are read only after the joins, so no lock
    // is needed.
    std::thread h([&] { host = Game("--data-dir " + hostDir.str() + common + " --script " + scripts + "duel_host.txt"); });
    std::thread g([&] { guest = Game("--data-dir " + guestDir.str() + common + " --script " + scripts + "duel_guest.txt"); });
    h.join();
    g.join();
    EXPECT_EQ(host.code, 0) << host.out;
    EXPECT_EQ(guest.code, 0) << guest.out;
    // Looked for in the guest's output, because the guest holds only a replica of actor 1's car.
    EXPECT_NE(guest.out.find("car of actor 1 moved"), std::string::npos) << guest.out;
    EXPECT_NE(host.out.find("room Duel"), std::string::npos);
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_NE(server.output().find("room created 'Duel'"), std::string::npos) << server.output();
}

namespace {

// A UDP port that was free a moment ago.
int FreeUdpPort() {
    // The zeroed address leaves the port at 0, which makes bind pick a free one; getsockname then
    // reads back which.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr*)&a, sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, (sockaddr*)&a, &len);
    // Closing releases the port for a game to bind. Nothing reserves it from here on.
    close(s);
    return ntohs(a.sin_port);
}

// Creates the parent directories first, as ofstream does not. An existing file is replaced, and
// the temporary stream closes at the end of its statement, so the text is on disk before a game
// starts.
void WriteFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

}  // namespace

TEST(EndToEnd, WithNoServerTheFirstGameHostsAndTheSecondFindsThePortTakenAndJoinsIt) {
    setenv("PATROLI_NAV_CACHE_DIR", PATROLI_TEST_NAVCACHE, 1);
    testsupport::TempDir dir;
    int port = FreeUdpPort();
    // Both games get the same port, which is what makes the second one to start find it taken.
    std::string settings = "{\"embeddedPort\": " + std::to_string(port) + "}";
    WriteFile(dir.path() / "host/network.json", settings);
    WriteFile(dir.path() / "guest/network.json", settings);
    WriteFile(dir.path() / "host.txt",
              "net connect\nnet wait JoinedLobby 10\nnet create Shared 2\nnet wait players 2 30\nnet status\nseconds 1\n");
    // The guest waits for the room to appear before joining, as nothing else orders the two
    // scripts.
    WriteFile(dir.path() / "guest.txt",
              "seconds 0.5\nnet connect\nnet wait JoinedLobby 10\nnet wait room Shared 20\nnet join Shared\n"
              "net wait players 2 10\nnet status\n");
    GameRun host, guest;
    std::thread h([&] { host = Game("--data-dir " + (dir.path() / "host").string() + " --script " + (dir.path() / "host.txt").string()); });
    // The host binds the port as it starts; the guest comes a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::thread g([&] { guest = Game("--data-dir " + (dir.path() / "guest").string() + " --script " + (dir.path() / "guest.txt").string()); });
    h.join();
    g.join();
    EXPECT_EQ(host.code, 0) << host.out;
    EXPECT_EQ(guest.code, 0) << guest.out;
    // Whichever started its services first hosts them (the host, unless a slow start let the
    // guest bind first); the other finds the port taken and uses them.
    std::string where = "127.0.0.1:" + std::to_string(port);
    std::string hosted = "Online services hosted by this game on " + where;
    std::string taken = where + " is taken; using the services already there";
    // The roles come from the output rather than from the start order, so the checks below hold
    // whichever game bound the port.
    bool hostHosts = host.out.find(hosted) != std::string::npos;
    const GameRun& server = hostHosts ? host : guest;
    const GameRun& other = hostHosts ? guest : host;
    EXPECT_NE(server.out.find(hosted), std::string::npos) << server.out;
    EXPECT_NE(other.out.find(taken), std::string::npos) << other.out;
    EXPECT_EQ(other.out.find(hosted), std::string::npos) << other.out;
    EXPECT_NE(server.out.find("[embedded server] room created 'Shared'"), std::string::npos) << server.out;
    // The guest is actor 2 even when it hosts the services, because the host's script creates the
    // room.
    EXPECT_NE(guest.out.find("room Shared with 2 (actor 2)"), std::string::npos) << guest.out;
}

TEST(EndToEnd, StoredSettingsNameTheServerAndTheCommandLineWins) {
    testsupport::ServerProcess server;
    ASSERT_TRUE(server.ok());
    testsupport::TempDir dir;
    WriteFile(dir.path() / "data/network.json", "{\"server\": \"" + server.address() + "\"}");
    WriteFile(dir.path() / "s.txt", "net connect\nnet wait JoinedLobby 10\nnet status\n");
    auto r = Game("--data-dir " + (dir.path() / "data").string() + " --script " + (dir.path() / "s.txt").string());
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("client JoinedLobby, server " + server.address()), std::string::npos) << r.out;
    // The closing bracket matters: the status names the source of the address, here the settings
    // file, later --server.
    EXPECT_NE(r.out.find("network.json)"), std::string::npos) << r.out;
    // --server over the stored one: nothing listens there, so the connection fails and says so.
    WriteFile(dir.path() / "f.txt", "net connect\nnet wait Disconnected 15\nnet status\n");
    // The stored address still points at a running server, so ignoring --server would connect and
    // the wait for Disconnected would not be met.
    r = Game("--data-dir " + (dir.path() / "data").string() + " --server 127.0.0.1:" + std::to_string(FreeUdpPort()) +
             " --script " + (dir.path() / "f.txt").string());
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("(from --server)"), std::string::npos) << r.out;
    // A damaged settings file stops the start with the reason.
    WriteFile(dir.path() / "data/network.json", "{\"server\": 5}");
    // The same script passed in the first run, so only the changed settings file can account for
    // the different exit code.
    r = Game("--data-dir " + (dir.path() / "data").string() + " --script " + (dir.path() / "s.txt").string());
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("\"server\" must be a text"), std::string::npos) << r.out;
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_NE(server.output().find("connect #1"), std::string::npos);
}

TEST(EndToEnd, HeadlessFramesKeepRealTimeWhileConnected) {
    testsupport::ServerProcess server;
    ASSERT_TRUE(server.ok());
    testsupport::TempDir dir;
    // Offline, 3 s of game time take what the machine needs; connected, at least 3 s of wall time.
    WriteFile(dir.path() / "s.txt", "seconds 3\nnet connect\nnet wait JoinedLobby 10\nseconds 3\nnet status\n");
    auto start = std::chrono::steady_clock::now();
    // No settings are written in this test, so the address comes from --server alone.
    auto r = Game("--data-dir " + (dir.path() / "data").string() + " --server " + server.address() + " --script " +
                  (dir.path() / "s.txt").string());
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.code, 0) << r.out;
    // The connected 3 seconds alone must nearly fill this bound; the missing 0.1 s is tolerance,
    // so 2.95 s would still pass.
    EXPECT_GE(wall, 2.9) << "connected frames ran ahead of real time";
    // Checked only once the game has ended, so it reports a slow run but does not cut a hanging
    // one short.
    EXPECT_LT(wall, 30);
}
