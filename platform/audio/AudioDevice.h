#pragma once
// The sound device of windowed runs: an SDL2 audio callback mixes every playing AudioSource.
// The main thread hands the mixer a copy of what to play once per frame and takes back the
// play positions and the clips that ran out; AudioSource stays the record of what plays.
#include "platform/audio/Audio.h"
#include "platform/core/Engine.h"
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class AudioMixer {
public:
    struct Voice {
        uint64_t key = 0;
        std::shared_ptr<AudioClip> clip;
        bool loop = false;
        float gain = 1;
        bool restart = false;     // start again from `startPosition`
        double startPosition = 0;  // in clip samples
    };
    struct Report {
        uint64_t key;
        double position;
        bool finished;
    };

    // Main thread: the voices to play from now on. A known key keeps its position unless
    // `restart`; keys not listed stop.
    void Submit(std::vector<Voice> voices);
    // Main thread: positions and run-out clips since the last call.
    std::vector<Report> Collect();

    // Audio thread: adds every voice into `out` (interleaved, `channels` per frame).
    void Mix(float* out, int frames, int channels, int rate);

private:
    struct State {
        Voice voice;
        double position = 0;
        bool finished = false;
    };
    std::mutex mutex_;
    std::vector<State> states_;
};

class AudioDevice : public Service {
public:
    explicit AudioDevice(Engine& engine) : engine_(engine) {}
    ~AudioDevice() override;

    // Opens the default output; false (logged, the game runs silent) when there is none.
    bool Open();
    // Open in two halves: the sound system can take a tenth of a second to find its device,
    // which the window and the first frame need not wait for. FinishOpen waits for it and
    // says what Open would.
    void BeginOpen();
    bool FinishOpen();
    void Close();
    bool isOpen() const { return device_ != 0; }
    int sampleRate() const { return rate_; }

    // Once per frame: reports back from the mixer, then what plays now.
    void OnEndOfFrame() override { Sync(); }
    void Sync();

    AudioMixer& mixer() { return mixer_; }

private:
    static void Callback(void* user, uint8_t* stream, int len);
    struct Tracked {
        Handle<AudioSource> source;
        uint64_t key;
        long playCount;
    };
    Engine& engine_;
    AudioMixer mixer_;
    uint32_t device_ = 0;
    int rate_ = 44100, channels_ = 2;
    bool ownsSubsystem_ = false;
    std::thread opening_;
    std::string openError_;  // SDL's error, read on the thread that failed
    std::map<const AudioSource*, Tracked> tracked_;
    uint64_t nextKey_ = 1;
};

}  // namespace platform
