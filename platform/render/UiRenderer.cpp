/*
 * Lays out the canvases' object trees and draws them through ImGui draw lists, and turns mouse
 * presses into button clicks. A frame starts with the ImGui backends, works out hover and press
 * against the rectangles kept from the previous frame, then walks each outermost canvas parent
 * first, drawing and collecting new rectangles as it goes. The overlay is drawn after the
 * canvases, and clicks run last, once nothing more of the tree is being read. Layout works in
 * canvas units with y pointing up; drawing and hit testing work in window coordinates with y
 * pointing down. The constructor creates the ImGui context and the fonts, which the drawing
 * methods then share.
 */
#include "platform/render/UiRenderer.h"
#include "platform/input/TouchControls.h"
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace platform {

// ---------------------------------------------------------------- layout

UiRect ResolveRect(const RectTransform& rt, const UiRect& p) {
    float pw = p.width(), ph = p.height();
    Vec2 amin(p.x0 + rt.anchorMin.x * pw, p.y0 + rt.anchorMin.y * ph);
    Vec2 amax(p.x0 + rt.anchorMax.x * pw, p.y0 + rt.anchorMax.y * ph);
    Vec2 size = (amax - amin) + rt.sizeDelta;
    Vec2 pivotPos = amin + (amax - amin) * rt.pivot + rt.anchoredPosition;
    Vec2 lo = pivotPos - size * rt.pivot;
    return {lo.x, lo.y, lo.x + size.x, lo.y + size.y};
}

float CanvasScale(Vec2 ref, float w, float h) {
    // Sizes of zero or less have no logarithm, and Draw divides by the result, so they give a
    // neutral scale. Otherwise the result is the geometric mean of both ratios: a reference of
    // 800x600 in a 1600x600 window gives the square root of 2 * 1, about 1.414.
    if (ref.x <= 0 || ref.y <= 0 || w <= 0 || h <= 0) return 1;
    // Half way (in log space) between fitting the width and fitting the height.
    return std::exp(0.5f * (std::log(w / ref.x) + std::log(h / ref.y)));
}

// Splits text into runs of one colour, with a stack so that a closing tag returns to the enclosing
// colour. "a<color=red>b</color>c" gives a in the base colour, b in red and c in the base colour
// again. Bold and italic tags are dropped, and other tags stay in the text as typed.
std::vector<TextRun> ParseColorTags(const std::string& text, Color base) {
    static const std::pair<const char*, Color> names[] = {
        {"red", {1, 0, 0, 1}},          {"green", {0, 0.5f, 0, 1}},    {"lime", {0, 1, 0, 1}},        {"blue", {0, 0, 1, 1}},
        {"yellow", {1, 0.92f, 0.016f, 1}}, {"white", {1, 1, 1, 1}},    {"black", {0, 0, 0, 1}},       {"cyan", {0, 1, 1, 1}},
        {"magenta", {1, 0, 1, 1}},      {"grey", {0.5f, 0.5f, 0.5f, 1}}, {"gray", {0.5f, 0.5f, 0.5f, 1}}, {"orange", {1, 0.65f, 0, 1}},
        {"brown", {0.65f, 0.16f, 0.16f, 1}}, {"purple", {0.5f, 0, 0.5f, 1}}};
    std::vector<TextRun> out;
    std::vector<Color> stack{base};
    std::string cur;
    // Must run before the stack changes, since the pending characters take the colour on top at
    // this moment. Empty runs are not stored.
    auto flush = [&] {
        if (!cur.empty()) out.push_back({cur, stack.back()});
        cur.clear();
    };
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '<') {
            size_t close = text.find('>', i);
            if (close != std::string::npos) {
                std::string tag = text.substr(i + 1, close - i - 1), lower;
                for (char c : tag) lower += (char)std::tolower((unsigned char)c);
                if (lower.rfind("color=", 0) == 0) {
                    // tag and lower have the same length, so both are cut at the same places: v
                    // keeps the case as typed for ParseHtmlColor, while lv is compared with the
                    // lower-case names. A matching name replaces what ParseHtmlColor produced.
                    std::string v = tag.substr(6), lv = lower.substr(6);
                    if (!v.empty() && (v.front() == '"' || v.front() == '\'')) v = v.substr(1), lv = lv.substr(1);
                    if (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.pop_back(), lv.pop_back();
                    Color c = stack.back();
                    ParseHtmlColor(v, c);  // unknown colours keep the current one
                    for (auto& [n, col] : names)
                        if (lv == n) c = col;
                    flush();
                    stack.push_back(c);
                    i = close + 1;
                    continue;
                }
                if (lower == "/color") {
                    flush();
                    // The base colour stays at the bottom, so a surplus closing tag changes
                    // nothing and stack.back() is valid throughout.
                    if (stack.size() > 1) stack.pop_back();
                    i = close + 1;
                    continue;
                }
                if (lower == "b" || lower == "/b" || lower == "i" || lower == "/i") {
                    i = close + 1;
                    continue;
                }
            }
        }
        // An unknown tag, or a '<' with no '>' after it, gives up just this one character as text
        // and scanning goes on behind it. In "<x<b>" the output is "<x", because the inner tag is
        // still recognised.
        cur += text[i++];
    }
    flush();
    return out;
}

