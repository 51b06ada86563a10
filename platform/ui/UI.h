#pragma once
// UI components. They hold what a panel, text, image, button or input field is; the window
// runtime lays them out by their anchors and draws them.
#include "platform/core/Behaviour.h"
#include "platform/core/GameObject.h"
#include <functional>
#include <memory>
#include <string>

namespace platform {

struct Texture;

// Placement inside the parent rectangle: anchors are fractions of the parent (0,0 bottom-left,
// 1,1 top-right); the offsets are pixels at the reference resolution of the canvas.
class RectTransform : public Behaviour {
    PATROLI_BEHAVIOUR(RectTransform)
public:
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchoredPosition{0, 0};
    Vec2 sizeDelta{100, 100};
    PATROLI_FIELDS(anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta)
    // Stretch over the whole parent.
    void Fill() {
        anchorMin = {0, 0};
        anchorMax = {1, 1};
        sizeDelta = {0, 0};
        anchoredPosition = {0, 0};
    }
    void Set(Vec2 aMin, Vec2 aMax, Vec2 pos, Vec2 size) {
        anchorMin = aMin;
        anchorMax = aMax;
        anchoredPosition = pos;
        sizeDelta = size;
    }
};

class Canvas : public Behaviour {
    PATROLI_BEHAVIOUR(Canvas)
public:
    int sortingOrder = 0;
    Vec2 referenceResolution{1280, 720};
    PATROLI_FIELDS(sortingOrder, referenceResolution)
};

// A plain panel background (or any rectangle that is only a container).
class Panel : public Behaviour {
    PATROLI_BEHAVIOUR(Panel)
public:
    Color color{0.08f, 0.1f, 0.16f, 0.82f};
    float cornerRadius = 18;
    PATROLI_FIELDS(color, cornerRadius)
};

enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

class Text : public Behaviour {
    PATROLI_BEHAVIOUR(Text)
public:
    std::string text;
    Color color = Color::White();
    int fontSize = 28;
    TextAnchor alignment = TextAnchor::MiddleCenter;
    // Off: colour tags are shown as typed (text from other players).
    bool richText = true;
    PATROLI_FIELDS(text, color, fontSize, alignment, richText)
    // The text without its <Color=...> and </Color> tags.
    std::string PlainText() const;
};

class Image : public Behaviour {
    PATROLI_BEHAVIOUR(Image)
public:
    Color color = Color::White();
    std::string sprite;  // texture name or file; empty: a plain rectangle
    std::shared_ptr<Texture> texture;  // a picture made at run time; drawn instead of `sprite`
    float fillAmount = 1;
    bool preserveAspect = false;
    PATROLI_FIELDS(color, sprite, texture, fillAmount, preserveAspect)
};

class Button : public Behaviour {
    PATROLI_BEHAVIOUR(Button)
public:
    std::string handler;   // "Class.Method" of the bound click action
    std::string argument;  // the argument it passes, as text; empty when none
    std::string label;     // for the window runtime when the button has no Text child
    bool interactable = true;
    std::function<void()> onClick;
    PATROLI_FIELDS(handler, argument, label, interactable, onClick)
    // A tap: runs the click action when the button can be pressed.
    bool Click();
};

class InputField : public Behaviour {
    PATROLI_BEHAVIOUR(InputField)
public:
    std::string text;
    std::string placeholder;
    int characterLimit = 0;  // 0: none
    bool interactable = true;
    std::function<void(const std::string&)> onValueChanged;
    std::string onValueChangedHandler;
    PATROLI_FIELDS(text, placeholder, characterLimit, interactable, onValueChanged, onValueChangedHandler)
    // Text typed by the player: limited, stored and reported.
    void SetTextAsTyped(const std::string& t);
};

class Outline : public Behaviour {
    PATROLI_BEHAVIOUR(Outline)
public:
    Color effectColor{1, 0.85f, 0, 1};
    Vec2 effectDistance{3, -3};
    PATROLI_FIELDS(effectColor, effectDistance)
};

// Binds a button to a handler of a behaviour under its "Class.Method" name.
template <class C>
void BindClick(Button* b, C* target, void (C::*m)(), const std::string& name) {
    Handle<C> h(target);
    b->handler = name;
    b->argument.clear();
    b->onClick = [h, m] {
        if (h) (h.get()->*m)();
    };
}
template <class C>
void BindClick(Button* b, C* target, void (C::*m)(int), const std::string& name, int arg) {
    Handle<C> h(target);
    b->handler = name;
    b->argument = std::to_string(arg);
    b->onClick = [h, m, arg] {
        if (h) (h.get()->*m)(arg);
    };
}
template <class C>
void BindClick(Button* b, C* target, void (C::*m)(const std::string&), const std::string& name, const std::string& arg) {
    Handle<C> h(target);
    b->handler = name;
    b->argument = arg;
    b->onClick = [h, m, arg] {
        if (h) (h.get()->*m)(arg);
    };
}

}  // namespace platform

#define PATROLI_BIND(button, target, Class, Method, ...) \
    ::platform::BindClick(button, target, &Class::Method, #Class "." #Method __VA_OPT__(, ) __VA_ARGS__)
