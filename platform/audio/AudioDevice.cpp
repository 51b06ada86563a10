/*
 * Mixes playing sources into the SDL output and carries their progress back. Sync runs on the main
 * thread: it first collects positions and finished clips from the mixer, then submits a fresh list
 * of voices, while SDL's audio thread calls Mix through Callback. The mixer's mutex guards the
 * voice states both threads use, and a numeric key, not a pointer, ties a voice to its source.
 */
#include "platform/audio/AudioDevice.h"
#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

void AudioMixer::Submit(std::vector<Voice> voices) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<State> next;
    next.reserve(voices.size());
    for (auto& v : voices) {
        State s;
        auto it = std::find_if(states_.begin(), states_.end(), [&](const State& o) { return o.voice.key == v.key; });
        // A voice continues only if its clip is also unchanged; a swapped clip begins at
        // startPosition, since the old position belongs to other samples.
        if (it != states_.end() && !v.restart && it->voice.clip == v.clip) {
            s.position = it->position;
            // Mix may finish a voice between Collect and Submit. Carrying the flag over lets the
            // next Collect report it instead of playing it again.
            s.finished = it->finished;
        } else {
            s.position = v.startPosition;
        }
        s.voice = std::move(v);
        next.push_back(std::move(s));
    }
    states_ = std::move(next);
}

std::vector<AudioMixer::Report> AudioMixer::Collect() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Report> out;
    out.reserve(states_.size());
    for (auto& s : states_) out.push_back({s.voice.key, s.position, s.finished});
    // Finished voices are reported once and dropped.
    states_.erase(std::remove_if(states_.begin(), states_.end(), [](const State& s) { return s.finished; }), states_.end());
    return out;
}

void AudioMixer::Mix(float* out, int frames, int channels, int rate) {
    std::fill(out, out + (size_t)frames * channels, 0.f);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& s : states_) {
        const AudioClip* clip = s.voice.clip.get();
        if (s.finished || !clip || clip->samples.empty() || rate <= 0) continue;
        const auto& smp = clip->samples;
        double size = (double)smp.size();
        // Clip samples advanced per output frame: a 22050 Hz clip on a 44100 Hz device moves 0.5
        // at a time, and the interpolation below fills the half steps.
        double step = (double)clip->sampleRate / rate;
        float gain = s.voice.gain;
        double pos = s.position;
        for (int i = 0; i < frames; ++i) {
            if (pos >= size) {
                if (!s.voice.loop) {
                    s.finished = true;
                    break;
                }
                // Keeps the fraction when wrapping, so the loop does not drift: position 100.5 in
                // a 100-sample clip becomes 0.5.
                pos = std::fmod(pos, size);
            }
            size_t a = (size_t)pos;
            // The neighbour of the last sample is the first one when looping, which smooths the
            // join; otherwise the last sample is used twice.
            size_t b = a + 1 < smp.size() ? a + 1 : (s.voice.loop ? 0 : a);
            float t = (float)(pos - a);
            float v = (smp[a] + (smp[b] - smp[a]) * t) * gain;
            for (int c = 0; c < channels; ++c) out[(size_t)i * channels + c] += v;
            pos += step;
        }
        // Catches a clip that ends exactly with this buffer, which the test inside the loop would
        // notice only on the next call.
        if (!s.finished && !s.voice.loop && pos >= size) s.finished = true;
        s.position = pos;
    }
    // Clamping waits until the voices are summed: 0.7 + 0.6 gives 1.3 and is cut to 1.
    for (int i = 0; i < frames * channels; ++i) out[i] = std::clamp(out[i], -1.f, 1.f);
}

AudioDevice::~AudioDevice() { Close(); }

void AudioDevice::Callback(void* user, uint8_t* stream, int len) {
    auto* self = static_cast<AudioDevice*>(user);
    // SDL gives the length in bytes: 8192 bytes of stereo float are 1024 frames.
    int frames = len / (int)(sizeof(float) * self->channels_);
    self->mixer_.Mix(reinterpret_cast<float*>(stream), frames, self->channels_, self->rate_);
}