// ---------------------------------------------------------------- renderer

namespace {

ImU32 Col(Color c, float alphaMul = 1) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, std::clamp(c.a * alphaMul, 0.f, 1.f)));
}
// Scales brightness but leaves alpha to its own factor. A k above 1 brightens, and ImGui's
// conversion caps channels that pass 1.
ImU32 Mul(Color c, float k, float alphaMul = 1) { return Col({c.r * k, c.g * k, c.b * k, c.a}, alphaMul); }

const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kFontBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The dark preset is applied first because it writes the whole colour table; set later, it would
// overwrite the colours chosen here.
void Style() {
    ImGuiStyle& s = ImGui::GetStyle();
    ImGui::StyleColorsDark();
    s.WindowRounding = 14;
    s.FrameRounding = 12;
    s.GrabRounding = 10;
    s.ScrollbarRounding = 10;
    s.FramePadding = ImVec2(14, 10);
    s.ItemSpacing = ImVec2(10, 8);
    s.WindowPadding = ImVec2(14, 14);
    s.WindowBorderSize = 0;
    ImVec4* c = s.Colors;
    c[ImGuiCol_WindowBg] = ImVec4(0.06f, 0.08f, 0.14f, 0.92f);
    c[ImGuiCol_FrameBg] = ImVec4(0.15f, 0.19f, 0.30f, 1);
    c[ImGuiCol_Button] = ImVec4(0.10f, 0.42f, 0.85f, 1);
    c[ImGuiCol_ButtonHovered] = ImVec4(0.20f, 0.52f, 0.95f, 1);
    c[ImGuiCol_ButtonActive] = ImVec4(0.06f, 0.32f, 0.70f, 1);
    c[ImGuiCol_TitleBgActive] = ImVec4(0.10f, 0.30f, 0.65f, 1);
}

}  // namespace

UiRenderer::UiRenderer(Engine& engine, Window& window, GpuTextures& textures) : engine_(engine), window_(window), textures_(textures) {
    IMGUI_CHECKVERSION();
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without file names ImGui neither reads nor writes its settings and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    Style();
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    // Pairs of first and last code points, ended by a zero. The array is static because ImGui
    // keeps the pointer and reads it later, when the atlas is built.
    static const ImWchar ranges[] = {0x0020, 0x00FF, 0x2190, 0x2193, 0x25B2, 0x25C4, 0};
    if (std::filesystem::exists(kFont)) {
        // The font added first is the one ImGui uses by default, so this order gives overlay
        // windows the 20 pixel size. Canvas text is drawn from the 56 pixel fonts and scaled, and
        // a missing bold file falls back to the regular one.
        small_ = io.Fonts->AddFontFromFileTTF(kFont, 20, &cfg, ranges);
        big_ = io.Fonts->AddFontFromFileTTF(kFont, 56, &cfg, ranges);
        bold_ = std::filesystem::exists(kFontBold) ? io.Fonts->AddFontFromFileTTF(kFontBold, 56, &cfg, ranges) : big_;
    }
    if (!small_) {
        engine_.Log(LogLevel::Warning, "UI font not found; using the built-in font");
        small_ = big_ = bold_ = io.Fonts->AddFontDefault();
    }
    // With no open window there is nothing to attach the backends to. backendsReady_ then stays
    // unset, and Draw and ProcessEvent return without touching them.
    if (window_.isOpen()) {
        ImGui_ImplSDL2_InitForOpenGL(window_.sdl(), window_.glContext());
        ImGui_ImplOpenGL3_Init("#version 330 core");
        backendsReady_ = true;
    }
}

UiRenderer::~UiRenderer() {
    // ImGui calls act on the current context, so it is selected before anything is shut down. The
    // backends go first because they keep their data with the context, and the OpenGL one deletes
    // GPU objects, which needs the GL context alive.
    ImGui::SetCurrentContext((ImGuiContext*)context_);
    if (backendsReady_) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
    }
    ImGui::DestroyContext((ImGuiContext*)context_);
}

bool UiRenderer::ProcessEvent(const void* ev) {
    ImGui::SetCurrentContext((ImGuiContext*)context_);
    return backendsReady_ && ImGui_ImplSDL2_ProcessEvent(static_cast<const SDL_Event*>(ev));
}

