#pragma once
#include "platform/input/KeyCode.h"
#include "platform/math/Math.h"
#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vec2 position{0, 0};  // pixels, origin bottom-left
    TouchPhase phase = TouchPhase::Began;
};

// Per-frame input: keys that went down this frame, keys held, named axes and touches.
// Sources (keyboard, on-screen controls, the console) queue events; BeginFrame makes them
// this frame's state.
class Input {
public:
    // Event side.
    void QueueKeyDown(KeyCode k);  // counts as down for exactly one frame
    void SetKeyHeld(KeyCode k, bool held);
    void SetAxis(const std::string& name, float value);  // held until changed
    void SetTouches(std::vector<Touch> touches) { pendingTouches_ = std::move(touches); }
    void BeginFrame();

    // Query side.
    bool GetKeyDown(KeyCode k) const { return down_.count(k) > 0; }
    bool GetKey(KeyCode k) const { return held_.count(k) > 0 || down_.count(k) > 0; }
    float GetAxis(const std::string& name) const;
    bool HasAxis(const std::string& name) const { return axes_.count(name) > 0; }
    const std::map<std::string, float>& axes() const { return axes_; }
    const std::vector<Touch>& touches() const { return touches_; }
    int touchCount() const { return (int)touches_.size(); }

private:
    std::set<KeyCode> queued_, down_, held_;
    std::map<std::string, float> axes_;
    std::vector<Touch> touches_, pendingTouches_;
};

}  // namespace platform
