// The real game in a window under a private X server: the menu and a frame of each map are
// written as PNG screenshots and checked for real pictures.
#include "platform/render/Texture.h"
#include "tests/support/RunPatroli.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

using namespace platform;

namespace {

struct Shot : ::testing::Test {
    testsupport::TempDir dir;
    void SetUp() override {
        std::string why;
        if (!rendertest::EnsureXServer(&why)) GTEST_SKIP() << why;
    }
    // Plays `script` in a window and loads the screenshot taken after it.
    bool Take(const std::string& script, Texture& out, const std::string& size = "640x360") {
        std::string s = (dir.path() / "s.txt").string(), png = (dir.path() / "shot.png").string();
        std::ofstream(s) << script;
        std::string cmd = std::string(PATROLI_BIN) + " --size " + size + " --seed 2 --data-dir " + (dir.path() / "data").string() +
                          " --script " + s + " --screenshot " + png + " > " + (dir.path() / "log.txt").string() + " 2>&1";
        if (std::system(cmd.c_str()) != 0) return false;
        return LoadPng(png, out);
    }
    // Plays `script` in a window without a screenshot; false when it fails. `log` gets its output.
    bool Play(const std::string& script, std::string& log, const std::string& size = "640x360", const std::string& dt = "") {
        std::string s = (dir.path() / "s.txt").string(), out = (dir.path() / "log.txt").string();
        std::ofstream(s) << script;
        std::string cmd = std::string(PATROLI_BIN) + " --size " + size + " --seed 2 --data-dir " + (dir.path() / "data").string() +
                          (dt.empty() ? "" : " --dt " + dt) + " --script " + s + " > " + out + " 2>&1";
        int rc = std::system(cmd.c_str());
        std::ifstream in(out);
        log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return rc == 0;
    }
    // Share of pixels within `tol` of the colour.
    static double Share(const Texture& t, int r, int g, int b, int tol) {
        size_t n = 0, total = (size_t)t.width * t.height;
        for (size_t i = 0; i < total; ++i) {
            const uint8_t* p = &t.pixels[i * 4];
            if (std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol) ++n;
        }
        return (double)n / total;
    }
    // Distinct colours (coarsely binned): a blank or single-colour frame has a handful.
    static size_t Colours(const Texture& t) {
        std::vector<bool> seen(4096);
        size_t n = 0;
        for (size_t i = 0; i < (size_t)t.width * t.height; ++i) {
            const uint8_t* p = &t.pixels[i * 4];
            int k = (p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4);
            if (!seen[k]) seen[k] = true, ++n;
        }
        return n;
    }
};

const char* kDrive = R"(
frames 101
seconds 2
)";

}  // namespace

TEST_F(Shot, MenuIsDrawnWithItsButtons) {
    Texture t;
    ASSERT_TRUE(Take("frames 5\n", t));
    EXPECT_EQ(t.width, 640);
    EXPECT_GT(Colours(t), 40u);
    EXPECT_GT(Share(t, 33, 174, 83, 25), 0.01);  // the green start button
    EXPECT_GT(Share(t, 255, 255, 255, 30), 0.001);  // its white label and the title
}

