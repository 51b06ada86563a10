// The player photo and the livery through the profile buttons and the gallery picker's
// console answer, with real PNG files in the test's folder.
#include "garage/SkinLiveryManager.h"
#include "platform/core/Statics.h"
#include "platform/gallery/GalleryPicker.h"
#include "platform/net/Network.h"
#include "platform/render/Components.h"
#include "tests/support/game/GameFixture.h"
#include <cstdio>
#include <fstream>
#include <iterator>
#include <jpeglib.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Makes the picture files a test needs and plays the player's side through console commands: a
// button press, the picker's answer, then frames.
struct Livery : testsupport::GameFixture {
    // A picture whose top half is red and bottom half blue.
    std::string Picture(const std::string& name, int w, int h) {
        Texture t;
        t.Resize(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = t.at(x, y);
                // Integer division gives an odd middle row to the blue half: at height 3 only row
                // 0 is red.
                bool top = y < h / 2;
                p[0] = top ? 255 : 0;
                p[2] = top ? 0 : 255;
                p[3] = 255;
            }
        std::string path = (dir.path() / name).string();
        // Not a fatal check, because gtest's ASSERT macros can only be used in functions that
        // return void.
        EXPECT_TRUE(SavePng(path, t));
        return path;
    }
    // A green JPEG of w by h, written by libjpeg.
    std::string Jpeg(const std::string& name, int w, int h) {
        std::string path = (dir.path() / name).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        // libjpeg needs its error handler in place before the compressor is created, since
        // creating it can already report errors.
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, f);
        c.image_width = w;
        c.image_height = h;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        // The defaults depend on the input colour space, so that has to be set first.
        jpeg_set_defaults(&c);
        jpeg_start_compress(&c, TRUE);
        // One row serves for the whole picture; only the green byte of each pixel is set.
        std::vector<unsigned char> row((size_t)w * 3);
        for (int x = 0; x < w; ++x) row[x * 3 + 1] = 200;
        // jpeg_write_scanlines advances next_scanline itself, which is what ends the loop.
        while (c.next_scanline < c.image_height) {
            JSAMPROW r = row.data();
            jpeg_write_scanlines(&c, &r, 1);
        }
        // Writes out what is still buffered, so it must come before the file is closed.
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::fclose(f);
        return path;
    }
    void Open() {
        LoadScene("MenuAwal");
        Frames(2);
    }
    std::shared_ptr<Texture> Photo(int i) { return SkinLiveryManager::instance->playerphotoImg[i]->texture; }
    fs::path Stored(const char* f) { return dir.path() / "SkinImg" / f; }
    void Pick(const std::string& button, const std::string& answer) {
        // The press comes first so that the picker is already asking when the answer arrives; the
        // two frames give the result time to show.
        Run("press " + button + "\npick " + answer + "\nframes 2");
    }
};

}  // namespace

TEST_F(Livery, FirstStartStoresNoPhoto) {
    Open();
    // The fallback of -1 tells a stored 0 from a key that was never written.
    EXPECT_EQ(engine->prefs().GetInt("PlayerPhoto", -1), 0);
    EXPECT_FALSE(Photo(0));
    EXPECT_FALSE(Photo(1));
    EXPECT_FALSE(fs::exists(dir.path() / "SkinImg"));
}

