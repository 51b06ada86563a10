// The status bar of the menu and the world scenes: the ping display and the battery display.
#include "platform/net/Network.h"
#include "platform/ui/UI.h"
#include "rooms/PhoneStatus.h"
#include "rooms/StatusInfrormation.h"
#include "tests/support/game/GameFixture.h"

using namespace platform;

namespace {

// Drives the status bar by feeding it known values and reading back the texts, colours and icons
// it shows. The ping goes in through the local player's "Ping" property and the battery through
// the engine's debug override. The order is to load a scene, run a frame so it starts, set the
// value, then let enough game time pass for the display to pick it up.
struct StatusBar : testsupport::GameFixture {
    // Rounds down and adds one frame, so at least s seconds pass: with a dt of 0.25, 5 seconds is
    // 21 frames.
    void Seconds(double s) { Frames((int)(s / dt) + 1); }
    // Gives null when the object or its Text is missing. The tests use the result directly, so the
    // path must exist in the loaded scene.
    Text* TextAt(const std::string& path) {
        auto* go = Find(path);
        return go ? go->GetComponent<Text>() : nullptr;
    }
    Color Parse(const char* html) {
        Color c;
        ParseHtmlColor(html, c);
        return c;
    }
};

const char* kSignal = "Canvas/StatusBar/PanelSignal";

}  // namespace

TEST_F(StatusBar, PingColourAndSignalByThreshold) {
    // The pairs 100/101 and 299/300 sit on either side of each threshold: 100 is still green, 300
    // already red.
    struct Case {
        int ping;
        const char* colour;
        const char* shown;
    } cases[] = {{0, "#47FF00FF", "SignalGreen"},   {100, "#47FF00FF", "SignalGreen"}, {101, "#E5FF00FF", "SignalYellow"},
                 {299, "#E5FF00FF", "SignalYellow"}, {300, "#FF0000FF", "SignalRed"},   {2500, "#FF0000FF", "SignalRed"}};
    // Without a chat service the menu's friend mode leaves the offline mode alone.
    Net::Settings().appIdChat.clear();
    ASSERT_TRUE(Net::SetOfflineMode(true));
    for (auto& c : cases) {
        SCOPED_TRACE(c.ping);
        // Loading again for each case makes the scene publish its own ping afresh, which is why 0
        // is expected even after the previous case left, say, 2500.
        LoadScene("MenuAwal");
        Frames(1);
        ASSERT_TRUE(Find(kSignal)->activeSelf());
        // The published value (offline: 0) is read back from the local player's "Ping".
        EXPECT_EQ(GetInt(Net::LocalPlayer()->customProperties(), "Ping"), 0);
        // Set only after the scene has published its 0, which would otherwise overwrite it.
        Net::LocalPlayer()->SetCustomProperties({{"Ping", (int32_t)c.ping}});
        Seconds(5);
        auto* t = TextAt(std::string(kSignal) + "/TextPing");
        EXPECT_EQ(t->text, std::to_string(c.ping) + "ms");
        EXPECT_EQ(t->color, Parse(c.colour));
        for (const char* icon : {"SignalGreen", "SignalYellow", "SignalRed"})
            EXPECT_EQ(Find(std::string(kSignal) + "/" + icon)->activeSelf(), std::string(icon) == c.shown) << icon;
    }
}

TEST_F(StatusBar, NotConnectedHidesTheSignalAndTheRoutinesEnd) {
    LoadScene("MenuAwal");
    Frames(1);
    EXPECT_FALSE(Find(kSignal)->activeSelf());
    // More than twice the wait used elsewhere, so a routine still running would have had time to
    // publish a ping.
    Seconds(11);
    EXPECT_EQ(TextAt(std::string(kSignal) + "/TextPing")->text, "-ms");
    EXPECT_FALSE(HasKey(Net::LocalPlayer()->customProperties(), "Ping"));
}

TEST_F(StatusBar, BatteryPercentColourAndFill) {
    // 1.2 and -1 check clamping to 100% and 0%. 0.57f is stored slightly below 0.57, so cutting
    // off the exact product would show 56%.
    struct Case {
        float level;
        const char* text;
        const char* colour;
        float fill;
    } cases[] = {{1.2f, "100%", "#47FF00FF", 1},  {0.71f, "71%", "#47FF00FF", 0.71f}, {0.7f, "70%", "#E5FF00FF", 0.7f},
                 {0.57f, "57%", "#E5FF00FF", 0.57f}, {0.3f, "30%", "#FF0000FF", 0.3f},  {-1, "0%", "#FF0000FF", 0}};
    LoadScene("MenuAwal");
    Frames(1);
    for (auto& c : cases) {
        SCOPED_TRACE(c.level);
        engine->debug().batteryOverridden = true;
        engine->debug().batteryLevel = c.level;
        Seconds(5);
        EXPECT_EQ(TextAt("Canvas/StatusBar/PanelBattery/TextBattery")->text, c.text);
        auto* bar = Find("Canvas/StatusBar/PanelBattery/BatteryBar")->GetComponent<Image>();
        EXPECT_EQ(bar->color, Parse(c.colour));
        EXPECT_FLOAT_EQ(bar->fillAmount, c.fill);
    }
    // The device itself: this machine's answer, whatever it is, lands in range.
    engine->debug().batteryOverridden = false;
    // Without this wait the field could still hold the last case's level.
    Seconds(5);
    auto* phone = Find("Canvas/StatusBar")->GetComponent<PhoneStatus>();
    EXPECT_GE(phone->batteryLevel, 0);
    EXPECT_LE(phone->batteryLevel, 1);
}

TEST_F(StatusBar, WorldScenesCarryItToo) {
    // Offline mode comes first so that the room can be created without a server.
    ASSERT_TRUE(Net::SetOfflineMode(true));
    RoomOptions o;
    o.maxPlayers = 1;
    ASSERT_TRUE(Net::CreateRoom("Tester", o));
    LoadScene("Kota 1");
    Frames(1);
    ASSERT_NE(Find("Canvas/StatusBar"), nullptr);
    EXPECT_TRUE(Find(kSignal)->activeSelf());
    EXPECT_EQ(TextAt(std::string(kSignal) + "/TextPing")->text, "0ms");
}
