#include "app/Windowed.h"
#include "app/Console.h"
#include "platform/ads/AdService.h"
#include "platform/audio/AudioDevice.h"
#include "platform/core/Engine.h"
#include "platform/core/Format.h"
#include "platform/gallery/GalleryPicker.h"
#include "platform/input/TouchControls.h"
#include "platform/render/Renderer.h"
#include "platform/render/UiRenderer.h"
#include "platform/render/Window.h"
#include <SDL.h>
#include <imgui.h>
#include <algorithm>
#include <cfloat>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

using namespace platform;

namespace app {

namespace {

// What the open window needs between frames; one window per process.
struct Runtime {
    Engine* engine = nullptr;
    Console* console = nullptr;
    Window window;
    Renderer* renderer = nullptr;
    TouchControls* touch = nullptr;
    std::unique_ptr<AudioDevice> openingAudio;  // finding its device while the first frame draws
    AudioDevice* audio = nullptr;
    bool closeRequested = false;
    bool consoleOpen = false;
    bool closeAdvert = false;  // the advert's close button, acted on between frames
    bool focusConsoleInput = false;
    char consoleInput[512] = "";
    std::deque<std::string> consoleLines;
    std::vector<std::string> pendingCommands;  // typed in the overlay, run between frames
    std::map<SDL_FingerID, int> fingers;
    bool pickerOpen = false;
    char pickerPath[1024] = "";
    std::vector<std::string> pickerFiles;
    std::vector<std::shared_ptr<Texture>> thumbs;
    size_t thumbsMade = 0;
    int nextFinger = 1;
    // Frame pacing: a frame starts no sooner than 1/targetFrameRate after the last one ended.
    bool limitFrameRate = true;  // off for scripted runs, which go as fast as they can
    std::chrono::steady_clock::time_point lastFrameEnd{};
    double longestFrame = 0;  // wall-clock seconds of the slowest frame since the last reset
    long longestFrameAt = 0;  // and its frame number
};
Runtime* g_rt = nullptr;

constexpr double kLongestFrame = 0.25;

// `frametime`: the slowest frame (wall clock, events to the end of drawing) since the last
// reset; `frametime reset`; `frametime below S` fails when that frame took S seconds or more.
void FrameTimeCommand(Runtime& rt, CommandLine& l) {
    if (l.Has(2) && l.args[1] == "reset") {
        rt.longestFrame = 0;
        rt.longestFrameAt = 0;
        return;
    }
    char line[96];
    std::snprintf(line, sizeof line, "longest frame %.3f s (frame %ld)", rt.longestFrame, rt.longestFrameAt);
    if (l.Has(2) && l.args[1] == "below") {
        double limit = 0;
        if (!l.Has(3) || !ParseFloat(l.args[2], limit) || !(limit > 0)) l.Fail("frametime below: a positive number of seconds");
        if (rt.longestFrame >= limit) l.Fail(line);
    }
    l.out << line << "\n";
}

KeyCode FromSdl(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) return (KeyCode)k;  // letters share their character codes
    if (k >= SDLK_0 && k <= SDLK_9) return (KeyCode)k;
    switch (k) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return KeyCode::Return;
        case SDLK_ESCAPE: return KeyCode::Escape;
        case SDLK_SPACE: return KeyCode::Space;
        case SDLK_BACKSPACE: return KeyCode::Backspace;
        case SDLK_TAB: return KeyCode::Tab;
        case SDLK_UP: return KeyCode::UpArrow;
        case SDLK_DOWN: return KeyCode::DownArrow;
        case SDLK_LEFT: return KeyCode::LeftArrow;
        case SDLK_RIGHT: return KeyCode::RightArrow;
        case SDLK_LSHIFT: return KeyCode::LeftShift;
        case SDLK_RSHIFT: return KeyCode::RightShift;
        case SDLK_LCTRL: return KeyCode::LeftControl;
        case SDLK_RCTRL: return KeyCode::RightControl;
        default: return KeyCode::None;
    }
}

void AddConsoleText(Runtime& rt, const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) rt.consoleLines.push_back(line);
    while (rt.consoleLines.size() > 400) rt.consoleLines.pop_front();
}

