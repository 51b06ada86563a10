/*
 * Checks the wallet end to end: the exact bytes of the save file, the balances loaded from it, the
 * hidden panel's buttons, and what happens when reading or writing fails. Expected files come from
 * SaveFile, which builds its bytes without calling SaveLoadBinary, so a mistake shared by the
 * encoder and decoder still shows. A fixture test puts a save and a start balance in place first,
 * then loads a scene and runs one frame, after which the file's values are live. The last two
 * tests call Encode and Decode directly, with no engine.
 */
#include "platform/core/Statics.h"
#include "platform/ui/UI.h"
#include "scenes/UiBuilder.h"
#include "scenes/WalletObjects.h"
#include "shell/FpsCounter.h"
#include "shell/MainManager.h"
#include "shell/SaveLoadBinary.h"
#include "shell/VariabelManager.h"
#include "tests/support/game/GameFixture.h"
#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>

using namespace platform;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// The save file as its table lays it out, built field by field at the table's offsets.
class Layout {
public:
    // The size of b is the next write position. Each writer compares it with the offset its caller
    // states, so a field of the wrong length is reported at the field that follows it.
    Bytes b;
    void U8(size_t off, uint8_t v) {
        EXPECT_EQ(b.size(), off);
        b.push_back(v);
    }
    void I32(size_t off, int32_t v) {
        EXPECT_EQ(b.size(), off);
        // Lowest byte first, whatever the host's byte order: 130 becomes 82 00 00 00 in hex. The
        // cast to uint32_t keeps sign bits out of the shift, and -1 gives four FF bytes.
        for (int i = 0; i < 4; ++i) b.push_back((uint8_t)((uint32_t)v >> (8 * i)));
    }
    void Str(size_t off, const std::string& s) {
        EXPECT_EQ(b.size(), off);
        // Below 128 the length fits in one byte with its high bit clear. A longer string would
        // need a second length byte, which would move the offsets after it.
        ASSERT_LT(s.size(), 128u);
        b.push_back((uint8_t)s.size());
        b.insert(b.end(), s.begin(), s.end());
    }
};

// The strings are fixed, so the offsets are too: the library name at 22 takes 1 + 70 bytes and the
// next field starts at 93. The balances are four bytes each at 155, 159 and 163, so the file is
// 168 bytes long whatever they hold.
Bytes SaveFile(int bintang, int uang, int terbeli) {
    Layout l;
    l.U8(0, 0);
    l.I32(1, 1);
    l.I32(5, -1);
    l.I32(9, 1);
    l.I32(13, 0);
    l.U8(17, 12);
    l.I32(18, 2);
    l.Str(22, "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null");
    l.U8(93, 5);
    l.I32(94, 1);
    l.Str(98, "KelasYangDisave");
    l.I32(114, 3);
    l.Str(118, "bintang");
    l.Str(126, "Uang");
    l.Str(131, "TerbeliCarNo4");
    // One byte per member, in the order of the names above: first the three kind bytes, then the
    // three primitive type bytes. The bad-file cases at 146 and 150 change the second kind and the
    // third type.
    for (size_t i = 0; i < 3; ++i) l.U8(145 + i, 0);
    for (size_t i = 0; i < 3; ++i) l.U8(148 + i, 8);
    l.I32(151, 2);
    l.I32(155, bintang);
    l.I32(159, uang);
    l.I32(163, terbeli);
    l.U8(167, 11);
    EXPECT_EQ(l.b.size(), 168u);
    return l.b;
}

// Read when the menu scene is built, so a test has to set it before OpenMenu. The file's value
// replaces it on a good load; after a refused load it stays visible.
int g_startBintang = 0;  // the scene's start value of the live balance

