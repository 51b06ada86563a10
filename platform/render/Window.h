#pragma once
// The SDL2 window and its OpenGL 3.3 core context.
#include <string>

struct SDL_Window;

namespace platform {

struct WindowConfig {
    std::string title = "Patroli";
    int width = 1280, height = 720;
    bool fullScreen = false;
    bool resizable = true;
    bool hidden = false;  // tests and benchmarks may draw without showing
};

class Window {
public:
    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // False, with the SDL reason in `error`, when no window or context can be had.
    bool Open(const WindowConfig& cfg, std::string& error);
    void Close();
    bool isOpen() const { return window_ != nullptr; }

    SDL_Window* sdl() const { return window_; }
    void* glContext() const { return context_; }
    // Drawable size in pixels.
    int width() const;
    int height() const;
    bool fullScreen() const { return fullScreen_; }
    void SetSize(int w, int h);
    void SetFullScreen(bool on);
    void SetVSync(int interval);
    void Swap();

private:
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    bool fullScreen_ = false;
    bool ownsVideo_ = false;
};

}  // namespace platform