bool UiRenderer::wantsKeyboard() const {
    ImGui::SetCurrentContext((ImGuiContext*)context_);
    return ImGui::GetIO().WantTextInput;
}

Button* UiRenderer::ButtonAt(Vec2 p) const {
    // Later targets were drawn over earlier ones, so the search runs backwards and the first
    // rectangle hit decides. If that is a panel without a button, or a disabled button, the answer
    // is null and a button underneath is not reached. The handle is resolved again because the
    // button may have been destroyed since the last frame.
    for (auto it = lastTargets_.rbegin(); it != lastTargets_.rend(); ++it)
        if (p.x >= it->min.x && p.x <= it->max.x && p.y >= it->min.y && p.y <= it->max.y) {
            Button* b = it->button.get();
            return b && b->interactable && b->isActiveAndEnabled() ? b : nullptr;
        }
    return nullptr;
}

// Gives the rectangle of the latest walk, in window coordinates with y down. The pointer is only
// compared, not followed. An object that was inactive in that walk has no entry, so the result is
// false and mn and mx keep their values.
bool UiRenderer::DrawnRect(const GameObject* go, Vec2& mn, Vec2& mx) const {
    for (auto& [g, r] : drawn_)
        if (g == go) {
            mn = r.first;
            mx = r.second;
            return true;
        }
    return false;
}

void UiRenderer::Draw(int, int, const std::function<void()>& overlay) {
    if (!backendsReady_) return;
    ImGui::SetCurrentContext((ImGuiContext*)context_);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    // The font atlas is on the GPU once the first frame uploads it; its CPU copies (about
    // 5 MB in RGBA and alpha) are not needed again.
    if (io.Fonts->TexID && (io.Fonts->TexPixelsRGBA32 || io.Fonts->TexPixelsAlpha8)) {
        // The atlas is white with coverage in alpha: one byte a texel holds it, read back as
        // (1, 1, 1, coverage), a quarter of the RGBA copy the backend uploads.
        if (io.Fonts->TexPixelsAlpha8) {
            GLint bound = 0;
            // The previous 2D binding is put back afterwards, so code that relies on it sees no
            // change. The unpack alignment of 1 matches rows of one byte a texel, whose length
            // need not be a multiple of four.
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            glBindTexture(GL_TEXTURE_2D, (GLuint)(intptr_t)io.Fonts->TexID);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, io.Fonts->TexWidth, io.Fonts->TexHeight, 0, GL_RED, GL_UNSIGNED_BYTE,
                         io.Fonts->TexPixelsAlpha8);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
            glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
        }
        io.Fonts->ClearTexData();
        // So are the font files the atlas was built from (2.2 MB, one copy per font added).
        io.Fonts->ClearInputData();
    }
    ImGui::NewFrame();
    float w = io.DisplaySize.x, h = io.DisplaySize.y;

    // Canvases that are not inside another canvas, by sorting order, then hierarchy.
    std::vector<Canvas*> canvases;
    for (auto* c : engine_.FindObjectsOfType<Canvas>()) {
        // A nested canvas is reached when Walk descends from its outermost one, and takes that
        // one's scale. Listing it here as well would draw it twice.
        bool nested = false;
        for (Transform* t = c->transform().parent(); t; t = t->parent())
            if (t->gameObject().GetComponent<Canvas>()) nested = true;
        if (!nested) canvases.push_back(c);
    }
    // The sort is stable so that canvases of equal order keep the sequence in which they were
    // found; otherwise their overlap could change between frames.
    std::stable_sort(canvases.begin(), canvases.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });

    // One transparent window over the whole display holds the canvases. Zero padding and rounding
    // matter only while Begin reads them, so they are popped straight after it and the overlay
    // keeps the normal style. NoBringToFrontOnFocus stops a click on a canvas from raising it
    // above other ImGui windows.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin("##canvases", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar(2);
    // Another ImGui window over the pointer, or a text field taking input, leaves no canvas button
    // hovered. The flag keeps the hover while an item is being held; without it a press on an
    // active item would lose its button before the release.
    mouseFree_ = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && !io.WantTextInput;
    mouse_ = {io.MousePos.x, io.MousePos.y};
    // Hover is tested against the last frame's rectangles, since this frame's do not exist until
    // Walk has run. It is settled before Walk because the drawing uses hovered_ and pressed_ for
    // its tints.
    hovered_ = mouseFree_ ? Handle<Button>(ButtonAt(mouse_)) : Handle<Button>();
    // A click needs press and release on the same button. Pressing one, sliding off and letting go
    // does nothing, and neither does a press that starts on empty ground and ends on a button.
    if (ImGui::IsMouseClicked(0)) pressed_ = hovered_;
    if (ImGui::IsMouseReleased(0)) {
        if (pressed_ && pressed_ == hovered_) clicks_.push_back(pressed_);
        pressed_.Reset();
    }

    targets_.clear();
    drawn_.clear();
    for (auto* c : canvases) {
        float scale = CanvasScale(c->referenceResolution, w, h);
        // The root is the window measured in canvas units. With a scale of 1.414, a 1600x600
        // window becomes about 1131x424 units, and Walk multiplies by the same scale to get back.
        UiRect root{0, 0, w / scale, h / scale};
        Walk(c->gameObject(), root, scale, h, true, false);
    }
    ImGui::End();
    if (overlay) overlay();
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    lastTargets_ = targets_;

    // Clicks run after drawing: a click may load a scene or destroy the button.
    auto clicks = std::move(clicks_);
    clicks_.clear();
    for (auto& b : clicks)
        if (b) engine_.Guard(b.get(), "OnClick", [&] { b->Click(); });
}

