#pragma once
// A 1280x720 window and the software renderer on the private X server, with an engine behind
// them, for the render benchmarks. Include once per benchmark program (it brings the X server).
#include "platform/core/Engine.h"
#include "platform/render/Components.h"
#include "platform/render/Renderer.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"
#include <SDL.h>
#include <cstdint>
#include <epoxy/gl.h>
#include <memory>
#include <string>

namespace benchsupport {

struct RenderBench {
    testsupport::TempDir dir;
    std::unique_ptr<platform::Engine> engine;
    std::unique_ptr<platform::Window> window;
    platform::Renderer* renderer = nullptr;

    // seed 0 seeds the engine from the clock.
    bool Open(std::string& why, uint64_t seed = 0) {
        if (!rendertest::EnsureXServer(&why)) return false;
        platform::QualitySettings q;
        q.targetFrameRate = 0;
        q.vSyncCount = 0;
        q.width = 1280;
        q.height = 720;
        platform::EngineConfig cfg;
        cfg.dataDir = dir.str();
        cfg.headless = false;
        cfg.seed = seed;
        engine = std::make_unique<platform::Engine>(cfg);
        engine->log().echo = false;
        engine->quality().Apply(q);
        window = std::make_unique<platform::Window>();
        platform::WindowConfig wc;
        wc.width = 1280;
        wc.height = 720;
        wc.resizable = false;
        if (!window->Open(wc, why)) return false;
        renderer = engine->SetService(std::make_unique<platform::Renderer>(*engine, *window));
        return renderer->ok();
    }
    ~RenderBench() {
        if (renderer) renderer->Shutdown();
        engine.reset();
        window.reset();
    }
    // One engine frame, waited for on the GPU side.
    void Frame() {
        SDL_PumpEvents();
        engine->Tick(1.0 / 60);
        glFinish();
    }
};

}  // namespace benchsupport
