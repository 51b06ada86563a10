#pragma once
// Settings that belong to one engine, not to the process: two engines in one process (tests,
// benchmarks) never see each other's quality, volume or debug switches.
#include <algorithm>

namespace platform {

// Quality values the game sets; the window runtime applies them. Until the settings apply
// theirs, the values are the Medium preset's, the one a first start gets.
struct QualitySettings {
    int level = 1;                 // 0 low, 1 medium, 2 high
    int masterTextureLimit = 1;    // 0 full size, 1 half, 2 quarter
    bool anisotropicFiltering = false;
    int antiAliasing = 0;          // samples, 0 off
    int vSyncCount = 0;
    int targetFrameRate = 60;
    int width = 1280, height = 720;
    bool fullScreen = false;       // the one record of full screen
    bool operator==(const QualitySettings&) const = default;
};

// The quality values in force, with a counter the renderer watches for changes.
class QualityState {
public:
    const QualitySettings& settings() const { return settings_; }
    // Stores `s` with its values brought into range.
    void Apply(const QualitySettings& s);
    void SetFullScreen(bool on) {
        QualitySettings s = settings_;
        s.fullScreen = on;
        Apply(s);
    }
    // Bumped on every change.
    unsigned long version() const { return version_; }
    // The window's size in pixels (the stored resolution when there is no window).
    int screenWidth() const { return screenW_ > 0 ? screenW_ : settings_.width; }
    int screenHeight() const { return screenH_ > 0 ? screenH_ : settings_.height; }
    void ReportScreenSize(int w, int h) {
        screenW_ = w;
        screenH_ = h;
    }

private:
    QualitySettings settings_;
    unsigned long version_ = 0;
    int screenW_ = 0, screenH_ = 0;
};

struct AudioSettings {
    float listenerVolume = 1;  // 0..1, every source is mixed at it
    void SetListenerVolume(float v) { listenerVolume = std::clamp(v, 0.f, 1.f); }
};

// Switches for looking into a run.
struct DebugSettings {
    bool showPaths = false;  // path groups draw their loops (the console's "paths")
    bool showFps = false;    // every scene's frame-rate readout is shown (the console's "fps")
    // Traffic drivers write "Avoiding" and "AvoidingLeft": hundreds a minute with traffic
    // about, so off unless someone is looking at the sensors.
    bool logSensors = false;
    // The battery level reported instead of the device's (the console's "battery").
    bool batteryOverridden = false;
    float batteryLevel = 0;
};

}  // namespace platform
