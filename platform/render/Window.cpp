/*
 * Opens one SDL window with a core-profile OpenGL context and wraps its size, full-screen mode,
 * swap interval and buffer swap. Open acquires the video subsystem, the window and the context in
 * that order, and Close releases them in reverse. The remaining methods test window_ first, so
 * without a window they do nothing or return 0.
 */
#include "platform/render/Window.h"
#include <SDL.h>
#include <epoxy/gl.h>

namespace platform {

Window::~Window() { Close(); }

bool Window::Open(const WindowConfig& cfg, std::string& error) {
    // Video is started only when nobody has yet; ownsVideo_ remembers this so that Close never
    // shuts down a subsystem other code started.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return false;
        }
        ownsVideo_ = true;
    }
    // SDL reads these attributes while creating the window and context, so they must be set before
    // both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (cfg.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (cfg.fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (cfg.hidden) flags |= SDL_WINDOW_HIDDEN;
    window_ = SDL_CreateWindow(cfg.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, cfg.width, cfg.height, flags);
    if (!window_) {
        // The message is copied before Close, whose own SDL calls could replace it.
        error = SDL_GetError();
        Close();
        return false;
    }
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
        error = SDL_GetError();
        Close();
        return false;
    }
    SDL_GL_MakeCurrent(window_, context_);
    // epoxy reports major * 10 + minor, so 3.3 reads as 33; the query needs the context made
    // current first.
    if (epoxy_gl_version() < 33) {
        error = "OpenGL 3.3 is not available";
        Close();
        return false;
    }
    fullScreen_ = cfg.fullScreen;
    return true;
}

void Window::Close() {
    if (context_) SDL_GL_DeleteContext(context_);
    context_ = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (ownsVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    ownsVideo_ = false;
}

int Window::width() const {
    int w = 0, h = 0;
    if (window_) SDL_GL_GetDrawableSize(window_, &w, &h);
    return w;
}

int Window::height() const {
    int w = 0, h = 0;
    if (window_) SDL_GL_GetDrawableSize(window_, &w, &h);
    return h;
}

void Window::SetSize(int w, int h) {
    if (window_ && w > 0 && h > 0 && !fullScreen_) SDL_SetWindowSize(window_, w, h);
}

void Window::SetFullScreen(bool on) {
    if (!window_ || on == fullScreen_) return;
    // The flag follows only a successful switch, so a refused one can be tried again.
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) fullScreen_ = on;
}

void Window::SetVSync(int interval) {
    // Any count above 0 waits for one blank; the driver may refuse it.
    if (window_) SDL_GL_SetSwapInterval(interval > 0 ? 1 : 0);
}

void Window::Swap() {
    if (window_) SDL_GL_SwapWindow(window_);
}

}  // namespace platform
