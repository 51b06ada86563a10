#include "platform/ui/UI.h"
#include <cctype>

namespace platform {

void RectTransform::Fields(FieldVisitor& v) {
    Vec3 amin(anchorMin, 0), amax(anchorMax, 0), pos(anchoredPosition, 0), size(sizeDelta, 0);
    v("anchorMin", amin);
    v("anchorMax", amax);
    v("anchoredPosition", pos);
    v("sizeDelta", size);
    anchorMin = amin;
    anchorMax = amax;
    anchoredPosition = pos;
    sizeDelta = size;
}

void Canvas::Fields(FieldVisitor& v) { v("sortingOrder", sortingOrder); }

void Panel::Fields(FieldVisitor& v) { v("color", color); }

void Text::Fields(FieldVisitor& v) {
    v("text", text);
    v("color", color);
    v("fontSize", fontSize);
}

std::string Text::PlainText() const {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '<') {
            size_t close = text.find('>', i);
            std::string tag = close == std::string::npos ? "" : text.substr(i + 1, close - i - 1);
            std::string lower;
            for (char c : tag) lower += (char)std::tolower((unsigned char)c);
            if (lower.rfind("color=", 0) == 0 || lower == "/color" || lower == "b" || lower == "/b" || lower == "i" || lower == "/i") {
                i = close + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

void Image::Fields(FieldVisitor& v) {
    v("color", color);
    v("sprite", sprite);
    v("fillAmount", fillAmount);
}

void Button::Fields(FieldVisitor& v) {
    v("handler", handler);
    v("argument", argument);
    v("interactable", interactable);
}

bool Button::Click() {
    if (!interactable || !isActiveAndEnabled() || !onClick) return false;
    auto fn = onClick;  // the action may destroy this button
    fn();
    return true;
}

void InputField::Fields(FieldVisitor& v) {
    v("text", text);
    v("interactable", interactable);
}

void InputField::SetTextAsTyped(const std::string& t) {
    std::string s = t;
    if (characterLimit > 0 && (int)s.size() > characterLimit) s.resize(characterLimit);
    if (s == text) return;
    text = s;
    if (onValueChanged) onValueChanged(text);
}

void Outline::Fields(FieldVisitor& v) { v("effectColor", effectColor); }

}  // namespace platform
