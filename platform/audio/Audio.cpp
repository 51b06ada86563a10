/*
 * Keeps the play state of audio sources and builds three clips from formulas. Play and Stop change
 * state without producing sound; playCount lets the audio device notice a restart even when the
 * source was already playing. The listener functions act on the current engine.
 */
#include "platform/audio/Audio.h"
#include "platform/core/Engine.h"
#include <cmath>

namespace platform {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

float AudioListener::volume() { return Engine::Current().audio().listenerVolume; }
void AudioListener::SetVolume(float v) { Engine::Current().audio().SetListenerVolume(v); }

void AudioSource::Awake() {
    if (playOnAwake && clip) Play();
}

void AudioSource::Play() {
    playPosition = 0;
    // A source without a clip, or one that is inactive, stays silent, yet playCount still rises.
    playing_ = clip != nullptr && isActiveAndEnabled();
    ++playCount;
}

void AudioSource::Stop() {
    playing_ = false;
    playPosition = 0;
}

bool AudioSource::isPlaying() const { return playing_; }

std::shared_ptr<AudioClip> SynthHorn() {
    auto c = std::make_shared<AudioClip>();
    c->name = "klakson";
    int n = c->sampleRate * 6 / 10;
    c->samples.resize(n);
    for (int i = 0; i < n; ++i) {
        double t = (double)i / c->sampleRate;
        // Fades in over 25 ms and out over the last 50 ms, which avoids clicks at both ends.
        double env = std::min(1.0, t * 40) * std::min(1.0, (0.6 - t) * 20);
        // Two detuned square-ish tones, like a car horn's pair of notes.
        double s = std::tanh(3 * std::sin(2 * kPi * 400 * t)) + std::tanh(3 * std::sin(2 * kPi * 500 * t));
        c->samples[i] = (float)(0.3 * env * s);
    }
    return c;
}

std::shared_ptr<AudioClip> SynthSiren() {
    auto c = std::make_shared<AudioClip>();
    c->name = "sirine";
    int n = c->sampleRate * 2;  // one wail up and down, loops seamlessly
    c->samples.resize(n);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        double t = (double)i / c->sampleRate;
        double f = 950 + 450 * std::sin(2 * kPi * 0.5 * t - kPi / 2);
        // Accumulating phase keeps the wave continuous while the pitch moves from 500 to 1400 Hz
        // and back. The mean of 950 Hz over 2 s gives 1900 whole cycles, so the loop joins.
        phase += 2 * kPi * f / c->sampleRate;
        c->samples[i] = (float)(0.35 * std::sin(phase));
    }
    return c;
}

std::shared_ptr<AudioClip> SynthSignalTick() {
    auto c = std::make_shared<AudioClip>();
    c->name = "sein";
    int n = c->sampleRate * 8 / 10;  // tick ... tock, one blink cycle
    c->samples.assign(n, 0.f);
    for (int k = 0; k < 2; ++k) {
        // The second click starts at sample 17640, 0.4 s in; each lasts 882 samples.
        int start = k * n / 2;
        for (int i = 0; i < c->sampleRate / 50 && start + i < n; ++i) {
            double t = (double)i / c->sampleRate;
            c->samples[start + i] = (float)(0.5 * std::exp(-t * 300) * std::sin(2 * kPi * (k ? 1800 : 2400) * t));
        }
    }
    return c;
}

}  // namespace platform
