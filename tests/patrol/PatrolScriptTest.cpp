// A whole patrol played by the real executable from a console script, checked afterwards
// through the save file it left in its data folder.
#include "shell/SaveLoadBinary.h"
#include "tests/support/RunPatroli.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>

TEST(PatrolScript, CityRoute2FromMenuToFinishPaysFiveSavedStars) {
    testsupport::TempDir dir;
    auto data = dir.path() / "data";
    std::string script = std::string(PATROLI_TEST_DATA) + "/scripts/patroli_kota2_jalur2.txt";
    auto r = testsupport::RunPatroli("--headless --seed 5 --data-dir " + data.string() + " --script \"" + script + "\"");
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