// Draws one object and then its children, so children lie on top and their targets come later in
// the list, the order ButtonAt relies on. An inactive object ends the whole branch. One without a
// RectTransform takes its parent's rectangle unchanged.
void UiRenderer::Walk(GameObject& go, const UiRect& parent, float scale, float screenH, bool collect, bool insideField) {
    if (!go.activeInHierarchy()) return;
    UiRect r = parent;
    if (auto* rt = go.GetComponent<RectTransform>()) r = ResolveRect(*rt, parent);
    // Flips the y axis: the upper edge y1 becomes the smaller window coordinate. At scale 1 and
    // height 600, a rectangle from y 300 to 400 lands at 200 to 300.
    Vec2 mn(r.x0 * scale, screenH - r.y1 * scale), mx(r.x1 * scale, screenH - r.y0 * scale);
    drawn_.push_back({&go, {mn, mx}});
    ImDrawList* dl = ImGui::GetWindowDrawList();

    auto on = [](auto* c) { return c && c->enabled(); };
    auto* panel = go.GetComponent<Panel>();
    auto* image = go.GetComponent<Image>();
    auto* button = go.GetComponent<Button>();
    auto* field = go.GetComponent<InputField>();
    auto* text = go.GetComponent<Text>();
    auto* outline = go.GetComponent<Outline>();
    auto* controls = go.GetComponent<TouchControlsPanel>();
    Button* owner = go.GetComponentInParent<Button>();
    // A target carries the enclosing button, so pressing an image or panel inside a button counts
    // as pressing that button. Without an enabled one it carries null, which still blocks what
    // lies below.
    auto addTarget = [&] {
        if (collect) targets_.push_back({mn, mx, Handle<Button>(owner && owner->enabled() ? owner : nullptr), &go});
    };

    float radius = 0;
    if (on(panel)) {
        radius = std::min(panel->cornerRadius * scale, std::min(mx.x - mn.x, mx.y - mn.y) * 0.5f);
        if (panel->color.a > 0.003f) {
            dl->AddRectFilled(ImVec2(mn.x, mn.y), ImVec2(mx.x, mx.y), Col(panel->color), radius);
            // A faint light rim gives panels some depth.
            dl->AddRect(ImVec2(mn.x, mn.y), ImVec2(mx.x, mx.y), IM_COL32(255, 255, 255, (int)(28 * panel->color.a)), radius, 0, 1.5f);
        }
        // A panel this close to invisible takes no target, so clicks pass through it to whatever
        // is underneath.
        if (panel->color.a > 0.01f) addTarget();
    }
    // A button draws the image of its own object as its face, so the image branch is skipped here
    // to avoid painting it a second time.
    if (on(button)) {
        DrawButton(*button, mn, mx, scale);
        addTarget();
    } else if (on(image)) {
        // Images under a button take the button's tint.
        float tint = 1;
        if (owner && owner->enabled()) {
            if (!owner->interactable) tint = 0.6f;
            else if (pressed_ == owner && hovered_ == owner) tint = 0.75f;
            else if (hovered_ == owner) tint = 1.08f;
        }
        Color c = image->color;
        Vec2 a = mn, b = mx;
        unsigned tex = image->texture ? textures_.Get(image->texture) : textures_.Named(image->sprite);
        int tw = 0, th = 0;
        if (image->texture) {
            tw = image->texture->width;
            th = image->texture->height;
        }
        // The picture's size comes from its texture or else from the named sprite, and the smaller
        // ratio makes it fit. A 50x50 picture in a 200x100 rectangle gets k = min(4, 2) = 2 and is
        // drawn 100x100 in the middle.
        if (tex && image->preserveAspect && (tw > 0 || textures_.NamedSize(image->sprite, tw, th)) && tw > 0 && th > 0) {
            float k = std::min((b.x - a.x) / tw, (b.y - a.y) / th);
            Vec2 c0 = (a + b) * 0.5f, half(tw * k * 0.5f, th * k * 0.5f);
            a = c0 - half;
            b = c0 + half;
        }
        // The fill cuts from the right, and the texture coordinate is cut by the same share, so
        // the picture is uncovered rather than squeezed. At 0.25, a 200 wide image shows its left
        // quarter in 50 pixels.
        float fill = std::clamp(image->fillAmount, 0.f, 1.f);
        float fx = a.x + (b.x - a.x) * fill;
        if (fill > 0) {
            if (tex) dl->AddImage((ImTextureID)(intptr_t)tex, ImVec2(a.x, a.y), ImVec2(fx, b.y), ImVec2(0, 0), ImVec2(fill, 1), Mul(c, tint));
            else dl->AddRectFilled(ImVec2(a.x, a.y), ImVec2(fx, b.y), Mul(c, tint), fill < 1 ? 0 : 6 * scale);
        }
        // The target is the full rectangle, not the part drawn, so an image shrunk to keep its
        // aspect or only partly filled still takes the mouse over its whole area.
        if (c.a > 0.01f) addTarget();
    }
    if (on(field)) {
        DrawInputField(*field, mn, mx, scale);
        addTarget();
    }
    // Text objects below an input field are skipped because the field draws its own text and
    // placeholder; both would otherwise overlap.
    if (on(text) && !insideField) DrawText(*text, mn, mx, scale, on(outline) ? outline : nullptr);
    if (on(outline) && !on(text)) {
        // The larger effect distance sets the thickness, at least 2 pixels. The stroke is centred
        // on its path, so moving the path out by half the thickness puts the frame around the
        // rectangle instead of over its content.
        float t = std::max(2.f, std::max(std::fabs(outline->effectDistance.x), std::fabs(outline->effectDistance.y)) * scale);
        dl->AddRect(ImVec2(mn.x - t * 0.5f, mn.y - t * 0.5f), ImVec2(mx.x + t * 0.5f, mx.y + t * 0.5f), Col(outline->effectColor),
                    radius > 0 ? radius + t * 0.5f : 8 * scale, 0, t);
    }
    if (on(controls)) DrawControls(*controls, mn, mx, scale);

    for (auto* child : go.transform().children())
        Walk(child->gameObject(), r, scale, screenH, collect, insideField || on(field));
}

