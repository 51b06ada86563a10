#pragma once
// Small helpers the multiplayer panels share.
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include <string>

namespace rooms {

// An entry of a list made at run time: `templateName` built as a child of the list's object
// (its layout places it), the entry's component returned. Null (logged) when the template is
// missing or does not carry T.
template <class T>
T* MakeListEntry(platform::Behaviour& list, const std::string& templateName) {
    auto& engine = list.engine();
    auto* obj = engine.Instantiate(templateName, platform::Vec3(0, 0, 0), platform::Identity());
    T* entry = obj ? obj->GetComponent<T>() : nullptr;
    if (!entry) {
        engine.Log(platform::LogLevel::Warning, "list entry template " + templateName + " missing or without " + T::kClassName);
        if (obj) engine.Destroy(obj);
        return nullptr;
    }
    obj->transform().SetParent(&list.transform(), false);
    return entry;
}

// The code that unlocks the multiplayer panel, from the packed "multiplayer" settings.
std::string AccessCode();

}  // namespace rooms
