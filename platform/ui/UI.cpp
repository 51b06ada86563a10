/*
 * Strips markup from text, runs button actions and applies typed input, calling the callbacks
 * directly.
 */
#include "platform/ui/UI.h"
#include <cctype>

namespace platform {

std::string Text::PlainText() const {
    if (!richText) return text;
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '<') {
            size_t close = text.find('>', i);
            // An unclosed '<' yields an empty tag, which matches nothing and stays as text; "<b>5
            // < 6</b>" becomes "5 < 6".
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

bool Button::Click() {
    if (!interactable || !isActiveAndEnabled() || !onClick) return false;
    auto fn = onClick;  // the action may destroy this button
    fn();
    return true;
}

void InputField::SetTextAsTyped(const std::string& t) {
    std::string s = t;
    if (characterLimit > 0 && (int)s.size() > characterLimit) s.resize(characterLimit);
    // Compared after trimming, so typing into a full field raises no change; text is stored before
    // the callback, which can read it.
    if (s == text) return;
    text = s;
    if (onValueChanged) onValueChanged(text);
}

}  // namespace platform