TEST_F(Shot, EachMapShowsSkyRoadGrassAndTheCar) {
    struct Case {
        const char* name;
        const char* start;
    } cases[] = {
        {"Kota 1", "press PilihMode.OnClick_Start\npress PilihMode.OnClick_PilihMap\npress PilihMode.OnCLick_PilihModeFree\n"},
        {"Kota 2", "press PilihMode.OnClick_Start\npress PilihMode.OnClick_PilihMap\npress PilihMode.OnCLick_PilihModeFreeKota\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Texture t;
        ASSERT_TRUE(Take(std::string(c.start) + kDrive + "expect scene " + c.name + "\n", t));
        EXPECT_GT(Colours(t), 60u);
        // Sky blue above, grey asphalt, and the white police car in the middle of the view.
        EXPECT_GT(Share(t, 135, 190, 240, 40), 0.01) << "sky";
        EXPECT_GT(Share(t, 70, 72, 78, 25), 0.03) << "road";
        // The police car's light body, well above the asphalt's brightness, in the middle.
        size_t carBody = 0;
        for (int y = t.height / 2; y < t.height * 3 / 4; ++y)
            for (int x = t.width * 2 / 5; x < t.width * 3 / 5; ++x) {
                const uint8_t* p = &t.pixels[((size_t)y * t.width + x) * 4];
                int sum = p[0] + p[1] + p[2];
                if (sum > 290 && std::abs(p[0] - p[2]) < 40) ++carBody;
            }
        EXPECT_GT(carBody, 400u) << "car";
    }
}

TEST_F(Shot, ReservoirShowsItsWater) {
    Texture t;
    ASSERT_TRUE(Take("press PilihMode.OnClick_Start\npress PilihMode.OnClick_PilihMap\npress PilihMode.OnCLick_PilihModeFree\n"
                     "frames 101\nload Waduk\nframes 1\nexpect scene Waduk\nseconds 1\n",
                     t));
    EXPECT_GT(Colours(t), 60u);
    EXPECT_GT(Share(t, 135, 190, 240, 40), 0.03) << "sky";
}

// The settings panel in both languages, the garage on the shop's car with a picked photo, and
// a banner over a game.
TEST_F(Shot, SettingsGarageAndBanner) {
    const std::string open = "frames 70\npress SettingGameManager.OnCLick_OpenPanelSetting\nframes 2\n";
    Texture english, indonesian;
    ASSERT_TRUE(Take(open + "expect text Canvas/PanelSetting/TitleSetting Settings\n", english, "960x540"));
    ASSERT_TRUE(Take(open + "press SettingGameManager.OnClick_GantiIndonesia\n" + open +
                         "expect text Canvas/PanelSetting/TitleSetting Pengaturan\n",
                     indonesian, "960x540"));
    ASSERT_EQ(english.pixels.size(), indonesian.pixels.size());
    // The same panel, other words: the pictures differ, but only in places.
    size_t differ = 0, total = english.pixels.size() / 4;
    for (size_t i = 0; i < total; ++i)
        differ += std::abs(english.pixels[i * 4] - indonesian.pixels[i * 4]) > 40;
    EXPECT_GT(differ, total / 400);
    EXPECT_LT(differ, total / 4);
    EXPECT_GT(Share(english, 33, 174, 83, 30), 0.005);  // the green "on" toggles

    // A magenta photo, the shop's car and its gold price.
    Texture photo;
    photo.Resize(120, 80);
    for (size_t i = 0; i < photo.pixels.size(); i += 4) photo.pixels[i] = 255, photo.pixels[i + 1] = 0, photo.pixels[i + 2] = 255,
                                                         photo.pixels[i + 3] = 255;
    std::string photoPath = (dir.path() / "foto.png").string();
    ASSERT_TRUE(SavePng(photoPath, photo));
    Texture garage;
    ASSERT_TRUE(Take("frames 130\npress CarSelect.GantiMobil -1\npress SkinLiveryManager.PickImageFoto 512\npick " + photoPath +
                         "\nframes 80\nexpect active Canvas/PanelMenuAwal/PanelToko/ImgHargaMobilNo4\n",
                     garage, "960x540"));
    EXPECT_GT(Share(garage, 255, 0, 255, 30), 0.003) << "photo";
    EXPECT_GT(Share(garage, 255, 214, 25, 40), 0.0005) << "price";

    Texture banner;
    ASSERT_TRUE(Take("press PilihMode.OnClick_Start\npress PilihMode.OnClick_PilihMap\npress PilihMode.OnCLick_PilihModeFree\n"
                     "frames 101\nexpect scene Kota 1\nseconds 1\npress SettingGameManager.OnCLick_OpenPanelSetting\n"
                     "press AdManager.ShowBannerRelativeAd\npress SettingGameManager.OnClick_ClosePanelSetting\nseconds 1\n",
                     banner, "960x540"));
    // The banner's white card across the top centre.
    size_t white = 0, area = 0;
    for (int y = 2; y < 40; ++y)
        for (int x = banner.width / 2 - 150; x < banner.width / 2 + 150; ++x, ++area) {
            const uint8_t* p = banner.at(x, y);
            white += p[0] > 230 && p[1] > 230 && p[2] > 230;
        }
    EXPECT_GT(white, area / 2) << "banner";
}

TEST_F(Shot, WindowedScriptThatIsAFolderFailsTheRun) {
    auto r = testsupport::RunPatroli("--size 640x360 --data-dir " + (dir.path() / "data").string() + " --script " + dir.str());
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("is a folder"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("running headless"), std::string::npos) << r.out;  // it was the window that refused
}

// Driving through the junctions at about 10 m/s, at the size where a sliver of a house once
// held a frame for over 20 seconds in the software rasteriser: no frame may take a second.
TEST_F(Shot, DrivingThroughTheJunctionsNeverHoldsAFrame) {
    struct Case {
        const char* name;
        const char* start;
        std::string legs;
    } cases[] = {
        {"Kota 1", "press PilihMode.OnCLick_PilihModeFree\n",
         // The chase camera's eye a hair above the roofs' plane, as it was when the frame froze;
         // then Simpang Desa Timur and Simpang Waduk in gear 2.
         "place #PlayerMain 6696.6 11 3227 0\nframes 3\nframetime below 1\n"
         "place #PlayerMain 6694.2 11 3200 0\nkey W\naxis Vertical 1\nseconds 4\nframetime below 1\naxis Vertical 0\n"
         "place #PlayerMain 6694.2 11 3070 0\nkey W\naxis Vertical 1\nseconds 4\nframetime below 1\n"},
        {"Kota 2", "press PilihMode.OnCLick_PilihModeFreeKota\n",
         "place #PlayerMain 6693.1 11 3170 0\nkey W\naxis Vertical 1\nseconds 4\nframetime below 1\naxis Vertical 0\n"
         "place #PlayerMain 6693.1 11 3250 0\nkey W\naxis Vertical 1\nseconds 4\nframetime below 1\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The scene's first seconds (building, baking, the first traffic, the rasteriser's first
        // shaders) are not part of the drive.
        std::string script = std::string("press PilihMode.OnClick_Start\npress PilihMode.OnClick_PilihMap\n") + c.start +
                             "frames 101\nexpect scene " + c.name + "\nseconds 3\nframetime reset\n" + c.legs + "frametime\n";
        std::string log;
        // A machine busy with other tests can stall one frame now and then; the sliver stalled
        // every drive past it for many seconds, so a second drive must pass.
        bool ok = Play(script, log, "1280x720", "0.0333") || Play(script, log, "1280x720", "0.0333");
        EXPECT_TRUE(ok) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
        auto at = log.rfind("longest frame");
        if (at != std::string::npos) std::cout << "[ " << c.name << " ] " << log.substr(at, log.find('\n', at) - at) << "\n";
    }
}

// The driving screen a new player sees, the pause panel and a patrol's finish panel.
TEST_F(Shot, DrivingScreenPauseAndFinishPanels) {
    const std::string patrol = "press PilihMode.OnClick_Start\npress PilihMode.OnClick_PilihModePatroli\n"
                               "press PilihMode.OnClick_PilihModePatroliDesa\npress PilihMode.OnClick_Jalur 0\nframes 101\n"
                               "expect scene Kota 1\nseconds 1\n";
    // Share of pixels near a colour inside a part of the picture (fractions of its size).
    auto shareIn = [](const Texture& t, float x0, float y0, float x1, float y1, int r, int g, int b, int tol) {
        size_t n = 0, total = 0;
        for (int y = (int)(y0 * t.height); y < (int)(y1 * t.height); ++y)
            for (int x = (int)(x0 * t.width); x < (int)(x1 * t.width); ++x, ++total) {
                const uint8_t* p = t.at(x, y);
                n += std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
            }
        return total ? (double)n / total : 0.0;
    };

    // One row of gear keys on the right, the neutral lamp lit green behind N; no lamp row at the
    // top; the objective line and the speedometer.
    Texture drive;
    ASSERT_TRUE(Take(patrol + "expect text Canvas/Tujuan/PanelTujuan/TextTujuan \"Gate 1/5\"\n"
                              "expect text Canvas/Dashboard/TextSpeed \"0 km/h\"\nexpect field @CheckGear CheckGear.index 0\n",
                     drive));
    EXPECT_GT(shareIn(drive, 0.72f, 0.36f, 1, 0.5f, 71, 255, 0, 40), 0.05) << "the N key lit green in the gear row";
    EXPECT_LT(shareIn(drive, 0.25f, 0, 0.7f, 0.2f, 71, 255, 0, 40), 0.001) << "no second row of gear lamps at the top";
    EXPECT_GT(shareIn(drive, 0.3f, 0.02f, 0.7f, 0.1f, 255, 230, 102, 60), 0.002) << "the objective line's gold text";

    // Escape: the pause panel, opaque in the middle, with its green continue button.
    Texture pause;
    ASSERT_TRUE(Take(patrol + "key Escape\nframes 1\nexpect active Canvas/PanelJeda\n", pause));
    EXPECT_GT(shareIn(pause, 0.35f, 0.3f, 0.65f, 0.7f, 15, 23, 41, 12), 0.3) << "the panel";
    EXPECT_GT(shareIn(pause, 0.4f, 0.4f, 0.6f, 0.6f, 31, 158, 77, 30), 0.1) << "Lanjutkan";

    // Every checkpoint driven into: the finish panel over the driving screen, its way on, and no
    // guide line to the passed checkpoint.
    std::string route = patrol;
    for (int i = 0; i < 5; ++i) route += "place #PlayerMain at Patroli/Jalur0/Titik" + std::to_string(i) + "\nframes 3\n";
    Texture finish;
    ASSERT_TRUE(Take(route + "frames 3\nexpect active Canvas/PanelPatroliSelesai/ButtonLanjut\n"
                             "expect inactive Canvas/Tujuan/PanelTujuan\nexpect field #PlayerMain LineRenderer.enabled false\n",
                     finish));
    EXPECT_GT(shareIn(finish, 0.4f, 0.62f, 0.6f, 0.7f, 31, 158, 77, 30), 0.2) << "Lanjut";
    EXPECT_GT(shareIn(finish, 0.3f, 0.25f, 0.7f, 0.4f, 15, 23, 41, 12), 0.3) << "the opaque panel";
}