bool AudioDevice::Open() {
    BeginOpen();
    return FinishOpen();
}

void AudioDevice::BeginOpen() {
    if (device_ || opening_.joinable()) return;
    openError_.clear();
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            openError_ = std::string("audio: no sound system (") + SDL_GetError() + "); running silent";
            return;
        }
        ownsSubsystem_ = true;
    }
    // The thread writes device_, rate_, channels_ and openError_; FinishOpen and Close join it
    // before using them.
    opening_ = std::thread([this] {
        SDL_AudioSpec want{}, have{};
        want.freq = 44100;
        // Callback casts the stream to float. The open call allows no format changes, so SDL
        // converts if the hardware differs.
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &AudioDevice::Callback;
        want.userdata = this;
        // Paused until FinishOpen, so the callback never runs before the rates are known.
        uint32_t dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!dev) openError_ = std::string("audio: no output device (") + SDL_GetError() + "); running silent";
        device_ = dev;
        rate_ = have.freq;
        channels_ = have.channels;
    });
}

bool AudioDevice::FinishOpen() {
    if (opening_.joinable()) opening_.join();
    if (!device_) {
        if (!openError_.empty()) engine_.Log(LogLevel::Warning, openError_);
        openError_.clear();
        if (ownsSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        ownsSubsystem_ = false;
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioDevice::Close() {
    // Joining comes first because destroying a running std::thread ends the program. The device is
    // closed before the subsystem and before mixer_ is destroyed, so the callback no longer uses
    // it.
    if (opening_.joinable()) opening_.join();
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (ownsSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    ownsSubsystem_ = false;
}

void AudioDevice::Sync() {
    // What the mixer did since last frame.
    std::map<uint64_t, AudioSource*> byKey;
    // Sources destroyed since the last frame are left out here, so their reports are ignored
    // below.
    for (auto& [ptr, t] : tracked_)
        if (auto* s = t.source.get()) byKey[t.key] = s;
    for (auto& r : mixer_.Collect()) {
        auto it = byKey.find(r.key);
        if (it == byKey.end()) continue;
        AudioSource* s = it->second;
        auto& t = tracked_[s];
        if (!s->isPlaying() || s->playCount != t.playCount) continue;  // restarted or stopped meanwhile
        s->playPosition = r.position;
        if (r.finished && !s->loop) s->FinishedPlaying();
    }
    for (auto it = tracked_.begin(); it != tracked_.end();)
        if (!it->second.source) it = tracked_.erase(it);
        else ++it;

    // What plays from now on.
    std::vector<AudioMixer::Voice> voices;
    float listener = engine_.audio().listenerVolume;
    for (auto* s : engine_.FindObjectsOfType<AudioSource>()) {
        if (!s->isPlaying() || !s->clip) continue;
        auto it = tracked_.find(s);
        // A new source can sit at the address of a destroyed one. The handle comparison detects
        // this and issues a new key, so it does not inherit the old position.
        if (it == tracked_.end() || it->second.source.get() != s) {
            it = tracked_.insert_or_assign(s, Tracked{Handle<AudioSource>(s), nextKey_++, -1}).first;
        }
        AudioMixer::Voice v;
        v.key = it->second.key;
        v.clip = s->clip;
        v.loop = s->loop;
        // A muted source is submitted at zero gain, not left out, so its position keeps advancing.
        // Volume 0.5 with listener 0.8 gives 0.4.
        v.gain = s->mute ? 0.f : std::clamp(s->volume, 0.f, 1.f) * listener;
        // Must be compared before playCount is updated below, or a restart would go unnoticed.
        v.restart = it->second.playCount != s->playCount;
        v.startPosition = s->playPosition;
        it->second.playCount = s->playCount;
        voices.push_back(std::move(v));
    }
    mixer_.Submit(std::move(voices));
}

}  // namespace platform