class WalletTest : public testsupport::GameFixture {
protected:
    void SetUp() override {
        // A global outlives its test, so without this the 42 of a bad-file case would carry over
        // to the next test in the same process.
        g_startBintang = 0;
        Restart();
    }
    // A fresh app on the same data folder, with the wallet scenes registered.
    void Restart() {
        // Neither the save file nor g_startBintang is reset here. A balance that differs from the
        // start value after a restart therefore came from the file.
        StartEngine();
        engine->RegisterScene("WalletMenu", 90, [](Engine& e) {
            auto* canvas = scenes::MakeCanvas(e);
            auto w = scenes::AddMenuWallet(e, canvas);
            w.variabel->bintang = g_startBintang;
        });
        engine->RegisterScene("WalletWorld", 91, [](Engine& e) { scenes::AddWorldWallet(e); });
        engine->RegisterScene("Empty", 92, [](Engine&) {});
    }
    fs::path SavePath() const { return dir.path() / "jumlahDiamond.sav"; }
    Bytes ReadSave() const {
        std::ifstream f(SavePath(), std::ios::binary);
        // A file that can't be opened gives an empty vector rather than an error, so tests that
        // care about existence ask the file system.
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
    void WriteSave(const Bytes& b) const { WriteFile(SavePath(), b); }
    static void WriteFile(const fs::path& p, const Bytes& b) {
        // Truncation drops the tail of a longer earlier file. The stream closes when the function
        // returns, so the bytes are written out before a scene reads them.
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
    }
    // Loads the menu and lets MainManager start.
    void OpenMenu() {
        LoadScene("WalletMenu");
        Frames(1);
    }
    // Dereferences the current instance, so a scene with a wallet must be loaded; the world scene
    // test asserts this first.
    VariabelManager& vm() { return *VariabelManager::instan; }
    std::string StarText() { return Find("Canvas/PanelBintang/TextBintang")->GetComponent<Text>()->text; }
    GameObject* Panel() { return Find("Canvas/CanvasUji"); }
    void Taps(int n) {
        for (int i = 0; i < n; ++i) Run("press MainManager.TombolMunculKanUji");
    }
    // An error line that starts with `head` (the reason follows it).
    bool ErrorLogged(const std::string& head) const {
        // rfind with position 0 matches at the start of the text and nowhere else, which leaves
        // the reason after the head free to vary.
        for (auto& e : engine->log().entries())
            if (e.level == LogLevel::Error && e.text.rfind(head, 0) == 0) return true;
        return false;
    }
    bool LoadFailed() const { return ErrorLogged("SaveLoadBinary: gagal membaca jumlahDiamond.sav: "); }
    bool SaveFailed() const { return ErrorLogged("SaveLoadBinary: gagal menyimpan jumlahDiamond.sav: "); }
    // Files beside the save whose names start with its own: temporary files of a save.
    std::vector<std::string> SaveSiblings() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir.path())) {
            std::string n = e.path().filename().string();
            // The trailing dot keeps the save file itself out of the list.
            if (n.rfind("jumlahDiamond.sav.", 0) == 0) out.push_back(n);
        }
        return out;
    }
};

TEST_F(WalletTest, FirstStartCreatesZeroFileAndShowsZero) {
    ASSERT_FALSE(fs::exists(SavePath()));
    OpenMenu();
    // A missing file is not a load failure: one frame is enough to create a full 168-byte file of
    // zero balances, and no read error is logged.
    EXPECT_EQ(ReadSave(), SaveFile(0, 0, 0));
    EXPECT_EQ(vm().bintang, 0);
    EXPECT_EQ(vm().TerbeliCarNo4, 0);
    Run("seconds 2");
    EXPECT_EQ(StarText(), "0");
    EXPECT_FALSE(LoadFailed());
}

TEST_F(WalletTest, EarlierFileLoadsAndSavesBackWithMoneyKept) {
    WriteSave(SaveFile(130, 7, 1));
    OpenMenu();
    EXPECT_EQ(vm().bintang, 130);
    EXPECT_EQ(vm().TerbeliCarNo4, 1);
    EXPECT_EQ(MainManager::instance->kelasYangDisave, (KelasYangDisave{130, 7, 1}));
    // The text catches up two seconds after the scene starts.
    Frames(110);
    EXPECT_NE(StarText(), "130");
    Run("seconds 0.3");
    EXPECT_EQ(StarText(), "130");

    // A finished patrol pays the way the missions do; the file follows at once.
    vm().bintang += 5;
    // Changing bintang alone updates neither the text nor the file: TextBintang refreshes the
    // display and SaveData writes the balance. Uang stays 7 because it is carried in the loaded
    // record.
    vm().TextBintang();
    EXPECT_TRUE(MainManager::instance->SaveData());
    EXPECT_EQ(StarText(), "135");
    EXPECT_EQ(ReadSave(), SaveFile(135, 7, 1));

    // The next start reads it again.
    Restart();
    OpenMenu();
    EXPECT_EQ(vm().bintang, 135);
    EXPECT_EQ(MainManager::instance->kelasYangDisave.Uang, 7);
}

