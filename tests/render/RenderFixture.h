/*
 * Lets a test build a small scene, draw it with the real renderer and judge the picture by
 * counting pixels. SetUp brings up the display, engine, window and renderer, and TearDown takes
 * them apart again. In between, the Add helpers put objects into the engine and return plain
 * pointers to components the test can adjust, and Frame draws them and hands back the picture for
 * Count and the colour predicates.
 */
#pragma once
// An engine with a real window and renderer on the private X server, and pixel helpers.
#include "platform/core/Engine.h"
#include "platform/render/Components.h"
#include "platform/render/Renderer.h"
#include "platform/render/UiRenderer.h"
#include "platform/ui/UI.h"
#include "tests/support/XServer.h"
#include "tests/support/TempDir.h"
#include <SDL.h>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace rendertest {

using namespace platform;

struct Rgb {
    int r, g, b;
};

// Drops alpha. Unlike Count, it does not limit x and y, so callers must stay inside the picture.
inline Rgb PixelAt(const Texture& t, int x, int y) {
    const uint8_t* p = t.at(x, y);
    return {p[0], p[1], p[2]};
}

// Pixels of the region (x0..x1, y0..y1; top row 0) that pass `pred`.
inline int Count(const Texture& t, int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& pred) {
    int n = 0;
    // x1 and y1 are exclusive, and the region is cut to the picture: 0, 0, 640, 20 covers rows 0
    // to 19, or 12800 pixels, and a region wholly outside counts 0.
    for (int y = std::max(0, y0); y < std::min(t.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(t.width, x1); ++x)
            if (pred(PixelAt(t, x, y))) ++n;
    return n;
}

// Red must clearly dominate, whatever the shading: (120, 40, 40) passes as 120 > 2 * 40 + 20,
// while (120, 60, 40) fails.
inline bool Reddish(Rgb c) { return c.r > 70 && c.r > 2 * c.g + 20 && c.r > 2 * c.b + 20; }
inline bool Greenish(Rgb c) { return c.g > 70 && c.g > c.r + 25 && c.g > c.b + 25; }
inline bool Sky(Rgb c) { return std::abs(c.r - 135) < 12 && std::abs(c.g - 191) < 12 && std::abs(c.b - 242) < 12; }

class RenderTest : public ::testing::Test {
protected:
    static constexpr int W = 640, H = 360;
    testsupport::TempDir dir;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Window> window;
    // Owned by the engine. Stays null when SetUp stops early, which TearDown relies on.
    Renderer* renderer = nullptr;
    int dumped_ = 0;

    void SetUp() override {
        std::string why;
        // Skipping leaves SetUp and bypasses the test body, but TearDown still runs, hence its
        // null checks.
        if (!EnsureXServer(&why)) GTEST_SKIP() << why;
        QualitySettings q;
        // No frame rate cap and no vertical sync, so a Tick does not wait for the clock or the
        // display.
        q.targetFrameRate = 0;
        q.vSyncCount = 0;
        q.masterTextureLimit = 0;  // full-size textures for the pictures
        q.width = W;
        q.height = H;
        EngineConfig cfg;
        cfg.dataDir = dir.str();
        cfg.seed = 1;
        cfg.headless = false;
        engine = std::make_unique<Engine>(cfg);
        engine->log().echo = false;
        engine->quality().Apply(q);
        window = std::make_unique<Window>();
        WindowConfig wc;
        wc.width = W;
        wc.height = H;
        wc.resizable = false;
        ASSERT_TRUE(window->Open(wc, why)) << why;
        renderer = engine->SetService(std::make_unique<Renderer>(*engine, *window));
        // The renderer puts its reason in the engine's log; the check for an empty log keeps
        // back() from being called on nothing.
        ASSERT_TRUE(renderer->ok()) << (engine->log().entries().empty() ? "" : engine->log().entries().back().text);
    }
    void TearDown() override {
        // The order matters: the renderer was built on the window, so it shuts down and is
        // destroyed with the engine while the window is still there.
        if (renderer) renderer->Shutdown();
        engine.reset();
        if (window) window->Close();
        window.reset();
    }

    // Ticks once and returns that frame's picture.
    Texture Frame() {
        SDL_PumpEvents();
        // Must come before the Tick, which draws the frame to be captured.
        renderer->RequestCapture();
        engine->Tick(1.0 / 60);
        EXPECT_TRUE(renderer->hasCapture());
        // PATROLI_RENDER_DUMP=DIR keeps every frame for a look.
        if (const char* d = std::getenv("PATROLI_RENDER_DUMP")) {
            auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            // Names look like BlurSoftensEdges_0.png, and the number starts at 0 for each test
            // because each gets a new fixture. The directory must already exist: SavePng does not
            // create it, and its failure is ignored here.
            SavePng(std::string(d) + "/" + info->name() + "_" + std::to_string(dumped_++) + ".png", renderer->capturedFrame());
        }
        // Returned by value, so a test can hold on to one picture while it draws the next and
        // compares them.
        return renderer->capturedFrame();
    }

    // Pass another tag for additional cameras, so that only one carries the main camera's. The
    // position is set before LookAt because the direction to the target depends on it.
    Camera* AddCamera(Vec3 pos, Vec3 target, const std::string& tag = "MainCamera") {
        auto* go = engine->CreateObject("Camera");
        go->SetTag(tag);
        go->transform().SetPosition(pos);
        go->transform().LookAt(target);
        return go->AddComponent<Camera>();
    }
    // The mesh is built around the origin and placed by the transform. Each box gets a mesh and
    // material of its own, so a test can change one without touching the others.
    MeshRenderer* AddBox(const std::string& name, Vec3 pos, Vec3 size, Color c, bool emissive = false) {
        auto* go = engine->CreateObject(name);
        go->transform().SetPosition(pos);
        auto* mr = go->AddComponent<MeshRenderer>();
        mr->mesh = std::make_shared<MeshData>();
        mr->mesh->AddBox({0, 0, 0}, size);
        mr->material = std::make_shared<Material>();
        mr->material->color = c;
        mr->material->emissive = emissive;
        return mr;
    }
    MeshRenderer* AddGround(Color c) {
        auto* go = engine->CreateObject("Ground");
        auto* mr = go->AddComponent<MeshRenderer>();
        mr->mesh = std::make_shared<MeshData>();
        // A flat square of 100 x 100 units at y = 0, its corners running clockwise as seen from
        // above.
        mr->mesh->AddQuad({-50, 0, -50}, {-50, 0, 50}, {50, 0, 50}, {50, 0, -50});
        mr->material = std::make_shared<Material>();
        mr->material->color = c;
        return mr;
    }
    Light* AddSun() {
        auto* go = engine->CreateObject("Sun");
        // From behind and to the right, so shadows fall towards the camera.
        go->transform().SetEulerAngles({50, 200, 0});
        return go->AddComponent<Light>();
    }
};

}  // namespace rendertest
