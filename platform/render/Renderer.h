#pragma once
// Draws the scene each frame: every enabled camera in depth order into its viewport, meshes
// lit by one directional light with a shadow map, lines, the main camera's image effects,
// then the UI canvases and any overlays, and presents the frame.
#include "platform/core/Engine.h"
#include "platform/render/Components.h"
#include "platform/render/Gpu.h"
#include "platform/render/Window.h"
#include <chrono>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace platform {

class UiRenderer;
class TouchControls;

class Renderer : public Service {
public:
    Renderer(Engine& engine, Window& window);
    ~Renderer() override;

    // The engine's render point: draw, capture if asked, present. The window loop holds the
    // frame rate, after the frame's end.
    void OnRender() override;
    // Compiles every shader of the renderer for desktop OpenGL or, with `es`, OpenGL ES 3;
    // false and the compiler's message when one fails.
    static bool CheckShaders(bool es, std::string& error);
    // Frees every GPU resource while the context still exists; later frames draw nothing.
    void Shutdown();

    // One frame into the back buffer without presenting it.
    void DrawFrame();
    void Present();
    // Reads the back buffer (after DrawFrame, before Present) as RGBA8, top row first.
    bool ReadFrame(Texture& out);
    // The next OnRender keeps a copy of its picture in capturedFrame().
    void RequestCapture() { captureNext_ = true; }
    const Texture& capturedFrame() const { return captured_; }
    bool hasCapture() const { return !captured_.empty(); }

    // Extra ImGui drawing after the canvases (the console overlay).
    void SetOverlay(std::function<void()> fn) { overlay_ = std::move(fn); }

    // The camera that counts as the main view this frame (null without cameras).
    Camera* MainCamera() const;
    UiRenderer& ui() { return *ui_; }
    GpuTextures& textures() { return textures_; }
    Window& window() { return window_; }
    bool ok() const { return ok_; }

    struct Stats {
        int cameras = 0, meshesDrawn = 0, meshesCulled = 0, lines = 0, samples = 0;
        bool bloom = false, blur = false, shadows = false;
    };
    const Stats& stats() const { return stats_; }

private:
    struct GpuMesh {
        unsigned vao = 0, vbo = 0, ibo = 0;
        int count = 0;
        unsigned long version = ~0ul;
        std::weak_ptr<MeshData> source;
        Vec3 center{0}, extent{0};
    };
    struct Target {
        unsigned fbo = 0, color = 0, depth = 0;  // textures, or renderbuffers when multisampled
        bool depthTexture = false;
        int width = 0, height = 0, samples = 0;
    };
    struct DrawItem {
        MeshRenderer* mr;
        GpuMesh* mesh;
        Mat4 model;
        float distance;
    };

    bool Init();
    void ApplyQuality();
    void EnsureTargets(int w, int h, int samples);
    void MakeTarget(Target& t, int w, int h, int samples, bool withDepth, bool depthTexture = false);
    void FreeTarget(Target& t);
    GpuMesh* Mesh(const std::shared_ptr<MeshData>& m);
    void ShadowPass(Camera* main, Light* light);
    void DrawCamera(Camera& cam, int w, int h, Light* light, bool isMain);
    void DrawLines(Camera& cam, const Mat4& viewProj, Vec3 camPos);
    void PostProcess(Camera& cam, int w, int h);
    void Blur(unsigned srcTex, int iterations, float spread);
    unsigned MaterialTexture(const Material* m);

    Engine& engine_;
    Window& window_;
    std::unique_ptr<UiRenderer> ui_;
    GpuTextures textures_;
    bool ok_ = false;
    bool shutdown_ = false;
    bool es_ = false;

    unsigned meshProgram_ = 0, shadowProgram_ = 0, brightProgram_ = 0, blurProgram_ = 0, compositeProgram_ = 0, copyProgram_ = 0;
    unsigned emptyVao_ = 0, lineVao_ = 0, lineVbo_ = 0;
    Target scene_, resolve_, half_[3], shadow_;
    int shadowSize_ = 2048;
    Mat4 lightViewProj_{1};
    bool shadowsOn_ = false;
    std::unordered_map<const MeshData*, GpuMesh> meshes_;
    std::vector<DrawItem> opaque_, transparent_;
    long frames_ = 0;

    unsigned long qualityVersion_ = ~0ul;
    QualitySettings applied_;
    bool appliedFullScreen_ = false;
    int maxSamples_ = 0;

    bool captureNext_ = false;
    Texture captured_;
    std::function<void()> overlay_;
    Stats stats_;
};

}  // namespace platform