TEST_F(WalletTest, HiddenButtonOpensPanelOnEleventhTap) {
    OpenMenu();
    EXPECT_FALSE(Panel()->activeSelf());
    EXPECT_FALSE(Find("Canvas/UiFps")->activeSelf());
    Taps(10);
    EXPECT_FALSE(Panel()->activeSelf());
    EXPECT_EQ(Try("press MainManager.TambahBintang"), app::Console::Status::Failed);  // hidden buttons
    Taps(1);
    EXPECT_TRUE(Panel()->activeSelf());
    EXPECT_EQ(MainManager::instance->testTapCount, 0);

    // Closing restarts the count, including taps made while the panel was open.
    Taps(4);
    Run("press MainManager.CloseCanvasUji");
    EXPECT_FALSE(Panel()->activeSelf());
    Taps(10);
    EXPECT_FALSE(Panel()->activeSelf());
    Taps(1);
    EXPECT_TRUE(Panel()->activeSelf());
}

// One button press: the file before it and the balances expected after it. The name becomes part
// of the test's name, so it must be unique and made of letters, digits or underscores.
struct PanelCase {
    const char* name;
    KelasYangDisave before;
    const char* button;
    KelasYangDisave after;
};

class WalletPanelTest : public WalletTest, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(WalletPanelTest, ButtonChangesBalanceTextAndFile) {
    const auto& c = GetParam();
    WriteSave(SaveFile(c.before.bintang, c.before.Uang, c.before.TerbeliCarNo4));
    OpenMenu();
    // Eleven taps open the panel; its buttons can't be pressed while it is hidden.
    Taps(11);
    Run(std::string("press MainManager.") + c.button);
    EXPECT_EQ(vm().bintang, c.after.bintang);
    EXPECT_EQ(vm().TerbeliCarNo4, c.after.TerbeliCarNo4);
    EXPECT_EQ(StarText(), std::to_string(c.after.bintang));  // shown at once, not after the delay
    EXPECT_EQ(ReadSave(), SaveFile(c.after.bintang, c.after.Uang, c.after.TerbeliCarNo4));
}