TEST_F(Livery, APhotoOfAnyShapeBecomesSixtyFiveSquareInBothImages) {
    struct Case {
        int w, h;
    };
    // Wide, tall, already the right size, and smaller than the target, so both shrinking and
    // enlarging are covered.
    for (auto c : {Case{300, 100}, Case{40, 900}, Case{65, 65}, Case{3, 2}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Open();
        Pick("SkinLiveryManager.PickImageFoto", Picture("foto.png", c.w, c.h));
        ASSERT_TRUE(Photo(0));
        // Compares pointers: both images share one texture instead of holding a copy each.
        EXPECT_EQ(Photo(0), Photo(1));
        EXPECT_EQ(Photo(0)->width, 65);
        EXPECT_EQ(Photo(0)->height, 65);
        // Not mirrored: the top of the picture stays on top.
        EXPECT_GT(Photo(0)->at(32, 20)[0], 200);
        // The seam between the colours lies near row 32 of 65, so rows 20 and 45 are well clear of
        // any blending.
        EXPECT_GT(Photo(0)->at(32, 45)[2], 200);
        EXPECT_EQ(engine->prefs().GetInt("PlayerPhoto"), 1);
        Texture stored;
        ASSERT_TRUE(LoadPng(Stored("PlayerPhoto.png").string(), stored));
        EXPECT_LE(std::max(stored.width, stored.height), 512);  // the button's largest side
    }
    // The next start shows it again.
    StartEngine();
    Open();
    ASSERT_TRUE(Photo(0));
    EXPECT_EQ(Photo(0)->width, 65);
}

TEST_F(Livery, LargePicturesAreLimitedToTheAskedSide) {
    Open();
    Pick("SkinLiveryManager.PickImageFoto", Picture("lebar.png", 1600, 400));
    Texture stored;
    ASSERT_TRUE(LoadPng(Stored("PlayerPhoto.png").string(), stored));
    // The longer side sets the factor: 512 / 1600 = 0.32, and 400 * 0.32 = 128.
    EXPECT_EQ(stored.width, 512);
    EXPECT_EQ(stored.height, 128);
}

TEST_F(Livery, CancelledOrRefusedPicksChangeNothing) {
    Open();
    Pick("SkinLiveryManager.PickImageFoto", Picture("foto.png", 80, 80));
    // Holding the shared pointer keeps the old texture alive, so a new one cannot turn up at the
    // same address and pass for it.
    auto before = Photo(0);
    auto bytes = fs::file_size(Stored("PlayerPhoto.png"));
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // pick reads it.
    std::ofstream(dir.path() / "bukan.png") << "this is not a picture";
    struct Case {
        const char* what;
        std::string answer;
        bool logged;
    };
    for (auto& c : {Case{"cancel", "cancel", false}, Case{"not a PNG", (dir.path() / "bukan.png").string(), true},
                    Case{"missing", (dir.path() / "tidakada.png").string(), true}}) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, or a refusal logged by the case before would count for this one.
        engine->log().Clear();
        Pick("SkinLiveryManager.PickImageFoto", c.answer);
        EXPECT_EQ(Photo(0), before);
        EXPECT_EQ(fs::file_size(Stored("PlayerPhoto.png")), bytes);
        bool logged = false;
        // rfind with position 0 can match only at the very start, which makes it a prefix test.
        for (auto& l : engine->log().entries()) logged |= l.text.rfind("Picked picture refused: ", 0) == 0;
        EXPECT_EQ(logged, c.logged);
    }
    // An answer given before the pick answers it.
    Run("pick cancel\npress SkinLiveryManager.PickImageLivery\nframes 2");
    // The early cancel was used up by this pick: nothing was stored and the picker is no longer
    // waiting.
    EXPECT_FALSE(fs::exists(Stored("skinLivery.png")));
    EXPECT_FALSE(GalleryPicker::GetInstance().waiting());
}

TEST_F(Livery, ADeletedPhotoShowsNothingAndKeepsTheKey) {
    Open();
    Pick("SkinLiveryManager.PickImageFoto", Picture("foto.png", 80, 80));
    // Only the file goes. The stored key still says 1, so the next start looks for a photo that is
    // not there.
    fs::remove(Stored("PlayerPhoto.png"));
    StartEngine();
    Open();
    EXPECT_FALSE(Photo(0));
    EXPECT_EQ(engine->prefs().GetInt("PlayerPhoto"), 1);
}

TEST_F(Livery, TheLiveryIsStoredQuietlyAndWornByTheNextCar) {
    Open();
    Pick("SkinLiveryManager.PickImageLivery", Picture("livery.png", 256, 128));
    EXPECT_TRUE(fs::exists(Stored("skinLivery.png")));
    // A livery pick must leave the player photo and its key alone.
    EXPECT_FALSE(Photo(0));
    EXPECT_EQ(engine->prefs().GetInt("PlayerPhoto"), 0);

    // On a body whose shader this build cannot draw, the fallback shader comes with it.
    auto* body = SkinLiveryManager::instance->_char.get();
    ASSERT_NE(body, nullptr);
    body->GetComponent<MeshRenderer>()->material->shader = "Legacy/Bumped";
    SkinLiveryManager::instance->ApplyLivery(nullptr, 0);
    auto& m = *body->GetComponent<MeshRenderer>()->material;
    EXPECT_EQ(m.shader, "Fur/FurAttributesShader");
    ASSERT_TRUE(m.mainTexture);
    // The livery keeps its own width, unlike the photo, which is brought to 65.
    EXPECT_EQ(m.mainTexture->width, 256);

    EnterWorldOffline();
    Frames(2);
    auto* chassis = Find("#PlayerMain")->transform().Find("Model/Chassis");
    ASSERT_NE(chassis, nullptr);
    auto& worn = *chassis->gameObject().GetComponent<MeshRenderer>()->material;
    ASSERT_TRUE(worn.mainTexture);
    // The fallback shader belongs to bodies that cannot be drawn otherwise; the world's car keeps
    // its own.
    EXPECT_EQ(worn.shader, "Standard");
}