// Lays out every line before drawing, since centring and right or bottom alignment need the line
// widths and the total height first. Nothing is clipped to the rectangle: text that is too tall
// runs over its edges.
void UiRenderer::DrawText(const Text& t, Vec2 mn, Vec2 mx, float scale, const Outline* outline) {
    if (t.text.empty()) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* font = big_;
    float size = std::max(4.f, t.fontSize * scale);
    float width = std::max(1.f, mx.x - mn.x);
    auto runs = t.richText ? ParseColorTags(t.text, t.color) : std::vector<TextRun>{{t.text, t.color}};

    // Words are laid out greedily into lines that fit the rectangle.
    struct Piece {
        std::string s;
        ImU32 col;
        float w;
    };
    std::vector<std::vector<Piece>> lines(1);
    std::vector<float> lineW(1, 0);
    auto measure = [&](const std::string& s) { return font->CalcTextSizeA(size, FLT_MAX, 0, s.c_str(), s.c_str() + s.size()).x; };
    for (auto& run : runs) {
        ImU32 col = Col(run.color);
        size_t i = 0;
        while (i < run.text.size()) {
            if (run.text[i] == '\n') {
                lines.emplace_back();
                lineW.push_back(0);
                ++i;
                continue;
            }
            size_t j = i;
            bool space = run.text[i] == ' ';
            while (j < run.text.size() && run.text[j] != '\n' && (run.text[j] == ' ') == space) ++j;
            std::string word = run.text.substr(i, j - i);
            float ww = measure(word);
            // With a width of 100, a word of 60, a space of 5 and a word of 50 make 115, so the
            // space is dropped and the second word starts a new line. The half pixel allows for
            // rounding. A word wider than the rectangle stays whole, because an empty line does
            // not wrap.
            if (!space && lineW.back() > 0 && lineW.back() + ww > width + 0.5f) {
                // Trailing spaces do not count towards the line's width.
                while (!lines.back().empty() && lines.back().back().s.find_first_not_of(' ') == std::string::npos) {
                    lineW.back() -= lines.back().back().w;
                    lines.back().pop_back();
                }
                lines.emplace_back();
                lineW.push_back(0);
            }
            // Spaces at the start of any line after the first are dropped, so a wrapped line
            // begins flush with the others. Only the first line keeps its indentation.
            if (!(space && lineW.back() == 0 && lines.size() > 1)) {
                lines.back().push_back({word, col, ww});
                lineW.back() += ww;
            }
            i = j;
        }
    }
    float lineH = size * 1.12f;
    float total = lines.size() * lineH;
    // The alignment value counts row by row from the top left: the remainder by 3 is the column
    // and the quotient the row. Value 5 gives column 2 and row 1, right-aligned at mid height.
    // Reordering the enum would break this.
    int a = (int)t.alignment;
    int col = a % 3, row = a / 3;
    float y = row == 0 ? mn.y : row == 1 ? (mn.y + mx.y - total) * 0.5f : mx.y - total;
    for (size_t li = 0; li < lines.size(); ++li, y += lineH) {
        float x = col == 0 ? mn.x : col == 1 ? (mn.x + mx.x - lineW[li]) * 0.5f : mx.x - lineW[li];
        for (auto& p : lines[li]) {
            if (outline) {
                // A rim all round, at whole pixels: four diagonal copies alone read as a doubled,
                // jagged glyph.
                float d = std::max(1.f, std::round(std::fabs(outline->effectDistance.x) * scale * 0.5f));
                ImU32 oc = Col(outline->effectColor);
                for (ImVec2 o : {ImVec2(d, 0), ImVec2(-d, 0), ImVec2(0, d), ImVec2(0, -d), ImVec2(d * 0.7f, d * 0.7f),
                                 ImVec2(-d * 0.7f, d * 0.7f), ImVec2(d * 0.7f, -d * 0.7f), ImVec2(-d * 0.7f, -d * 0.7f)})
                    dl->AddText(font, size, ImVec2(std::round(x + o.x), std::round(y + o.y)), oc, p.s.c_str(), p.s.c_str() + p.s.size());
            }
            dl->AddText(font, size, ImVec2(x, y), p.col, p.s.c_str(), p.s.c_str() + p.s.size());
            x += p.w;
        }
    }
}

