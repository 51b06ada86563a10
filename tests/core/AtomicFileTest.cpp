// The atomic file write: the file is replaced whole, and temporary files left by writers that
// were killed are cleared away by the next write, while a live writer's are left alone.
#include "platform/core/AtomicFile.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <csignal>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(AtomicFile, ReplacesTheFileAndClearsTemporariesOfDeadWriters) {
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "jumlahDiamond.sav";
    // A process id no process has: a writer killed long ago.
    pid_t dead = 4000000;
    while (kill(dead, 0) == 0 || errno != ESRCH) --dead;
    for (auto pid : {std::to_string(dead), std::string("1")}) std::ofstream(dir.path() / ("jumlahDiamond.sav." + pid + ".tmp")) << "half";
    std::ofstream(dir.path() / "other.sav.123.tmp") << "not ours";

    std::string why;
    ASSERT_TRUE(platform::WriteFileAtomic(file.string(), "whole", 5, &why)) << why;
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "whole");
    EXPECT_FALSE(fs::exists(dir.path() / ("jumlahDiamond.sav." + std::to_string(dead) + ".tmp")));
    EXPECT_TRUE(fs::exists(dir.path() / "jumlahDiamond.sav.1.tmp"));  // pid 1 is alive
    EXPECT_TRUE(fs::exists(dir.path() / "other.sav.123.tmp"));        // another file's

    // A folder that does not exist: false with the reason, nothing written.
    EXPECT_FALSE(platform::WriteFileAtomic((dir.path() / "no/such/x").string(), "x", 1, &why));
    EXPECT_NE(why.find("no/such"), std::string::npos) << why;
}
