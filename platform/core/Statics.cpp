/*
 * Forwards log lines and random draws to the current engine.
 */
#include "platform/core/Statics.h"

namespace platform {

void Debug::Log(const std::string& s) {
    auto& e = Engine::Current();
    e.Log(LogLevel::Info, s);
}
void Debug::LogWarning(const std::string& s) {
    auto& e = Engine::Current();
    e.Log(LogLevel::Warning, s);
}
void Debug::LogError(const std::string& s) {
    auto& e = Engine::Current();
    e.Log(LogLevel::Error, s);
}

int Random::Range(int min, int max) {
    if (max <= min) return min;
    // This distribution includes both ends, hence max - 1: Range(0, 3) gives 0, 1 or 2.
    std::uniform_int_distribution<int> d(min, max - 1);
    return d(Engine::Current().rng());
}

float Random::Range(float min, float max) {
    if (max <= min) return min;
    // Drawn as double; narrowing to float can round up to max itself.
    std::uniform_real_distribution<double> d(min, max);
    return (float)d(Engine::Current().rng());
}

}  // namespace platform