void PumpEvents(Runtime& rt) {
    UiRenderer& ui = rt.renderer->ui();
    int winW = 1, winH = 1;
    SDL_GetWindowSize(rt.window.sdl(), &winW, &winH);
    rt.touch->SetWindowHeight(winH);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // The backquote opens the console; its character must not land in a text box.
        if (e.type == SDL_TEXTINPUT && std::string(e.text.text) == "`") continue;
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_BACKQUOTE) {
            if (!e.key.repeat) {
                rt.consoleOpen = !rt.consoleOpen;
                rt.focusConsoleInput = rt.consoleOpen;
            }
            continue;
        }
        ui.ProcessEvent(&e);
        switch (e.type) {
            case SDL_QUIT: rt.closeRequested = true; break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) rt.closeRequested = true;
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) rt.touch->CancelPointers();
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                bool down = e.type == SDL_KEYDOWN;
                // While a text box has the keyboard, keys go to it, not to the car; releases
                // still pass so nothing stays held.
                if (down && ui.wantsKeyboard()) break;
                rt.touch->KeyEvent(FromSdl(e.key.keysym.sym), down, e.key.repeat != 0);
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT && !ImGui::GetIO().WantTextInput)
                    rt.touch->PointerDown(0, {(float)e.button.x, (float)e.button.y});
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which != SDL_TOUCH_MOUSEID) rt.touch->PointerMove(0, {(float)e.motion.x, (float)e.motion.y});
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                    rt.touch->PointerUp(0, {(float)e.button.x, (float)e.button.y});
                break;
            case SDL_FINGERDOWN: {
                int id = rt.nextFinger++;
                if (rt.nextFinger > 1000000) rt.nextFinger = 1;
                rt.fingers[e.tfinger.fingerId] = id;
                rt.touch->PointerDown(id, {e.tfinger.x * winW, e.tfinger.y * winH});
                break;
            }
            case SDL_FINGERMOTION: {
                auto it = rt.fingers.find(e.tfinger.fingerId);
                if (it != rt.fingers.end()) rt.touch->PointerMove(it->second, {e.tfinger.x * winW, e.tfinger.y * winH});
                break;
            }
            case SDL_FINGERUP: {
                auto it = rt.fingers.find(e.tfinger.fingerId);
                if (it != rt.fingers.end()) {
                    rt.touch->PointerUp(it->second, {e.tfinger.x * winW, e.tfinger.y * winH});
                    rt.fingers.erase(it);
                }
                break;
            }
            default: break;
        }
    }
    rt.touch->Flush();
}

void DrawConsole(Runtime& rt) {
    if (!rt.consoleOpen) return;
    UiRenderer& ui = rt.renderer->ui();
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(std::min(900.f, io.DisplaySize.x - 40), std::min(520.f, io.DisplaySize.y - 40)), ImGuiCond_FirstUseEver);
    ImGui::PushFont(ui.smallFont());
    if (ImGui::Begin("Console", &rt.consoleOpen)) {
        float inputH = ImGui::GetFrameHeightWithSpacing();
        ImGui::BeginChild("##lines", ImVec2(0, -inputH), true);
        // The debug log, then what the typed commands answered.
        const auto& log = rt.engine->log().entries();
        size_t from = log.size() > 300 ? log.size() - 300 : 0;
        for (size_t i = from; i < log.size(); ++i) {
            const auto& en = log[i];
            ImVec4 c = en.level == LogLevel::Error ? ImVec4(1, 0.4f, 0.4f, 1) : en.level == LogLevel::Warning ? ImVec4(1, 0.85f, 0.3f, 1) : ImVec4(0.85f, 0.88f, 0.95f, 1);
            ImGui::TextColored(c, "[%ld] %s", en.frame, en.text.c_str());
        }
        for (auto& l : rt.consoleLines) ImGui::TextColored(ImVec4(0.5f, 0.9f, 1, 1), "%s", l.c_str());
        if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 4) ImGui::SetScrollHereY(1);
        ImGui::EndChild();
        ImGui::PushItemWidth(-1);
        if (rt.focusConsoleInput) {
            ImGui::SetKeyboardFocusHere();
            rt.focusConsoleInput = false;
        }
        if (ImGui::InputText("##cmd", rt.consoleInput, sizeof rt.consoleInput, ImGuiInputTextFlags_EnterReturnsTrue)) {
            std::string cmd = rt.consoleInput;
            if (!cmd.empty()) rt.pendingCommands.push_back(cmd);
            rt.consoleInput[0] = 0;
            rt.focusConsoleInput = true;
        }
        ImGui::PopItemWidth();
    }
    ImGui::End();
    ImGui::PopFont();
}

