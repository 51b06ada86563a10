/*
 * Double-buffers key presses and touches, so that queries see one steady state between two
 * BeginFrame calls, while held keys and axes take effect at once.
 */
#include "platform/input/Input.h"
#include <algorithm>

namespace platform {

void Input::QueueKeyDown(KeyCode k) { queued_.insert(k); }

void Input::SetKeyHeld(KeyCode k, bool held) {
    if (held) held_.insert(k);
    else held_.erase(k);
}

void Input::SetAxis(const std::string& name, float value) { axes_[name] = std::clamp(value, -1.f, 1.f); }

float Input::GetAxis(const std::string& name) const {
    auto it = axes_.find(name);
    return it == axes_.end() ? 0.f : it->second;
}

// Keys queued after this call wait for the next one. Touches are copied before the pending list is
// pruned, so an ended touch is still seen for one frame.
void Input::BeginFrame() {
    down_.swap(queued_);
    queued_.clear();
    touches_ = pendingTouches_;
    // A touch that ended is reported once; moving fingers become stationary until they move.
    pendingTouches_.erase(std::remove_if(pendingTouches_.begin(), pendingTouches_.end(),
                                         [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; }),
                          pendingTouches_.end());
    for (auto& t : pendingTouches_)
        if (t.phase == TouchPhase::Began || t.phase == TouchPhase::Moved) t.phase = TouchPhase::Stationary;
}

}  // namespace platform
