/*
 * Turns key and pointer events into the per-frame state held by Input. The event methods of
 * TouchControls mostly record into maps; Flush then passes the pointers to each panel's Evaluate,
 * merges the result with the keyboard and writes what changed. A panel reacts only after Layout
 * has built its controls, and it keeps the wheel angle and pressed flags between calls. Pointers
 * use a top-left origin for the panel, while touches are flipped to bottom-left for Input.
 */
#include "platform/input/TouchControls.h"
#include <algorithm>
#include <cmath>

namespace platform {

// A circle takes its radius from the width alone, so its box should be square. Points on the edge
// count as inside.
bool TouchControlsPanel::Control::Contains(Vec2 p) const {
    if (shape == Shape::Circle) {
        Vec2 c = (min + max) * 0.5f;
        float r = (max.x - min.x) * 0.5f;
        return glm::length(p - c) <= r;
    }
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
}

// The pointer is good only until the next Layout, which rebuilds the list.
const TouchControlsPanel::Control* TouchControlsPanel::Find(const std::string& name) const {
    for (auto& c : controls_)
        if (c.name == name) return &c;
    return nullptr;
}

void TouchControlsPanel::Layout(Vec2 mn, Vec2 mx, float u) {
    // Keep the pressed state of controls that survive a relayout (same name).
    std::map<std::string, bool> was;
    for (auto& c : controls_) was[c.name] = c.pressed;
    controls_.clear();
    // Callers pass pos already in window pixels, but size in canvas units, which is scaled here.
    // The returned pointer may dangle after the next add, so it is used at once.
    auto add = [&](std::string name, std::string label, Vec2 pos, Vec2 size, KeyCode key, std::string axis, float value) {
        Control c;
        c.name = std::move(name);
        c.label = std::move(label);
        c.min = pos;
        c.max = pos + size * u;
        c.key = key;
        c.axis = std::move(axis);
        c.axisValue = value;
        c.pressed = was[c.name];
        controls_.push_back(c);
        return &controls_.back();
    };
    // y grows downwards, so controls are placed by subtracting from bottom.
    float bottom = mx.y, right = mx.x, cx = (mn.x + mx.x) * 0.5f;

    if (steeringWheel) {
        // Evaluate recognises the wheel by this name and works out its axis value from the angle,
        // so the 0 given here is not used.
        auto* w = add("Wheel", "", {mn.x + 40 * u, bottom - 330 * u}, {290, 290}, KeyCode::None, "Horizontal", 0);
        w->shape = Shape::Circle;
    } else {
        add("SteerLeft", "", {mn.x + 40 * u, bottom - 200 * u}, {150, 160}, KeyCode::None, "Horizontal", -1)->icon = Icon::ArrowLeft;
        add("SteerRight", "", {mn.x + 210 * u, bottom - 200 * u}, {150, 160}, KeyCode::None, "Horizontal", 1)->icon = Icon::ArrowRight;
    }
    add("Gas", labelGas, {right - 170 * u, bottom - 290 * u}, {130, 250}, KeyCode::None, "Vertical", 1);
    add("Brake", labelBrake, {right - 330 * u, bottom - 230 * u}, {140, 190}, KeyCode::None, "Vertical", -1);
    add("Handbrake", labelHandbrake, {right - 330 * u, bottom - 360 * u}, {140, 110}, KeyCode::None, "Jump", 1);

    struct Gear {
        const char* label;
        KeyCode key;
    };
    std::vector<Gear> gears = automatic ? std::vector<Gear>{{"R", KeyCode::U}, {"N", KeyCode::N}, {"D", KeyCode::Z}}
                                        : std::vector<Gear>{{"R", KeyCode::U}, {"N", KeyCode::N}, {"1", KeyCode::Q}, {"2", KeyCode::W},
                                                            {"3", KeyCode::E}, {"4", KeyCode::R}, {"5", KeyCode::T}};
    // One row just above the pedals, ending at the right edge: the right thumb reaches it
    // without letting go of the screen. Automatic drive's three keys are bigger.
    float keyW = automatic ? 100 : 66, step = keyW + 8;
    // The last 8 * u takes back the gap after the final key. With u = 1 and automatic, step is 108
    // and gx is right - 336, so the third key runs from right - 120 to right - 20.
    float gx = right - 20 * u - gears.size() * step * u + 8 * u;
    for (size_t i = 0; i < gears.size(); ++i)
        add(std::string("Gear") + gears[i].label, gears[i].label, {gx + i * step * u, bottom - 450 * u}, {keyW, 76}, gears[i].key, "", 0);

    float row = bottom - 110 * u;
    add("SignalLeft", "", {cx - 250 * u, row}, {110, 80}, KeyCode::L, "", 0)->icon = Icon::ArrowLeft;
    add("Siren", labelSiren, {cx - 125 * u, row}, {120, 80}, KeyCode::O, "", 0);
    add("Horn", labelHorn, {cx + 5 * u, row}, {120, 80}, KeyCode::M, "", 0);
    add("SignalRight", "", {cx + 140 * u, row}, {110, 80}, KeyCode::Y, "", 0)->icon = Icon::ArrowRight;
    // Beside the speed readout, above the gear row: the top left belongs to the game's buttons.
    add("Reset", labelReset, {right - 140 * u, bottom - 516 * u}, {120, 56}, KeyCode::Return, "", 0);
}

TouchControlsPanel::Output TouchControlsPanel::Evaluate(const std::map<int, Vec2>& pointers) {
    Output out;
    for (auto& c : controls_) {
        bool was = c.pressed;
        if (c.name == "Wheel") {
            Vec2 center = (c.min + c.max) * 0.5f;
            // The pointer that grabbed the wheel keeps it until lifted, even when it slides
            // outside the circle. Another pointer can take over only after that.
            auto it = pointers.find(wheelPointer_);
            if (it == pointers.end()) {
                wheelPointer_ = -1000;
                for (auto& [id, p] : pointers)
                    if (c.Contains(p)) {
                        wheelPointer_ = id;
                        // Degrees clockwise from straight up: a finger directly right of the
                        // centre gives 90. Storing the grab angle keeps the wheel from jumping to
                        // the finger.
                        wheelGrabAngle_ = std::atan2(p.x - center.x, center.y - p.y) * 57.29578f;
                        wheelStartAngle_ = wheelAngle_;
                        break;
                    }
            }
            it = pointers.find(wheelPointer_);
            c.pressed = it != pointers.end();
            if (c.pressed) {
                Vec2 p = it->second;
                float a = std::atan2(p.x - center.x, center.y - p.y) * 57.29578f;
                // atan2 jumps at the bottom, so the difference is wrapped: from 170 to -170 is
                // -340, which becomes 20. The target is then moved by whole turns to lie near the
                // current angle, so with a limit of 400, a wheel at 175 goes on to 185 instead of
                // -175.
                float d = a - wheelGrabAngle_;
                while (d > 180) d -= 360;
                while (d < -180) d += 360;
                // Follow the finger round, unwrapping past the bottom of the wheel.
                float target = wheelStartAngle_ + d;
                while (target - wheelAngle_ > 180) target -= 360;
                while (target - wheelAngle_ < -180) target += 360;
                wheelAngle_ = std::clamp(target, -wheelMaxAngle, wheelMaxAngle);
                if (wheelAngle_ != target) {  // at the stop: turning back starts from here
                    // Without this, overshoot would have to be undone first. Stopped at 160 with
                    // the finger at 200, moving back to 190 gives 150 at once.
                    wheelGrabAngle_ = a;
                    wheelStartAngle_ = wheelAngle_;
                }
            } else {
                // Springs back to the middle when let go.
                wheelAngle_ *= 0.55f;
                // Each call keeps 55 percent, so 100 goes to 55, then 30.25, and drops below 1 on
                // the eighth call. Snapping to 0 lets the axis come fully to rest.
                if (std::fabs(wheelAngle_) < 1) wheelAngle_ = 0;
            }
            float v = wheelMaxAngle > 0 ? wheelAngle_ / wheelMaxAngle : 0;
            out.axes["Horizontal"] += v;
            continue;
        }
        // Worked out anew on each call, so a finger sliding onto a control presses it and sliding
        // off releases it. Two fingers on one control count once.
        c.pressed = false;
        for (auto& [id, p] : pointers)
            if (c.Contains(p)) c.pressed = true;
        // Values add up, so pressing left and right together gives 0.
        if (c.pressed && !c.axis.empty()) out.axes[c.axis] += c.axisValue;
        if (c.key != KeyCode::None) {
            if (c.pressed && !was) out.pressed.push_back(c.key);
            if (c.pressed) out.held.push_back(c.key);
        }
    }
    return out;
}

// ---------------------------------------------------------------- service

void TouchControls::KeyEvent(KeyCode k, bool down, bool repeat) {
    if (k == KeyCode::None) return;
    // Tested before keysHeld_ is updated, so only the change from up to down queues a press. On
    // release the key stays held while a panel still holds it.
    if (down && !repeat && !keysHeld_[k]) engine_.input().QueueKeyDown(k);
    keysHeld_[k] = down;
    engine_.input().SetKeyHeld(k, down || panelHeld_[k]);
}

void TouchControls::PointerDown(int id, Vec2 pos) {
    pointers_[id] = pos;
    Touch t;
    t.fingerId = id;
    t.position = {pos.x, (float)windowHeight_ - pos.y};
    t.phase = TouchPhase::Began;
    touches_[id] = t;
    touchesChanged_ = true;
}

void TouchControls::PointerMove(int id, Vec2 pos) {
    auto it = pointers_.find(id);
    // Moves of a pointer that is not down, such as a hovering mouse, are dropped.
    if (it == pointers_.end()) return;
    it->second = pos;
    auto& t = touches_[id];
    t.fingerId = id;
    t.position = {pos.x, (float)windowHeight_ - pos.y};
    // A touch that has not been flushed yet stays Began, so its start is not lost to a move in the
    // same frame.
    if (t.phase != TouchPhase::Began) t.phase = TouchPhase::Moved;
    touchesChanged_ = true;
}

void TouchControls::PointerUp(int id, Vec2 pos) {
    // The pointer goes at once, which frees its control, but the touch stays in touches_ until
    // Flush has reported the end.
    if (!pointers_.erase(id)) return;
    auto& t = touches_[id];
    t.fingerId = id;
    t.position = {pos.x, (float)windowHeight_ - pos.y};
    t.phase = TouchPhase::Ended;
    touchesChanged_ = true;
}

void TouchControls::CancelPointers() {
    for (auto& [id, p] : pointers_) {
        touches_[id].phase = TouchPhase::Canceled;
        touchesChanged_ = true;
    }
    pointers_.clear();
}

void TouchControls::Flush() {
    Input& in = engine_.input();
    auto held = [this](KeyCode k) {
        auto it = keysHeld_.find(k);
        return it != keysHeld_.end() && it->second;
    };
    std::map<std::string, float> axes;
    axes["Horizontal"] = (held(KeyCode::RightArrow) ? 1.f : 0.f) - (held(KeyCode::LeftArrow) ? 1.f : 0.f);
    axes["Vertical"] = (held(KeyCode::UpArrow) ? 1.f : 0.f) - (held(KeyCode::DownArrow) ? 1.f : 0.f);
    axes["Jump"] = held(KeyCode::Space) ? 1.f : 0.f;

    // Gathered over all panels before anything is released, so one panel cannot let go of a key
    // another still holds. A released key falls back to its keyboard state.
    std::map<KeyCode, bool> panelHeld;
    for (auto* panel : engine_.FindObjectsOfType<TouchControlsPanel>()) {
        auto out = panel->Evaluate(pointers_);
        for (auto& [name, v] : out.axes) axes[name] += v;
        // A key already down on the keyboard gets no second press from the panel.
        for (KeyCode k : out.pressed)
            if (!held(k)) in.QueueKeyDown(k);
        for (KeyCode k : out.held) panelHeld[k] = true;
    }
    // Keys the panel let go of, or newly holds.
    for (auto& [k, on] : panelHeld_)
        if (on && !panelHeld.count(k)) in.SetKeyHeld(k, held(k));
    for (auto& [k, on] : panelHeld) in.SetKeyHeld(k, true);
    panelHeld_ = panelHeld;

    // Only changes are written, so an axis set elsewhere (the console) holds until we move.
    for (auto& [name, v] : axes) {
        // Keyboard and panel values were summed, so the right arrow plus the right button gives 2,
        // cut to 1 here.
        float value = std::clamp(v, -1.f, 1.f);
        auto it = written_.find(name);
        // Compares with the last value written from here, not with what Input holds. An axis never
        // written before is skipped while it is 0.
        if (it == written_.end() ? value != 0 : it->second != value) {
            in.SetAxis(name, value);
            written_[name] = value;
        }
    }

    // With no pointer event since the last flush nothing is sent, and Input settles its own
    // pending touches in BeginFrame.
    if (touchesChanged_) {
        std::vector<Touch> list;
        for (auto& [id, t] : touches_) list.push_back(t);
        in.SetTouches(list);
        touchesChanged_ = false;
        // Mirror what Input does after reporting: ended touches go, fresh ones settle.
        for (auto it = touches_.begin(); it != touches_.end();) {
            if (it->second.phase == TouchPhase::Ended || it->second.phase == TouchPhase::Canceled) it = touches_.erase(it);
            else {
                it->second.phase = TouchPhase::Stationary;
                ++it;
            }
        }
    }
}

}  // namespace platform