TEST_F(Livery, TheBackKeyQuitsFromTheGarage) {
    Open();
    Run("key Escape\nframes 1");
    EXPECT_TRUE(engine->quitRequested());
}

TEST_F(Livery, TheLoadingPictureGoesAfterThreeSeconds) {
    Open();
    auto* overlay = Find("Canvas/PanelMenuAwal/PanelProfil/FotoPemain/ImgLoadFoto");
    ASSERT_NE(overlay, nullptr);
    // With the two frames from Open this is frame 172, and the next wait ends at 187. At sixty
    // frames a second, three seconds fall between them at 180.
    Frames(170);
    EXPECT_TRUE(overlay->activeSelf());
    Frames(15);
    EXPECT_FALSE(overlay->activeSelf());
}

TEST_F(Livery, JpegPhotosAreTakenAndBadOnesRefusedOnTheirHeader) {
    Open();
    Pick("SkinLiveryManager.PickImageFoto", Jpeg("foto.jpg", 200, 150));
    ASSERT_TRUE(Photo(0));
    // JPEG is lossy, so the green of 200 is checked with room to spare instead of exactly.
    EXPECT_GT(Photo(0)->at(30, 30)[1], 150);
    EXPECT_LT(Photo(0)->at(30, 30)[0], 60);
    Texture stored;
    ASSERT_TRUE(LoadPng(Stored("PlayerPhoto.png").string(), stored));  // kept as PNG
    // Under the limit of 512 a picture keeps its size and is not enlarged.
    EXPECT_EQ(stored.width, 200);

    // A header claiming 20000 by 20000 pixels, and a file cut short.
    std::string big = Jpeg("besar.jpg", 16, 16);
    std::vector<char> bytes;
    {
        // The inner block closes the reader before the same file is opened for writing.
        std::ifstream in(big, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (size_t i = 0; i + 8 < bytes.size(); ++i)
        if ((unsigned char)bytes[i] == 0xFF && (unsigned char)bytes[i + 1] == 0xC0) {
            // FF C0 starts the frame header. After the marker come two bytes of length and one of
            // precision, then height at offset 5 and width at 7, high byte first: 20000 is 4E 20
            // in hex. The loop bound keeps offset 8 inside the file.
            bytes[i + 5] = bytes[i + 7] = (char)(20000 >> 8);
            bytes[i + 6] = bytes[i + 8] = (char)(20000 & 0xFF);
            break;
        }
    std::ofstream(big, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
    std::string cut = Jpeg("potong.jpg", 64, 64);
    // The file now ends inside the tables that libjpeg writes ahead of the picture data.
    fs::resize_file(cut, 200);
    for (const std::string& bad : {big, cut}) {
        SCOPED_TRACE(bad);
        std::string why;
        EXPECT_FALSE(GalleryPicker::LoadImageAtPath(bad, 512, &why));
        EXPECT_FALSE(why.empty());
    }
    std::string why;
    // The loop only asks for some reason; this call checks that the size claimed in the header is
    // the one given.
    GalleryPicker::LoadImageAtPath(big, 512, &why);
    EXPECT_NE(why.find("too large"), std::string::npos) << why;
}

TEST_F(Livery, ThePickerListsThePicturesOfAFolder) {
    Picture("b.png", 4, 4);
    Jpeg("a.JPG", 4, 4);
    std::ofstream(dir.path() / "c.txt") << "x";
    auto list = GalleryPicker::ListImages(dir.str());
    // The text file is left out and the upper-case extension counts. b.png was written first, so
    // the order below does not follow creation.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(fs::path(list[0]).filename(), "a.JPG");
    EXPECT_EQ(fs::path(list[1]).filename(), "b.png");
    setenv("XDG_PICTURES_DIR", "/srv/gambar", 1);
    EXPECT_EQ(GalleryPicker::PicturesDir(), "/srv/gambar");
    // The environment belongs to the whole process, so the variable would otherwise reach tests
    // that run later.
    unsetenv("XDG_PICTURES_DIR");
}