// The buttons move the balance by 25 and stop at the int limits: 10 - 25 gives -15, while INT_MAX
// - 10 + 25 stays at INT_MAX instead of wrapping. Reset clears bintang and TerbeliCarNo4 but keeps
// Uang at 7.
INSTANTIATE_TEST_SUITE_P(Cases, WalletPanelTest,
                         ::testing::Values(PanelCase{"Plus25", {10, 3, 0}, "TambahBintang", {35, 3, 0}},
                                           PanelCase{"MinusBelowZero", {10, 0, 0}, "KurangBintang", {-15, 0, 0}},
                                           PanelCase{"ResetKeepsMoney", {250, 7, 1}, "ResetAllSave", {0, 7, 0}},
                                           PanelCase{"PlusSaturates", {INT_MAX - 10, 0, 1}, "TambahBintang", {INT_MAX, 0, 1}},
                                           PanelCase{"MinusSaturates", {INT_MIN + 10, 0, 0}, "KurangBintang", {INT_MIN, 0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WalletTest, ShowFpsTogglesFrameRateDisplay) {
    OpenMenu();
    Taps(11);
    auto* fps = Find("Canvas/UiFps");
    Run("press MainManager.ShowFPS");
    EXPECT_TRUE(fps->activeSelf());
    Run("seconds 1");
    EXPECT_EQ(fps->GetComponent<FpsCounter>()->text->text, "FPS: 60");
    Run("press MainManager.ShowFPS");
    EXPECT_FALSE(fps->activeSelf());
}

// Overwrites bytes in place and keeps the length at 168. at() throws if a patch would run past the
// end.
Bytes Patched(size_t off, std::initializer_list<uint8_t> with) {
    Bytes b = SaveFile(130, 7, 1);
    size_t i = off;
    for (auto v : with) b.at(i++) = v;
    return b;
}

Bytes Cut(size_t n) {
    Bytes b = SaveFile(130, 7, 1);
    b.resize(n);
    return b;
}

struct BadFile {
    const char* name;
    Bytes bytes;
};

class WalletBadFileTest : public WalletTest, public ::testing::WithParamInterface<BadFile> {};

// A file that is not the saved layout leaves the scene's values and the file alone until the
// next save overwrites it.
TEST_P(WalletBadFileTest, RefusedWithErrorAndOverwrittenByNextSave) {
    const Bytes& bad = GetParam().bytes;
    WriteSave(bad);
    // 42 appears in neither the good file nor a zeroed wallet, so seeing it later proves the load
    // left the scene's value alone.
    g_startBintang = 42;
    OpenMenu();
    EXPECT_TRUE(LoadFailed());
    EXPECT_EQ(vm().bintang, 42);
    EXPECT_EQ(vm().TerbeliCarNo4, 0);
    EXPECT_EQ(ReadSave(), bad);
    EXPECT_TRUE(MainManager::instance->SaveData());
    // Uang is 0 here, since a refused file passes none of its values on to the next save.
    EXPECT_EQ(ReadSave(), SaveFile(42, 0, 0));
}

Bytes LongerFile() {
    Bytes b = SaveFile(130, 7, 1);
    b.push_back(0);
    return b;
}

// 169 bytes: the library name's length 70 written in two bytes (0xC6 0x00), which a 7-bit
// length reader alone would take.
Bytes TwoByteLength() {
    Bytes b = SaveFile(130, 7, 1);
    b.at(22) = 0xC6;
    b.insert(b.begin() + 23, 0x00);
    return b;
}

// Each case spoils one aspect of the layout. Cut(60) ends inside the library name (bytes 23 to 92)
// and Cut(160) inside Uang (159 to 162). With 0xC8 at 22, the following 'A' (0x41) joins the
// length: 72 + 65 * 128 = 8392, far past the end. FF FF FF FF 0F decodes to 0xFFFFFFFF, which must
// not overflow a bounds check, and six FF bytes exceed the five that a 32-bit length can take.
INSTANTIATE_TEST_SUITE_P(
    Cases, WalletBadFileTest,
    ::testing::Values(BadFile{"Empty", {}}, BadFile{"OneByte", Cut(1)}, BadFile{"CutInLibraryName", Cut(60)},
                      BadFile{"CutInValues", Cut(160)}, BadFile{"CutBeforeMessageEnd", Cut(167)},
                      BadFile{"TrailingByte", LongerFile()},
                      BadFile{"LibraryNameLengthInTwoBytes", TwoByteLength()}, BadFile{"Text", {'1', '3', '0', '\n'}},
                      BadFile{"HeaderRecordType", Patched(0, {1})}, BadFile{"MajorVersion", Patched(9, {2})},
                      BadFile{"LibraryNameRunsPastEnd", Patched(22, {0xC8})},
                      BadFile{"LengthPrefixNeverEnds", Patched(22, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
                      BadFile{"HugeLengthPrefix", Patched(22, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
                      BadFile{"ClassName", Patched(99, {'k'})}, BadFile{"MemberCount", Patched(114, {4})},
                      BadFile{"MemberName", Patched(127, {'u'})}, BadFile{"MemberTypeKind", Patched(146, {1})},
                      BadFile{"PrimitiveInt64", Patched(150, {9})}, BadFile{"ClassLibraryId", Patched(151, {3})},
                      BadFile{"MessageEnd", Patched(167, {0})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WalletTest, FolderInPlaceOfSaveFileIsAnErrorNotACrash) {
    // A folder of that name can be neither read as a save nor replaced by one, so loading and
    // saving both have to report an error.
    fs::create_directories(SavePath());
    g_startBintang = 9;
    OpenMenu();
    EXPECT_TRUE(LoadFailed());
    EXPECT_EQ(vm().bintang, 9);
    EXPECT_FALSE(MainManager::instance->SaveData());
    EXPECT_TRUE(SaveFailed());
}

TEST_F(WalletTest, LeftoverTempFileFromInterruptedSaveIsIgnored) {
    WriteSave(SaveFile(130, 7, 1));
    const fs::path tmp = dir.path() / "jumlahDiamond.sav.tmp";
    WriteFile(tmp, Cut(80));
    OpenMenu();
    EXPECT_FALSE(LoadFailed());
    EXPECT_EQ(vm().bintang, 130);
    Taps(11);
    Run("press MainManager.TambahBintang");
    EXPECT_EQ(ReadSave(), SaveFile(155, 7, 1));
    // The old temporary file is still there and no second one remains, so a save neither needs
    // that name to be free nor leaves its own temporary file behind.
    EXPECT_EQ(SaveSiblings(), std::vector<std::string>{"jumlahDiamond.sav.tmp"});
}

TEST_F(WalletTest, FailedSaveLeavesOldFileWhole) {
    WriteSave(SaveFile(130, 7, 1));
    OpenMenu();
    Taps(11);

    // The disk fills up part way through the write.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // 100 bytes is less than the 168 of a save, so the write stops part way. Lowering just the
    // soft limit lets the process raise it again afterwards.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool saved = MainManager::instance->SaveData();
    // The limit and handler go back before the checks, so a failed expectation can't leave them in
    // force for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(SaveFailed());
    EXPECT_EQ(ReadSave(), SaveFile(130, 7, 1));
    EXPECT_TRUE(SaveSiblings().empty());

    // Once the disk has room again the next save goes through.
    Run("press MainManager.TambahBintang");
    EXPECT_EQ(ReadSave(), SaveFile(155, 7, 1));
}

TEST_F(WalletTest, WorldSceneWalletTakesMissionPay) {
    WriteSave(SaveFile(130, 7, 1));
    LoadScene("WalletWorld");
    Frames(1);
    ASSERT_TRUE(VariabelManager::instan);
    EXPECT_EQ(vm().bintang, 130);
    vm().bintang += 5;
    vm().TextBintang();  // no text in this scene: nothing to show, nothing to fail
    MainManager::instance->SaveData();
    EXPECT_EQ(ReadSave(), SaveFile(135, 7, 1));

    // The instances test false once their scene is gone.
    LoadScene("Empty");
    Frames(1);
    EXPECT_FALSE(VariabelManager::instan);
    EXPECT_FALSE(MainManager::instance);
    EXPECT_FALSE(SaveLoadBinary::instance);
}

TEST(SaveRecordFormat, RoundTripsEveryValue) {
    for (KelasYangDisave k : {KelasYangDisave{0, 0, 0}, KelasYangDisave{130, 7, 1}, KelasYangDisave{-15, -1, 1},
                              KelasYangDisave{INT_MAX, INT_MIN, 1}}) {
        // Comparing with SaveFile pins the bytes themselves; decoding alone would also accept a
        // format changed on both sides. The limits and negative values exercise all four bytes of
        // an int.
        Bytes b = SaveLoadBinary::Encode(k);
        EXPECT_EQ(b, SaveFile(k.bintang, k.Uang, k.TerbeliCarNo4));
        KelasYangDisave back;
        std::string why;
        ASSERT_TRUE(SaveLoadBinary::Decode(b.data(), b.size(), back, why)) << why;
        EXPECT_EQ(back, k);
    }
}

// Every prefix of a good file is refused without reading past it.
TEST(SaveRecordFormat, EveryPrefixIsRefused) {
    Bytes full = SaveFile(1, 2, 3);
    for (size_t n = 0; n < full.size(); ++n) {
        // Each prefix gets its own vector, so a read past n doesn't quietly land on the rest of
        // the full file. At n = 0 the data pointer may be null.
        Bytes cut(full.begin(), full.begin() + (long)n);
        // The fives differ from the file's 1, 2 and 3, so a decoder that fills in some fields
        // before failing is caught.
        KelasYangDisave k{5, 5, 5};
        std::string why;
        EXPECT_FALSE(SaveLoadBinary::Decode(cut.data(), cut.size(), k, why)) << n;
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(k, (KelasYangDisave{5, 5, 5}));
    }
}

}  // namespace