void UiRenderer::DrawButton(Button& b, Vec2 mn, Vec2 mx, float scale) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The pressed look needs the pointer to be still over the button, so sliding off shows that a
    // release there will not click.
    bool hover = hovered_ == &b, down = hover && pressed_ == &b && ImGui::IsMouseDown(0);
    float k = !b.interactable ? 0.55f : down ? 0.78f : hover ? 1.1f : 1.f;
    float radius = std::min(22 * scale, std::min(mx.x - mn.x, mx.y - mn.y) * 0.5f);
    float sink = down ? 3 * scale : 0;
    Image* img = b.GetComponent<Image>();
    if (img && img->enabled()) {
        unsigned tex = img->texture ? textures_.Get(img->texture) : textures_.Named(img->sprite);
        if (tex)
            dl->AddImageRounded((ImTextureID)(intptr_t)tex, ImVec2(mn.x, mn.y + sink), ImVec2(mx.x, mx.y + sink), ImVec2(0, 0), ImVec2(1, 1),
                                Mul(img->color, k), radius);
        else
            dl->AddRectFilled(ImVec2(mn.x, mn.y + sink), ImVec2(mx.x, mx.y + sink), Mul(img->color, k), radius);
    } else {
        // The game's own look: a bright blue pill with a darker lip under it.
        Color base{0.12f, 0.47f, 0.95f, 1};
        // The lip stays in place while the face sinks over it: at scale 1 it shows 5 pixels at
        // rest and 2 while pressed, which gives the impression of depth.
        dl->AddRectFilled(ImVec2(mn.x, mn.y + 5 * scale), ImVec2(mx.x, mx.y + 5 * scale), Mul(base, 0.55f * k), radius);
        dl->AddRectFilled(ImVec2(mn.x, mn.y + sink), ImVec2(mx.x, mx.y + sink), Mul(base, k), radius);
        float midY = (mn.y + mx.y) * 0.5f + sink;
        dl->AddRectFilled(ImVec2(mn.x, mn.y + sink), ImVec2(mx.x, midY), Mul({1, 1, 1, 1}, 1, 0.10f), radius, ImDrawFlags_RoundCornersTop);
        dl->AddRect(ImVec2(mn.x, mn.y + sink), ImVec2(mx.x, mx.y + sink), IM_COL32(255, 255, 255, 70), radius, 0, 2);
    }
    bool hasText = false;
    // Only active direct children and the button itself are searched for a Text. If one is found,
    // the label is left out so that two captions do not overlap.
    for (auto* c : b.transform().children())
        if (c->gameObject().activeInHierarchy() && c->gameObject().GetComponent<Text>()) hasText = true;
    if (!hasText && !b.GetComponent<Text>() && !b.label.empty()) {
        float size = std::clamp((mx.y - mn.y) * 0.42f, 10.f, 48 * scale);
        ImVec2 ts = bold_->CalcTextSizeA(size, FLT_MAX, 0, b.label.c_str());
        ImVec2 p((mn.x + mx.x - ts.x) * 0.5f, (mn.y + mx.y - ts.y) * 0.5f + sink);
        dl->AddText(bold_, size, ImVec2(p.x + 1.5f, p.y + 2), IM_COL32(0, 0, 0, 90), b.label.c_str());
        dl->AddText(bold_, size, p, IM_COL32(255, 255, 255, b.interactable ? 255 : 150), b.label.c_str());
    }
}

