/*
 * Reads the access code from a JSON text resource, logging a warning when it is absent or
 * malformed.
 */
#include "rooms/RoomUi.h"
#include "platform/core/Paths.h"
#include "platform/core/Statics.h"
#include <nlohmann/json.hpp>

namespace rooms {

std::string AccessCode() {
    std::string text;
    if (!platform::LoadTextResource("multiplayer", text)) {
        platform::Debug::LogWarning("multiplayer settings missing: the multiplayer panel stays locked");
        return {};
    }
    // With exceptions off, bad JSON yields a discarded value, which has to be tested before a key
    // is read.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("accessCode") || !j["accessCode"].is_string()) {
        platform::Debug::LogWarning("multiplayer settings unreadable: the multiplayer panel stays locked");
        return {};
    }
    return j["accessCode"].get<std::string>();
}

}  // namespace rooms
