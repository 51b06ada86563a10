#pragma once
// Draws every active canvas with Dear ImGui: rectangles resolved from their anchors against
// the parent, scaled from the canvas reference resolution to the window; panels, texts with
// colour tags, images, buttons, input fields, outlines and the on-screen driving controls.
#include "platform/core/Engine.h"
#include "platform/render/Gpu.h"
#include "platform/render/Window.h"
#include "platform/ui/UI.h"
#include <functional>
#include <string>
#include <vector>

struct ImFont;

namespace platform {

// A rectangle in canvas units, origin bottom-left.
struct UiRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
};

// Where a RectTransform lands inside its parent's rectangle.
UiRect ResolveRect(const RectTransform& rt, const UiRect& parent);
// Window pixels per canvas unit: the reference resolution fitted between matching the
// width and matching the height.
float CanvasScale(Vec2 reference, float width, float height);

// One coloured piece of a text after its <Color=...> tags are read.
struct TextRun {
    std::string text;
    Color color;
};
std::vector<TextRun> ParseColorTags(const std::string& text, Color base);

class UiRenderer {
public:
    UiRenderer(Engine& engine, Window& window, GpuTextures& textures);
    ~UiRenderer();

    // Window events for ImGui (an SDL_Event*). True when ImGui wants it for itself.
    bool ProcessEvent(const void* sdlEvent);
    // One ImGui frame: the canvases, then `overlay`, then drawn into the bound framebuffer.
    void Draw(int width, int height, const std::function<void()>& overlay);

    // An input field or the console has the keyboard.
    bool wantsKeyboard() const;
    // The button a tap at `pos` (window pixels, origin top-left) would press, by last frame's
    // layout; null over no button or when something above it takes the tap.
    Button* ButtonAt(Vec2 pos) const;
    // The window rectangle (origin top-left) an object was drawn in last frame.
    bool DrawnRect(const GameObject* go, Vec2& min, Vec2& max) const;
    ImFont* bigFont() const { return big_; }
    ImFont* smallFont() const { return small_; }

private:
    struct Target {
        Vec2 min, max;
        Handle<Button> button;  // the button that receives the tap (self or an ancestor)
        const GameObject* object;
    };
    void Walk(GameObject& go, const UiRect& parent, float scale, float screenH, bool collect, bool insideField);
    void DrawText(const Text& t, Vec2 min, Vec2 max, float scale, const class Outline* outline);
    void DrawButton(Button& b, Vec2 min, Vec2 max, float scale);
    void DrawInputField(InputField& f, Vec2 min, Vec2 max, float scale);
    void DrawControls(class TouchControlsPanel& p, Vec2 min, Vec2 max, float scale);
    void DrawAdvert(float w, float h);

    Engine& engine_;
    Window& window_;
    GpuTextures& textures_;
    void* context_ = nullptr;
    bool backendsReady_ = false;
    ImFont* big_ = nullptr;
    ImFont* bold_ = nullptr;
    ImFont* small_ = nullptr;
    std::vector<Target> targets_, lastTargets_;
    std::vector<std::pair<const GameObject*, std::pair<Vec2, Vec2>>> drawn_;
    Handle<Button> hovered_, pressed_;
    std::vector<Handle<Button>> clicks_;
    Vec2 mouse_{-1, -1};
    bool mouseFree_ = false;
};

}  // namespace platform
