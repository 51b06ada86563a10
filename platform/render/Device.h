#pragma once
// What the game reads of the device it runs on.
namespace platform {

struct Device {
    // The battery level, 0 to 1, from SDL's power info; negative when the platform cannot
    // tell (no battery, or an unknown state). The running engine's debug settings may stand
    // in a level of their own.
    static float BatteryLevel();
};

}  // namespace platform
