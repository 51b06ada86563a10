#pragma once
// Small helpers the multiplayer panels share.
#include "platform/core/GameObject.h"
#include <string>

namespace rooms {

template <class H>
inline void Show(H& h, bool on) {
    if (h) h->SetActive(on);
}

// The code that unlocks the multiplayer panel, from the packed "multiplayer" settings.
std::string AccessCode();

}  // namespace rooms
