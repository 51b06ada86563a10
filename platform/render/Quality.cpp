#include "platform/core/Engine.h"
#include "platform/render/Components.h"
#include <algorithm>

namespace platform {

namespace {
QualitySettings g_quality;
unsigned long g_version = 0;
int g_screenW = 0, g_screenH = 0;

void Changed() {
    ++g_version;
    if (auto* e = Engine::CurrentOrNull()) e->fullScreen = g_quality.fullScreen;
}
}  // namespace

const QualitySettings& Quality::Current() {
    if (auto* e = Engine::CurrentOrNull()) g_quality.fullScreen = e->fullScreen;
    return g_quality;
}

void Quality::Apply(const QualitySettings& s) {
    g_quality = s;
    g_quality.masterTextureLimit = std::clamp(s.masterTextureLimit, 0, 3);
    g_quality.antiAliasing = std::clamp(s.antiAliasing, 0, 16);
    g_quality.vSyncCount = std::clamp(s.vSyncCount, 0, 4);
    g_quality.width = std::max(s.width, 1);
    g_quality.height = std::max(s.height, 1);
    Changed();
}

void Quality::SetResolution(int w, int h, bool full) {
    QualitySettings s = Current();
    s.width = w;
    s.height = h;
    s.fullScreen = full;
    Apply(s);
}

void Quality::SetTargetFrameRate(int fps) {
    QualitySettings s = Current();
    s.targetFrameRate = fps;
    Apply(s);
}

void Quality::SetAntiAliasing(int samples) {
    QualitySettings s = Current();
    s.antiAliasing = samples;
    Apply(s);
}

void Quality::SetMasterTextureLimit(int limit) {
    QualitySettings s = Current();
    s.masterTextureLimit = limit;
    Apply(s);
}

void Quality::SetAnisotropicFiltering(bool on) {
    QualitySettings s = Current();
    s.anisotropicFiltering = on;
    Apply(s);
}

void Quality::SetVSyncCount(int count) {
    QualitySettings s = Current();
    s.vSyncCount = count;
    Apply(s);
}

unsigned long Quality::version() { return g_version; }

int Quality::screenWidth() { return g_screenW > 0 ? g_screenW : g_quality.width; }
int Quality::screenHeight() { return g_screenH > 0 ? g_screenH : g_quality.height; }

void Quality::ReportScreenSize(int w, int h) {
    g_screenW = w;
    g_screenH = h;
}

}  // namespace platform
