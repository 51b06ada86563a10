/*
 * Checks that pictures survive being saved as PNG and loaded again, that failed loads and saves
 * report it without side effects, and that the built-in textures tile. Generated patterns serve as
 * input and every file goes into a temporary directory, so no picture files are needed beforehand.
 * The broken inputs are cut or altered from a file that SavePng has just written.
 */
#include "platform/render/Texture.h"
#include "tests/support/TempDir.h"
#include <fstream>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Each channel follows its own formula, so swapped channels or mixed-up rows and columns show in a
// comparison. Larger sizes wrap at 256 (x = 15 gives 600, stored as 88), which does no harm
// because the result is the same on each call.
Texture Pattern(int w, int h) {
    Texture t;
    t.Resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = t.at(x, y);
            p[0] = (uint8_t)(x * 40);
            p[1] = (uint8_t)(y * 90);
            p[2] = (uint8_t)(x * y * 7 + 3);
            p[3] = (uint8_t)(255 - x * 20);  // alpha survives the trip
        }
    return t;
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before anyone loads it. Binary mode prevents newline translation, and an earlier file of that
// name is replaced.
void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

}  // namespace

TEST(Png, RoundTripKeepsEveryPixelAndTheTopRowFirst) {
    testsupport::TempDir dir;
    std::string path = (dir.path() / "a.png").string();
    Texture t = Pattern(5, 3);
    std::string err;
    ASSERT_TRUE(SavePng(path, t, &err)) << err;
    // No temporary file may stay beside the finished picture.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    Texture back;
    ASSERT_TRUE(LoadPng(path, back, &err)) << err;
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.pixels, t.pixels);
}

TEST(Png, BadFilesAreRejectedAndLeaveTheTextureAlone) {
    testsupport::TempDir dir;
    std::string good = (dir.path() / "good.png").string();
    ASSERT_TRUE(SavePng(good, Pattern(16, 16)));
    std::string bytes;
    {
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"text", "this is not an image"},
        {"signature only", bytes.substr(0, 8)},
        {"truncated", bytes.substr(0, bytes.size() / 2)},
        {"damaged data", [&] {
             std::string b = bytes;
             // The header chunk ends at byte 33 and the end chunk fills the last 12 bytes. Both
             // stay intact, so the loader gets past the header and has to notice the damage in
             // between.
             for (size_t i = 40; i < b.size() - 12; ++i) b[i] = (char)(b[i] ^ 0x5A);
             return b;
         }()},
    };
    for (auto& c : cases) {
        std::string path = (dir.path() / "bad.png").string();
        WriteBytes(path, c.content);
        // Starts with known content, so that a load which fails halfway and has already resized or
        // overwritten the texture is caught.
        Texture t = Pattern(2, 2);
        auto before = t.pixels;
        std::string err;
        EXPECT_FALSE(LoadPng(path, t, &err)) << c.name;
        EXPECT_FALSE(err.empty()) << c.name;
        EXPECT_EQ(t.width, 2) << c.name;
        EXPECT_EQ(t.pixels, before) << c.name;
    }
    Texture t;
    EXPECT_FALSE(LoadPng((dir.path() / "missing.png").string(), t));
}

TEST(Png, SaveFailsCleanlyWhereItCannotWrite) {
    testsupport::TempDir dir;
    std::string err;
    EXPECT_FALSE(SavePng((dir.path() / "no/such/dir/a.png").string(), Pattern(2, 2), &err));
    EXPECT_FALSE(err.empty());
    Texture empty;
    // A texture that was never given a size is refused, and no file may appear for it.
    EXPECT_FALSE(SavePng((dir.path() / "e.png").string(), empty));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "e.png"));
}

TEST(Png, NamedTexturesAreGeneratedAndTile) {
    for (const char* name : {"asphalt", "grass", "water"}) {
        Texture t;
        ASSERT_TRUE(MakeNamedTexture(name, t)) << name;
        ASSERT_EQ(t.width, 256);
        // Not flat, and the left column continues the right one (it tiles).
        int minG = 255, maxG = 0;
        long seam = 0, inner = 0;
        for (int y = 0; y < t.height; ++y) {
            minG = std::min<int>(minG, t.at(0, y)[1]);
            maxG = std::max<int>(maxG, t.at(0, y)[1]);
            // Sums the green steps across the wrap from column 255 to column 0, while inner sums
            // those between two neighbouring columns in the middle. A tiling picture has similar
            // sums.
            seam += std::abs(t.at(0, y)[1] - t.at(255, y)[1]);
            inner += std::abs(t.at(128, y)[1] - t.at(127, y)[1]);
        }
        EXPECT_GT(maxG - minG, 10) << name;
        // The seam may be three times as rough as the middle, plus 1024, an average of four levels
        // per row over 256 rows. That slack keeps a very smooth middle from making the limit too
        // tight.
        EXPECT_LT(seam, inner * 3 + 256 * 4) << name;
    }
    Texture t;
    EXPECT_FALSE(MakeNamedTexture("nothing", t));
}