// Paints the field's box itself and lays a borderless ImGui text input with a transparent frame
// over it, so ImGui handles caret, selection and typing while the look stays that of the canvas.
void UiRenderer::DrawInputField(InputField& f, Vec2 mn, Vec2 mx, float scale) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float radius = std::min(14 * scale, (mx.y - mn.y) * 0.5f);
    dl->AddRectFilled(ImVec2(mn.x, mn.y), ImVec2(mx.x, mx.y), IM_COL32(250, 250, 252, 240), radius);
    dl->AddRect(ImVec2(mn.x, mn.y), ImVec2(mx.x, mx.y), IM_COL32(30, 110, 230, 200), radius, 0, 2.5f);
    float size = std::clamp((mx.y - mn.y) * 0.5f, 10.f, 40 * scale);
    // All fields use the same "##field" label, so the component's address tells them apart. It has
    // to stay the same from frame to frame, or ImGui would lose the field being edited.
    ImGui::PushID(&f);
    ImGui::PushFont(big_);
    // Scales the 56 pixel font to the wanted height; 28 pixels needs a factor of 0.5. The window
    // scale is set back to 1 below because later items of this window share it.
    ImGui::SetWindowFontScale(size / big_->FontSize);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.08f, 0.1f, 0.16f, 1));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, ImVec4(0.45f, 0.48f, 0.55f, 1));
    // The vertical padding makes the ImGui item as tall as the rectangle: a height of 60 with 30
    // pixel text gives 15 above and below.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12 * scale, std::max(0.f, (mx.y - mn.y - size) * 0.5f)));
    ImGui::SetCursorScreenPos(ImVec2(mn.x, mn.y));
    ImGui::PushItemWidth(mx.x - mn.x);
    char buf[1024];
    std::snprintf(buf, sizeof buf, "%s", f.text.c_str());
    // The capacity counts bytes and includes the terminator, so a limit of 10 gives 11. A limit of
    // zero or less leaves just the size of the buffer, which shows at most 1023 bytes.
    size_t cap = f.characterLimit > 0 ? std::min<size_t>(f.characterLimit + 1, sizeof buf) : sizeof buf;
    ImGuiInputTextFlags flags = f.interactable ? 0 : ImGuiInputTextFlags_ReadOnly;
    // The component is written only in a frame where ImGui reports an edit, so text set from
    // elsewhere is otherwise kept and appears in the next frame.
    if (ImGui::InputTextWithHint("##field", f.placeholder.c_str(), buf, cap, flags) && f.interactable) f.SetTextAsTyped(buf);
    ImGui::PopItemWidth();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(5);
    ImGui::SetWindowFontScale(1);
    ImGui::PopFont();
    ImGui::PopID();
}

