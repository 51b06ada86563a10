// Quality, listener volume, full screen and debug switches belong to one engine: a second
// engine in the same process starts from the defaults and changes none of the first's.
#include "platform/audio/Audio.h"
#include "platform/core/Statics.h"
#include "platform/render/Components.h"
#include "tests/support/TestEngine.h"
#include <gtest/gtest.h>

using namespace platform;

TEST(EngineSettings, TwoEnginesDoNotShareSettings) {
    testsupport::TempDir dirA, dirB;
    auto a = testsupport::MakeTestEngine(dirA);
    // Set through the game's entry points while `a` is the running engine.
    Quality::SetAntiAliasing(4);
    Quality::SetResolution(640, 360, true);
    AudioListener::SetVolume(0.25f);
    a->debug().showPaths = true;
    a->debug().logSensors = true;
    const unsigned long versionA = Quality::version();

    auto b = testsupport::MakeTestEngine(dirB);
    ASSERT_EQ(&Engine::Current(), b.get());
    const QualitySettings defaults;
    EXPECT_EQ(Quality::Current(), defaults);
    EXPECT_FALSE(Screen::fullScreen());
    EXPECT_EQ(AudioListener::volume(), 1.f);
    EXPECT_FALSE(b->debug().showPaths);
    EXPECT_FALSE(b->debug().logSensors);  // the default stays off
    Quality::SetAntiAliasing(2);
    AudioListener::SetVolume(2);  // out of range: clamped
    Screen::SetFullScreen(true);
    EXPECT_EQ(AudioListener::volume(), 1.f);

    // Running a frame of `a` makes it the current engine again: its own values are back.
    a->Tick(0.02);
    ASSERT_EQ(&Engine::Current(), a.get());
    EXPECT_EQ(Quality::Current().antiAliasing, 4);
    EXPECT_EQ(Quality::screenWidth(), 640);
    EXPECT_TRUE(Screen::fullScreen());
    EXPECT_EQ(Quality::version(), versionA);
    EXPECT_EQ(AudioListener::volume(), 0.25f);
    EXPECT_TRUE(a->debug().showPaths);
    EXPECT_TRUE(a->debug().logSensors);
    EXPECT_EQ(b->quality().settings().antiAliasing, 2);
    EXPECT_TRUE(b->quality().settings().fullScreen);
}
