/*
 * Drives the audio mixer by hand and checks both the samples it writes and what the sources report
 * back. A test starts sources on a fresh engine, then Mix ticks the engine to hand over what plays
 * and pulls one buffer. What the mixer finds out, such as a clip's end or a new position, reaches
 * the sources in a later Tick, so tests tick again before reading it. The last test instead opens
 * a device and lets it pull the audio on its own.
 */
#include "platform/audio/AudioDevice.h"
#include "tests/support/TempDir.h"
#include <SDL.h>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace platform;

namespace {

// At 1000 Hz one sample lasts a millisecond, so n is also the length in ms. The constant value
// makes the expected output independent of the position in the clip.
std::shared_ptr<AudioClip> Clip(int n, float value) {
    auto c = std::make_shared<AudioClip>();
    c->name = "c";
    c->sampleRate = 1000;
    c->samples.assign(n, value);
    return c;
}

struct AudioTest : ::testing::Test {
    // Declared before the engine so that it is destroyed after it: the engine's data directory
    // outlives the engine.
    testsupport::TempDir dir;
    std::unique_ptr<Engine> engine;
    AudioDevice* device = nullptr;
    void SetUp() override {
        EngineConfig cfg;
        cfg.dataDir = dir.str();
        engine = std::make_unique<Engine>(cfg);
        engine->log().echo = false;
        device = engine->SetService(std::make_unique<AudioDevice>(*engine));
        // Needs the engine to exist first, because the listener volume belongs to the current
        // engine.
        AudioListener::SetVolume(1);
    }
    void TearDown() override { AudioListener::SetVolume(1); }
    AudioSource* Source(std::shared_ptr<AudioClip> clip, bool loop, float volume = 1) {
        auto* s = engine->CreateObject("S")->AddComponent<AudioSource>();
        s->clip = clip;
        s->loop = loop;
        s->volume = volume;
        return s;
    }
    // One audio buffer mixed at the clip's own rate, between two frames.
    std::vector<float> Mix(int frames) {
        engine->Tick(1.0 / 60);  // hands the mixer what plays
        // Interleaved stereo: frame i has its two channels at out[2 * i] and out[2 * i + 1].
        std::vector<float> out(frames * 2);
        device->mixer().Mix(out.data(), frames, 2, 1000);
        return out;
    }
};

}  // namespace

TEST_F(AudioTest, ClipPlaysToItsEndThenReportsFinished) {
    auto* s = Source(Clip(100, 0.5f), false);
    s->Play();
    auto out = Mix(150);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);  // both channels
    // Frame 99 is the clip's last one; frame 120 lies past the end and must be silent.
    EXPECT_FLOAT_EQ(out[2 * 99], 0.5f);
    EXPECT_FLOAT_EQ(out[2 * 120], 0);
    EXPECT_TRUE(s->isPlaying());  // the report arrives with the next frame
    engine->Tick(1.0 / 60);
    EXPECT_FALSE(s->isPlaying());
    // Playing again starts from the top.
    s->Play();
    out = Mix(10);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
}

TEST_F(AudioTest, LoopWrapsAndPositionAdvances) {
    auto* s = Source(Clip(100, 0.25f), true);
    s->Play();
    auto out = Mix(250);
    EXPECT_FLOAT_EQ(out[2 * 249], 0.25f);
    engine->Tick(1.0 / 60);
    EXPECT_TRUE(s->isPlaying());
    // 250 frames through a 100-sample loop end at 250 - 2 * 100 = 50; the 30 frames mixed below
    // move that to 80.
    EXPECT_NEAR(s->playPosition, 50, 1);
    Mix(30);
    engine->Tick(1.0 / 60);
    EXPECT_NEAR(s->playPosition, 80, 1);
}

TEST_F(AudioTest, VolumesMixAndStopSilences) {
    auto* a = Source(Clip(1000, 0.5f), true, 0.5f);
    auto* b = Source(Clip(1000, 0.2f), true, 1);
    a->Play();
    b->Play();
    AudioListener::SetVolume(0.5f);
    auto out = Mix(10);
    // Source volumes apply before the sum and the listener's after it: (0.25 + 0.2) * 0.5 = 0.225.
    EXPECT_NEAR(out[0], (0.5f * 0.5f + 0.2f) * 0.5f, 1e-5);
    b->mute = true;
    out = Mix(10);
    EXPECT_NEAR(out[0], 0.5f * 0.5f * 0.5f, 1e-5);
    a->Stop();
    out = Mix(10);
    EXPECT_EQ(out[0], 0);
    // Sources on inactive objects fall silent too.
    b->mute = false;
    b->gameObject().SetActive(false);
    out = Mix(10);
    EXPECT_EQ(out[0], 0);
}

TEST_F(AudioTest, MixIsClampedAndResampled) {
    auto* a = Source(Clip(1000, 0.9f), true);
    auto* b = Source(Clip(1000, 0.9f), true);
    a->Play();
    b->Play();
    engine->Tick(1.0 / 60);
    std::vector<float> out(20);
    device->mixer().Mix(out.data(), 20, 1, 2000);  // the device runs at twice the clip's rate
    // The sum 0.9 + 0.9 = 1.8 is cut to full scale.
    EXPECT_FLOAT_EQ(out[0], 1.f);
    engine->Tick(1.0 / 60);
    // 20 frames at 2000 Hz last 10 ms, which is 10 samples of the 1000 Hz clip: positions count
    // clip samples, not device frames.
    EXPECT_NEAR(a->playPosition, 10, 0.01);
}

TEST_F(AudioTest, RealDeviceMixesOnItsOwnThread) {
    // Must come before Open, as SDL picks its driver when audio starts. The dummy driver needs no
    // sound hardware.
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!device->Open()) GTEST_SKIP() << "no audio driver";
    auto* s = Source(Clip(100, 0.5f), false);  // 0.1 s
    s->Play();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The finish is only seen through Tick, so the loop keeps ticking while the device plays. The
    // five-second limit turns a clip that never ends into a failure instead of a hang.
    while (s->isPlaying() && std::chrono::steady_clock::now() < until) {
        engine->Tick(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(s->isPlaying());
    device->Close();
}
