/*
 * Creates the interface objects the scene builders ask for. Apart from the canvas, each is made
 * through WithRect, which places it under its parent, and then receives the components that give
 * it its look and behaviour. What comes back is the object or its main component, so callers can
 * go on adjusting it. Texts come in two kinds, and MakeText is MakeLiveText plus the translation
 * component.
 */
#include "scenes/UiBuilder.h"
#include "settings/GantiBahasa.h"

using namespace platform;

namespace scenes {

// The shared first step: the rectangle is set before the caller adds any other component.
static GameObject* WithRect(Engine& e, GameObject* parent, const std::string& name, Rect r) {
    auto* g = e.CreateObject(name, parent);
    auto* rt = g->AddComponent<RectTransform>();
    rt->Set(r.anchorMin, r.anchorMax, r.pos, r.size);
    return g;
}

GameObject* MakeCanvas(Engine& e, const std::string& name, int sortingOrder) {
    auto* g = e.CreateObject(name);
    g->AddComponent<RectTransform>()->Fill();
    g->AddComponent<Canvas>()->sortingOrder = sortingOrder;
    return g;
}

GameObject* MakeRect(Engine& e, GameObject* parent, const std::string& name, Rect r) { return WithRect(e, parent, name, r); }

GameObject* MakePanel(Engine& e, GameObject* parent, const std::string& name, Rect r, Color color) {
    auto* g = WithRect(e, parent, name, r);
    g->AddComponent<Panel>()->color = color;
    return g;
}

Text* MakeLiveText(Engine& e, GameObject* parent, const std::string& name, Rect r, const std::string& text, int fontSize, Color color) {
    auto* g = WithRect(e, parent, name, r);
    auto* t = g->AddComponent<Text>();
    t->text = text;
    t->fontSize = fontSize;
    t->color = color;
    return t;
}

Text* MakeText(Engine& e, GameObject* parent, const std::string& name, Rect r, const std::string& text, int fontSize, Color color) {
    Text* t = MakeLiveText(e, parent, name, r, text, fontSize, color);
    // An empty text gets no GantiBahasa, so a button made with an empty label has a text child
    // that is not translated.
    if (!text.empty()) t->gameObject().AddComponent<GantiBahasa>();
    return t;
}

Button* MakeButton(Engine& e, GameObject* parent, const std::string& name, Rect r, const std::string& label, Color color) {
    auto* g = WithRect(e, parent, name, r);
    // The image carries the button's colour; an alpha of 0 makes the button unseen without
    // removing it.
    g->AddComponent<Image>()->color = color;
    auto* b = g->AddComponent<Button>();
    b->label = label;
    // The name matters beyond lookup: a button called "ButtonClose" gets the child
    // "TextButtonClose", and translation goes by that name. Renaming a button therefore changes
    // its text key too.
    MakeText(e, g, "Text" + name, Rect::Fill(), label, 30);
    return b;
}

Image* MakeImage(Engine& e, GameObject* parent, const std::string& name, Rect r, Color color) {
    auto* g = WithRect(e, parent, name, r);
    auto* i = g->AddComponent<Image>();
    i->color = color;
    return i;
}

InputField* MakeInputField(Engine& e, GameObject* parent, const std::string& name, Rect r, const std::string& placeholder) {
    auto* g = WithRect(e, parent, name, r);
    g->AddComponent<Image>()->color = {1, 1, 1, 0.95f};
    auto* f = g->AddComponent<InputField>();
    f->placeholder = placeholder;
    return f;
}

}  // namespace scenes
