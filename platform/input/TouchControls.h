#pragma once
// Keyboard, mouse and touch screen into platform::Input, plus the on-screen driving controls.
// The window runtime forwards its events here; the controls panel is a component the game
// places in its driving canvas and the UI renderer lays out and draws.
#include "platform/core/Engine.h"
#include <map>
#include <string>
#include <vector>

namespace platform {

class TouchControlsPanel : public Behaviour {
    PATROLI_BEHAVIOUR(TouchControlsPanel)
public:
    bool steeringWheel = true;  // a wheel to turn; false: left and right buttons
    bool automatic = false;     // gears N, D, R; false: N, 1..5, R
    float wheelMaxAngle = 160;  // wheel turn, in degrees, for full lock
    // What the labelled controls say; the game puts them in the player's language.
    std::string labelGas = "GAS", labelBrake = "REM", labelHandbrake = "HB", labelSiren = "SIRINE", labelHorn = "KLAKSON",
                labelReset = "RESET";
    // Written by the game each frame: the background of the controls bound to a key (the gear
    // lamps, a lit signal), and one key to flash as a hint.
    std::map<KeyCode, Color> keyColors;
    KeyCode flashKey = KeyCode::None;
    PATROLI_FIELDS(steeringWheel, automatic, wheelMaxAngle, labelGas, labelBrake, labelHandbrake, labelSiren, labelHorn, labelReset,
                   flashKey, PATROLI_READONLY(keyColors, (int)keyColors.size()))

    enum class Icon { None, ArrowLeft, ArrowRight };
    enum class Shape { Rect, Circle };
    struct Control {
        std::string name;   // "Gas", "Brake", "Gear1", "SignalLeft"...
        std::string label;  // what is written on it
        Icon icon = Icon::None;
        Shape shape = Shape::Rect;
        Vec2 min{0, 0}, max{0, 0};  // window pixels, origin top-left
        KeyCode key = KeyCode::None;  // sent on press and held while pressed
        std::string axis;             // axis it drives while pressed
        float axisValue = 0;
        bool pressed = false;
        bool Contains(Vec2 p) const;
    };

    // Places the controls inside `min`..`max` (window pixels, top-left origin); `scale` is
    // window pixels per canvas unit.
    void Layout(Vec2 min, Vec2 max, float scale);
    const std::vector<Control>& controls() const { return controls_; }
    const Control* Find(const std::string& name) const;
    float wheelAngle() const { return wheelAngle_; }
    bool laidOut() const { return !controls_.empty(); }

    // Pointer positions (window pixels, top-left origin) by id; updates the pressed flags and
    // the wheel. Returns this frame's axis values and the keys that went down.
    struct Output {
        std::map<std::string, float> axes;
        std::vector<KeyCode> pressed, held;
    };
    Output Evaluate(const std::map<int, Vec2>& pointers);

private:
    std::vector<Control> controls_;
    int wheelPointer_ = -1000;
    float wheelGrabAngle_ = 0, wheelStartAngle_ = 0, wheelAngle_ = 0;
};

class TouchControls : public Service {
public:
    explicit TouchControls(Engine& engine) : engine_(engine) {}

    // Keyboard: a key going down or up (auto-repeat ignored).
    void KeyEvent(KeyCode k, bool down, bool repeat = false);
    // Mouse (id 0) and fingers (ids from 1): positions in window pixels, origin top-left.
    void PointerDown(int id, Vec2 pos);
    void PointerMove(int id, Vec2 pos);
    void PointerUp(int id, Vec2 pos);
    void CancelPointers();
    // The window height, to report touches with their origin at the bottom-left.
    void SetWindowHeight(int h) { windowHeight_ = h; }

    // Once per frame before the engine's tick: writes this frame's keys, axes and touches.
    void Flush();

    const std::map<int, Vec2>& pointers() const { return pointers_; }

private:
    Engine& engine_;
    int windowHeight_ = 720;
    std::map<int, Vec2> pointers_;
    std::map<int, Touch> touches_;
    bool touchesChanged_ = false;
    std::map<KeyCode, bool> keysHeld_;
    std::map<std::string, float> written_;  // last value each axis got from here
    std::map<KeyCode, bool> panelHeld_;
};

}  // namespace platform
