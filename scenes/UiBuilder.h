#pragma once
// Small helpers the scene builders use to lay out canvases, panels, texts and buttons.
#include "platform/core/Engine.h"
#include "platform/ui/UI.h"
#include <string>

namespace scenes {

struct Rect {
    platform::Vec2 anchorMin{0.5f, 0.5f}, anchorMax{0.5f, 0.5f};
    platform::Vec2 pos{0, 0}, size{100, 100};
    static Rect Fill() { return {{0, 0}, {1, 1}, {0, 0}, {0, 0}}; }
    static Rect Center(platform::Vec2 pos, platform::Vec2 size) { return {{0.5f, 0.5f}, {0.5f, 0.5f}, pos, size}; }
    static Rect At(platform::Vec2 anchor, platform::Vec2 pos, platform::Vec2 size) { return {anchor, anchor, pos, size}; }
};

platform::GameObject* MakeCanvas(platform::Engine& e, const std::string& name = "Canvas", int sortingOrder = 0);
// An empty rectangle (a container).
platform::GameObject* MakeRect(platform::Engine& e, platform::GameObject* parent, const std::string& name, Rect r);
platform::GameObject* MakePanel(platform::Engine& e, platform::GameObject* parent, const std::string& name, Rect r,
                                platform::Color color = {0.08f, 0.1f, 0.16f, 0.82f});
// A fixed text: it carries GantiBahasa, so the language files hold its text under `name`
// (the builder's text shows only in scenes without a language table).
platform::Text* MakeText(platform::Engine& e, platform::GameObject* parent, const std::string& name, Rect r,
                         const std::string& text, int fontSize = 28, platform::Color color = platform::Color::White());
// A text the code writes (counters, names, numbers): not translated.
platform::Text* MakeLiveText(platform::Engine& e, platform::GameObject* parent, const std::string& name, Rect r,
                             const std::string& text, int fontSize = 28, platform::Color color = platform::Color::White());
// A button with a translated label child named "Text" + the button's name.
platform::Button* MakeButton(platform::Engine& e, platform::GameObject* parent, const std::string& name, Rect r,
                             const std::string& label, platform::Color color = {0.13f, 0.42f, 0.85f, 1});
platform::Image* MakeImage(platform::Engine& e, platform::GameObject* parent, const std::string& name, Rect r,
                           platform::Color color = platform::Color::White());
platform::InputField* MakeInputField(platform::Engine& e, platform::GameObject* parent, const std::string& name, Rect r,
                                     const std::string& placeholder);

}  // namespace scenes
