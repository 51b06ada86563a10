/*
 * Prepares three colours once, then a coroutine reads the charge, clamps it to 0..1 and redraws
 * whichever widgets are assigned, every five seconds.
 */
#include "rooms/PhoneStatus.h"
#include "platform/render/Device.h"
#include <sstream>

using namespace platform;

void PhoneStatus::Start() {
    ParseHtmlColor("#47FF00FF", green);
    ParseHtmlColor("#E5FF00FF", yellow);
    ParseHtmlColor("#FF0000FF", red);
    StartCoroutine(Jeda());
}

Routine PhoneStatus::Jeda() {
    for (;;) {
        batteryLevel = Device::BatteryLevel();
        if (batteryLevel > 1) batteryLevel = 1;
        if (batteryLevel < 0) batteryLevel = 0;  // not available
        if (auto* t = batteryPercentage.get()) {
            std::ostringstream s;
            s.precision(7);
            s << batteryLevel * 100.0f << "%";
            t->text = s.str();
        }
        if (auto* bar = batteryBar.get()) {
            // Both limits are strict: exactly 0.7 is yellow and exactly 0.3 is red, as is a level
            // raised to 0 from below.
            bar->color = batteryLevel > 0.7f ? green : batteryLevel > 0.3f ? yellow : red;
            bar->fillAmount = batteryLevel;
        }
        co_await WaitForSeconds(5);
    }
}
