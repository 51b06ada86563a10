/*
 * Passes static calls on to the quality state of the current engine. Each setter copies the
 * settings in force, changes its own fields and hands the whole set to Apply, so the other values
 * carry over. Nothing is stored here, and an engine has to be current for these calls.
 */
#include "platform/core/Engine.h"
#include "platform/render/Components.h"
#include <algorithm>

namespace platform {

namespace {
// Looked up afresh on each call, so no reference to a former engine's state is kept.
QualityState& State() { return Engine::Current().quality(); }
}  // namespace

const QualitySettings& Quality::Current() { return State().settings(); }

void Quality::Apply(const QualitySettings& s) { State().Apply(s); }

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

unsigned long Quality::version() { return State().version(); }
int Quality::screenWidth() { return State().screenWidth(); }
int Quality::screenHeight() { return State().screenHeight(); }
void Quality::ReportScreenSize(int w, int h) { State().ReportScreenSize(w, h); }

}  // namespace platform
