/*
 * Reads the battery charge as a fraction, letting the engine's debug level win over SDL's and
 * turning an unknown reading into -1.
 */
#include "platform/render/Device.h"
#include "platform/core/Engine.h"
#include <SDL.h>

namespace platform {

float Device::BatteryLevel() {
    if (auto* e = Engine::CurrentOrNull(); e && e->debug().batteryOverridden) return e->debug().batteryLevel;
    int percent = -1;
    SDL_PowerState state = SDL_GetPowerInfo(nullptr, &percent);
    if (state == SDL_POWERSTATE_UNKNOWN || state == SDL_POWERSTATE_NO_BATTERY || percent < 0) return -1;
    return percent / 100.0f;
}

}  // namespace platform