void UiRenderer::DrawControls(TouchControlsPanel& p, Vec2 mn, Vec2 mx, float scale) {
    // Layout comes first because the loop reads the controls' rectangles, which have to match this
    // frame's panel and scale.
    p.Layout(mn, mx, scale);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (auto& c : p.controls()) {
        ImVec2 a(c.min.x, c.min.y), b(c.max.x, c.max.y);
        ImVec2 mid((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
        if (c.shape == TouchControlsPanel::Shape::Circle) {
            float r = (b.x - a.x) * 0.5f;
            dl->AddCircleFilled(mid, r, IM_COL32(20, 24, 34, c.pressed ? 170 : 120), 48);
            dl->AddCircle(mid, r, IM_COL32(235, 240, 255, 200), 48, 10 * scale);
            dl->AddCircle(mid, r * 0.25f, IM_COL32(235, 240, 255, 200), 24, 6 * scale);
            float ang = glm::radians(p.wheelAngle());
            // Three spokes turn with the wheel; the top mark shows the centre.
            for (float s : {-90.f, 90.f, 180.f}) {
                float t = ang + glm::radians(s);
                // Zero points straight up and angles grow clockwise, since y runs down the window.
                // With the wheel at 0, the spokes therefore point left, right and down.
                ImVec2 dir(std::sin(t), -std::cos(t));
                dl->AddLine(ImVec2(mid.x + dir.x * r * 0.25f, mid.y + dir.y * r * 0.25f), ImVec2(mid.x + dir.x * r * 0.95f, mid.y + dir.y * r * 0.95f),
                            IM_COL32(235, 240, 255, 200), 9 * scale);
            }
            ImVec2 top(mid.x + std::sin(ang) * r, mid.y - std::cos(ang) * r);
            dl->AddCircleFilled(top, 9 * scale, IM_COL32(255, 200, 40, 255));
            continue;
        }
        bool pedal = c.name == "Gas" || c.name == "Brake";
        ImU32 fill = c.pressed ? IM_COL32(255, 200, 40, 200) : IM_COL32(20, 24, 34, 130);
        if (pedal && !c.pressed) fill = c.name == "Gas" ? IM_COL32(30, 140, 60, 150) : IM_COL32(170, 40, 40, 150);
        // A lamp behind the key (the gear in force, a lit signal) and a hint that blinks.
        bool darkLabel = false;
        // The colour is chosen in rising priority: plain or pedal fill, then a lamp if the key is
        // not pressed, then the blink, which covers even the pressed colour. Controls without a
        // key are kept out of the lookup, so they get no lamp.
        auto lamp = c.key != KeyCode::None ? p.keyColors.find(c.key) : p.keyColors.end();
        if (lamp != p.keyColors.end() && !c.pressed) {
            Color lc = lamp->second;
            fill = Col(lc, 0.9f);
            // A weighted brightness decides whether the label must be dark. A lamp of (1, 0.9, 0)
            // gives 0.83 and dark text, while pure red gives 0.3 and keeps light text.
            darkLabel = lc.a > 0.3f && 0.3f * lc.r + 0.59f * lc.g + 0.11f * lc.b > 0.6f;
        }
        // On for the first quarter of each half second, so the key blinks twice a second. Testing
        // for None keeps controls without a key dark when no hint is set.
        bool flash = c.key != KeyCode::None && c.key == p.flashKey && std::fmod(ImGui::GetTime(), 0.5) < 0.25;
        if (flash) {
            fill = IM_COL32(255, 210, 30, 240);
            darkLabel = true;
        }
        float radius = 14 * scale;
        dl->AddRectFilled(a, b, fill, radius);
        dl->AddRect(a, b, flash ? IM_COL32(255, 255, 255, 255) : IM_COL32(235, 240, 255, 180), radius, 0, (flash ? 5 : 3) * scale);
        if (pedal)
            for (int i = 1; i < 5; ++i) {
                float y = a.y + (b.y - a.y) * i / 5.f;
                dl->AddLine(ImVec2(a.x + 18 * scale, y), ImVec2(b.x - 18 * scale, y), IM_COL32(255, 255, 255, 60), 4 * scale);
            }
        if (c.icon != TouchControlsPanel::Icon::None) {
            float s = std::min(b.x - a.x, b.y - a.y) * 0.28f;
            // The sign turns one triangle both ways: its tip lies at mid.x + d * s and its base on
            // the other side. Every icon except ArrowLeft points right.
            float d = c.icon == TouchControlsPanel::Icon::ArrowLeft ? -1.f : 1.f;
            ImU32 ic = c.name.rfind("Signal", 0) == 0 ? IM_COL32(255, 190, 30, 255) : IM_COL32(240, 244, 255, 255);
            if (darkLabel) ic = IM_COL32(20, 22, 28, 255);
            dl->AddTriangleFilled(ImVec2(mid.x + d * s, mid.y), ImVec2(mid.x - d * s, mid.y - s), ImVec2(mid.x - d * s, mid.y + s), ic);
        }
        if (!c.label.empty()) {
            float size = std::min((b.y - a.y) * 0.36f, 40 * scale);
            ImVec2 ts = bold_->CalcTextSizeA(size, FLT_MAX, 0, c.label.c_str());
            if (ts.x > (b.x - a.x) * 0.85f) {  // long words shrink to fit
                // Text width grows in proportion to size, so one correction is enough: a label 170
                // wide on a key 100 wide may take 85, and the size is halved. It is measured again
                // because the centring below needs the new extent.
                size *= (b.x - a.x) * 0.85f / ts.x;
                ts = bold_->CalcTextSizeA(size, FLT_MAX, 0, c.label.c_str());
            }
            dl->AddText(bold_, size, ImVec2(mid.x - ts.x * 0.5f, mid.y - ts.y * 0.5f),
                        darkLabel ? IM_COL32(20, 22, 28, 255) : IM_COL32(255, 255, 255, 235), c.label.c_str());
        }
    }
}

void UiRenderer::DrawAdvert(float, float) {}

}  // namespace platform
