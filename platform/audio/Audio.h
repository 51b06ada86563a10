#pragma once
// Audio sources and clips. Sources hold clip, loop and playing state; the audio device of the
// window runtime mixes every playing source.
#include "platform/core/Behaviour.h"
#include "platform/core/GameObject.h"
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct AudioClip {
    std::string name;
    int sampleRate = 44100;
    std::vector<float> samples;  // mono, -1..1
    double length() const { return sampleRate ? (double)samples.size() / sampleRate : 0; }
};

class AudioSource : public Behaviour {
    PATROLI_BEHAVIOUR(AudioSource)
public:
    std::shared_ptr<AudioClip> clip;
    bool loop = false;
    float volume = 1;
    bool playOnAwake = false;
    bool mute = false;

    void Play();
    void Stop();
    bool isPlaying() const;
    // Samples played so far (the mixer advances it).
    double playPosition = 0;
    long playCount = 0;  // how many times Play was called

    void Awake() override;
    void OnDisable() override { playing_ = false; }
    PATROLI_FIELDS(clip, loop, volume, playOnAwake, mute, playPosition, playCount,
                   PATROLI_READONLY(isPlaying, playing_))

    // Called by the mixer when a non-looping clip runs out.
    void FinishedPlaying() { playing_ = false; }

private:
    bool playing_ = false;
};

// The listener volume (0..1) that every source is mixed at.
struct AudioListener {
    static float volume();
    static void SetVolume(float v);
};

// Clips made at start: the horn, a siren wail and a signal tick.
std::shared_ptr<AudioClip> SynthHorn();
std::shared_ptr<AudioClip> SynthSiren();
std::shared_ptr<AudioClip> SynthSignalTick();

}  // namespace platform