// The ad service's adverts: banners in their screen places, a full-screen advert with its
// close button on top of everything.
void DrawAdverts(Runtime& rt) {
    auto* ads = rt.engine->GetService<AdService>();
    if (!ads) return;
    ImGuiIO& io = ImGui::GetIO();
    float w = io.DisplaySize.x, h = io.DisplaySize.y;
    UiRenderer& ui = rt.renderer->ui();
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    for (auto& b : ads->Banners()) {
        if (!b.loaded || !b.visible) continue;
        float bw = b.width < 0 ? w : (float)b.width, bh = (float)b.height;
        float x = (float)b.x, y = (float)b.y;
        if (b.relative) {
            bool left = b.position == AdPosition::TopLeft || b.position == AdPosition::BottomLeft;
            bool right = b.position == AdPosition::TopRight || b.position == AdPosition::BottomRight;
            bool top = b.position == AdPosition::Top || b.position == AdPosition::TopLeft || b.position == AdPosition::TopRight;
            bool bottom = b.position == AdPosition::Bottom || b.position == AdPosition::BottomLeft || b.position == AdPosition::BottomRight;
            x = left ? 0 : right ? w - bw : (w - bw) * 0.5f;
            y = (top ? 0 : bottom ? h - bh : (h - bh) * 0.5f) + b.offsetY;
        }
        fg->AddRectFilled(ImVec2(x, y), ImVec2(x + bw, y + bh), IM_COL32(250, 250, 250, 235), 4);
        fg->AddRect(ImVec2(x, y), ImVec2(x + bw, y + bh), IM_COL32(60, 60, 60, 255), 4, 0, 1.5f);
        // The local ad service serves test adverts only; say so on each.
        std::string label = std::string("TEST AD  ") + (b.kind == AdKind::NativeBanner ? "native banner " : "banner ") + b.name;
        fg->AddRectFilled(ImVec2(x, y), ImVec2(x + 6, y + bh), IM_COL32(230, 120, 20, 255), 4);
        fg->AddText(ui.smallFont(), 20, ImVec2(x + 14, y + bh * 0.5f - 10), IM_COL32(40, 40, 40, 255), label.c_str());
    }
    auto showing = ads->Showing();
    if (!showing) return;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    ImGui::SetNextWindowFocus();
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.05f, 0.05f, 0.07f, 0.97f));
    ImGui::Begin("##advert", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The advert's label in the game's language (1 is Indonesian, anything else English).
    bool indonesian = rt.engine->prefs().GetInt("other_language_value") == 1;
    const char* title = showing->kind == AdKind::RewardedVideo ? (indonesian ? "Video berhadiah percobaan" : "Test rewarded video")
                                                                : (indonesian ? "Iklan percobaan" : "Test advertisement");
    ImVec2 ts = ui.bigFont()->CalcTextSizeA(56, FLT_MAX, 0, title);
    dl->AddText(ui.bigFont(), 56, ImVec2((w - ts.x) * 0.5f, h * 0.42f), IM_COL32(255, 255, 255, 255), title);
    ImGui::PushFont(ui.smallFont());
    ImGui::SetCursorScreenPos(ImVec2(w - 110, 30));
    if (ImGui::Button("X", ImVec2(80, 80))) rt.closeAdvert = true;
    ImGui::PopFont();
    ImGui::End();
    ImGui::PopStyleColor();
}

