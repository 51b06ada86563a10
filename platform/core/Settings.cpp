/*
 * Clamps quality values before storing them and bumps the version on each call, even when the
 * values are the same as before.
 */
#include "platform/core/Settings.h"

namespace platform {

void QualityState::Apply(const QualitySettings& s) {
    settings_ = s;
    settings_.masterTextureLimit = std::clamp(s.masterTextureLimit, 0, 3);
    settings_.antiAliasing = std::clamp(s.antiAliasing, 0, 16);
    settings_.vSyncCount = std::clamp(s.vSyncCount, 0, 4);
    settings_.width = std::max(s.width, 1);
    settings_.height = std::max(s.height, 1);
    ++version_;
}

}  // namespace platform
