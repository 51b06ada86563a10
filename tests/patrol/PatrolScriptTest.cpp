// A whole patrol played by the real executable from a console script, checked afterwards
// through the save file it left in its data folder.
#include "shell/SaveLoadBinary.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace {

struct Run {
    int code = -1;
    std::string out;
};

Run Patroli(const std::string& args) {
    Run r;
    std::string cmd = std::string(PATROLI_BIN) + " " + args + " 2>&1";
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

TEST(PatrolScript, CityRoute2FromMenuToFinishPaysFiveSavedStars) {
    testsupport::TempDir dir;
    auto data = dir.path() / "data";
    std::string script = std::string(PATROLI_TEST_DATA) + "/scripts/patroli_kota2_jalur2.txt";
    auto r = Patroli("--headless --seed 5 --data-dir " + data.string() + " --script \"" + script + "\"");
    ASSERT_EQ(r.code, 0) << r.out;

    std::ifstream f(data / SaveLoadBinary::kFileName, std::ios::binary);
    ASSERT_TRUE(f) << "no save file in " << data;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
    KelasYangDisave k;
    std::string why;
    ASSERT_TRUE(SaveLoadBinary::Decode(bytes.data(), bytes.size(), k, why)) << why;
    EXPECT_EQ(k.bintang, 5);
    EXPECT_EQ(k.TerbeliCarNo4, 0);
}