// The gallery picker's panel while a pick waits: the pictures folder's PNG files with
// thumbnails, a path field, and cancel.
void DrawPicker(Runtime& rt) {
    auto* picker = rt.engine->GetService<GalleryPicker>();
    if (!picker || !picker->waiting()) {
        rt.pickerOpen = false;
        return;
    }
    UiRenderer& ui = rt.renderer->ui();
    if (!rt.pickerOpen) {
        rt.pickerOpen = true;
        rt.pickerPath[0] = 0;
        rt.pickerFiles = GalleryPicker::ListImages(GalleryPicker::PicturesDir());
        rt.thumbs.assign(rt.pickerFiles.size(), nullptr);
        rt.thumbsMade = 0;
    }
    // Two thumbnails a frame, so a folder of large photos does not stall the game; a file that
    // will not load gets none.
    for (int k = 0; k < 2 && rt.thumbsMade < rt.pickerFiles.size(); ++k, ++rt.thumbsMade)
        rt.thumbs[rt.thumbsMade] = GalleryPicker::LoadImageAtPath(rt.pickerFiles[rt.thumbsMade], 96);
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(std::min(760.f, io.DisplaySize.x - 40), std::min(520.f, io.DisplaySize.y - 40)));
    ImGui::PushFont(ui.smallFont());
    const auto& req = *picker->waiting();
    std::optional<std::optional<std::string>> answer;
    if (ImGui::Begin((req.title + "###picker").c_str(), nullptr, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::TextUnformatted(GalleryPicker::PicturesDir().c_str());
        ImGui::BeginChild("##pictures", ImVec2(0, -2 * ImGui::GetFrameHeightWithSpacing()), true);
        float avail = ImGui::GetContentRegionAvail().x;
        int perRow = std::max(1, (int)(avail / 120));
        for (size_t i = 0; i < rt.pickerFiles.size(); ++i) {
            ImGui::PushID((int)i);
            ImGui::BeginGroup();
            unsigned tex = rt.thumbs[i] ? rt.renderer->textures().Get(rt.thumbs[i]) : 0;
            bool chosen = tex ? ImGui::ImageButton((ImTextureID)(intptr_t)tex, ImVec2(96, 96))
                              : ImGui::Button(i < rt.thumbsMade ? "?" : "...", ImVec2(104, 104));
            std::string name = std::filesystem::path(rt.pickerFiles[i]).filename().string();
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 104);
            ImGui::TextUnformatted(name.c_str());
            ImGui::PopTextWrapPos();
            ImGui::EndGroup();
            if (chosen) answer = std::optional<std::string>(rt.pickerFiles[i]);
            if ((int)(i % perRow) != perRow - 1) ImGui::SameLine();
            ImGui::PopID();
        }
        if (rt.pickerFiles.empty()) ImGui::TextUnformatted("No PNG pictures here; type a path below.");
        ImGui::EndChild();
        ImGui::PushItemWidth(-200);
        bool enter = ImGui::InputTextWithHint("##path", "/path/to/picture.png", rt.pickerPath, sizeof rt.pickerPath,
                                              ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::PopItemWidth();
        ImGui::SameLine();
        if ((ImGui::Button("Open") || enter) && rt.pickerPath[0]) answer = std::optional<std::string>(std::string(rt.pickerPath));
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) answer = std::optional<std::string>();
    }
    ImGui::End();
    ImGui::PopFont();
    if (answer) {
        picker->Answer(*answer);
        rt.pickerOpen = false;
        rt.thumbs.clear();
    }
}

// Commands typed in the overlay run here, outside the engine's tick: `frames N` ticks again.
void RunPendingCommands(Runtime& rt) {
    auto cmds = std::move(rt.pendingCommands);
    rt.pendingCommands.clear();
    for (auto& cmd : cmds) {
        AddConsoleText(rt, "> " + cmd);
        std::ostringstream out;
        auto st = rt.console->Execute(cmd, out);
        AddConsoleText(rt, out.str());
        if (st == Console::Status::Failed) AddConsoleText(rt, "(failed)");
        if (st == Console::Status::Quit) rt.engine->Quit();
    }
}

}  // namespace

// Holds the frame rate the quality settings ask for, once the frame has ended.
static void Pace(Runtime& rt) {
    int fps = rt.engine->quality().settings().targetFrameRate;
    auto now = std::chrono::steady_clock::now();
    if (rt.limitFrameRate && fps > 0) {
        auto next = rt.lastFrameEnd + std::chrono::nanoseconds(1000000000LL / fps);
        if (next > now) {
            std::this_thread::sleep_until(next);
            now = next;
        }
    }
    rt.lastFrameEnd = now;
}

void WindowFrame(Engine& engine, double dt) {
    Runtime* rt = g_rt;
    if (!rt || rt->engine != &engine) {
        engine.Tick(dt);
        return;
    }
    auto start = std::chrono::steady_clock::now();
    PumpEvents(*rt);
    if (rt->closeRequested) engine.Quit();
    // A full-screen advert holds the whole game, as a phone does: only the window is drawn, for
    // its close button. Adverts that close themselves (scripts) run on game time instead.
    auto* ads = engine.GetService<AdService>();
    if (ads && ads->Showing() && !ads->settings.autoClose) {
        rt->renderer->DrawFrame();
        rt->renderer->Present();
    } else {
        engine.Tick(dt);  // physics, input, update, routines, late update, scene load, render, end of frame
    }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (took > rt->longestFrame) {
        rt->longestFrame = took;
        rt->longestFrameAt = engine.frameCount();
    }
    if (rt->openingAudio) {
        auto audio = std::move(rt->openingAudio);
        if (audio->FinishOpen()) rt->audio = engine.SetService(std::move(audio));
    }
    if (rt->closeAdvert) {
        rt->closeAdvert = false;
        if (ads) ads->CloseShowing();
    }
    Pace(*rt);
}

