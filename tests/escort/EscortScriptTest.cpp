// The escort played by the real executable from a console script, checked afterwards through
// the save file it left in its data folder.
#include "shell/SaveLoadBinary.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

TEST(EscortScript, VillageEscortFromMenuToFinishPaysFiveSavedStars) {
    testsupport::TempDir dir;
    auto data = dir.path() / "data";
    std::string script = std::string(PATROLI_TEST_DATA) + "/escort/escort_kota1.txt";
    // The seed is fixed so that runs can be compared, and the error stream is folded into the pipe
    // so that a failure message shows both.
    std::string cmd = std::string(PATROLI_BIN) + " --headless --seed 5 --data-dir " + data.string() + " --script \"" +
                      script + "\" 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    std::array<char, 4096> buf;
    // Reading to the end before pclose keeps the child from blocking on a full pipe.
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int status = pclose(p);
    // The exit code means something only if the process ended by itself; after a signal there is
    // none to read.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);

    std::ifstream f(data / SaveLoadBinary::kFileName, std::ios::binary);
    ASSERT_TRUE(f) << "no save file in " << data;
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
    KelasYangDisave k;
    std::string why;
    ASSERT_TRUE(SaveLoadBinary::Decode(bytes.data(), bytes.size(), k, why)) << why;
    EXPECT_EQ(k.bintang, 5);
}