int RunWindowed(Engine& engine, const AppOptions& opt, Console& console) {
    auto rt = std::make_unique<Runtime>();
    rt->engine = &engine;
    rt->console = &console;
    bool full = opt.fullscreen || engine.quality().settings().fullScreen;
    Quality::SetResolution(opt.width, opt.height, full);

    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::cerr << "cannot start the window: " << SDL_GetError() << "\n";
        return 1;
    }
    rt->openingAudio = std::make_unique<AudioDevice>(engine);
    rt->openingAudio->BeginOpen();
    WindowConfig wc;
    wc.width = opt.width;
    wc.height = opt.height;
    wc.fullScreen = full;
    std::string err;
    if (!rt->window.Open(wc, err)) {
        std::cerr << "cannot open the window: " << err << "\n";
        rt->openingAudio.reset();
        SDL_Quit();
        return 1;
    }
    rt->touch = engine.SetService(std::make_unique<TouchControls>(engine));
    rt->renderer = engine.SetService(std::make_unique<Renderer>(engine, rt->window));
    if (!rt->renderer->ok()) std::cerr << "the renderer could not start; see the log\n";
    Runtime* raw = rt.get();
    rt->renderer->SetOverlay([raw] {
        DrawAdverts(*raw);
        DrawPicker(*raw);
        DrawConsole(*raw);
    });
    g_rt = raw;
    console.AddCommand({"frametime", "frametime [reset | below S]        the slowest frame since the reset (windowed runs)",
                        [raw](CommandLine& l) { FrameTimeCommand(*raw, l); }});

    console.AddCommand({"screenshot", "screenshot FILE.png  write the frame as it is now (windowed runs)", [raw](CommandLine& l) {
        if (!l.Has(2)) l.Fail("expected a file");
        Texture shot;
        raw->renderer->DrawFrame();
        bool ok = raw->renderer->ReadFrame(shot);
        raw->renderer->Present();
        std::string why;
        if (!ok || !SavePng(l.args[1], shot, &why)) l.Fail("cannot write screenshot " + l.args[1] + ": " + why);
        l.out << "screenshot " << l.args[1] << "\n";
    }});

    int rc = 0;
    if (!opt.script.empty()) {
        // Scripts run as fast as frames can be drawn, and nobody is there to close adverts.
        rt->limitFrameRate = false;
        AdService::GetInstance().settings.autoClose = true;
        std::vector<std::string> lines;
        std::string why;
        if (!Console::ReadScript(opt.script, lines, why)) {
            std::cerr << why << "\n";
            rc = 1;
        }
        // A player's first tap comes after the first frame, when the scene's behaviours have
        // started; a script's does too.
        if (rc == 0) WindowFrame(engine, opt.dt);
        for (auto& line : lines) {
            auto st = console.Execute(line, std::cout);
            if (st == Console::Status::Failed) {
                rc = 1;
                break;
            }
            if (st == Console::Status::Quit || rt->closeRequested) break;
        }
        if (rc == 0 && !opt.screenshot.empty()) {
            // The picture of the state the script left, without advancing the game.
            Texture shot;
            rt->renderer->DrawFrame();
            bool ok = rt->renderer->ReadFrame(shot);
            rt->renderer->Present();
            std::string why;
            if (!ok || !SavePng(opt.screenshot, shot, &why)) {
                std::cerr << "cannot write screenshot " << opt.screenshot << ": " << why << "\n";
                rc = 1;
            } else {
                std::cout << "screenshot " << opt.screenshot << "\n";
            }
        }
    } else {
        auto last = std::chrono::steady_clock::now();
        while (!rt->closeRequested && !engine.quitRequested()) {
            auto now = std::chrono::steady_clock::now();
            // A slow machine plays at real speed; only a long pause (the window dragged, the
            // machine asleep) is cut short, so the game does not jump.
            double dt = std::clamp(std::chrono::duration<double>(now - last).count(), 0.0, kLongestFrame);
            last = now;
            WindowFrame(engine, dt);
            RunPendingCommands(*rt);
        }
        if (!opt.screenshot.empty()) {
            Texture shot;
            rt->renderer->DrawFrame();
            if (!rt->renderer->ReadFrame(shot) || !SavePng(opt.screenshot, shot)) rc = 1;
        }
    }
    std::cout.flush();

    // The engine may outlive the window: its services stay installed but go quiet.
    g_rt = nullptr;
    rt->openingAudio.reset();
    if (rt->audio) rt->audio->Close();
    rt->renderer->SetOverlay(nullptr);
    rt->renderer->Shutdown();
    rt->window.Close();
    SDL_Quit();
    return rc;
}

}  // namespace app
