#pragma once
// Draws the scene each frame: the enabled cameras in depth order into their viewports (one
// that a later camera covers is skipped), meshes (big ones in tiles, each culled on its own)
// lit by one directional light with a shadow map around the camera that is seen, lines, the
// main camera's image effects on the picture that is seen, then the UI canvases and any
// overlays, and presents the frame.
#include "platform/core/Engine.h"
#include "platform/render/Components.h"
#include "platform/render/Gpu.h"
#include "platform/render/Window.h"
#include <chrono>
#include <cstdint>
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

    // The camera that counts as the main view this frame (null without cameras): it carries
    // the image effects the settings switch.
    Camera* MainCamera() const;
    // Drawing components announce themselves while they are active and enabled, so a frame
    // never scans every behaviour.
    void Track(MeshRenderer* m, bool on);
    void Track(Camera* c, bool on);
    void Track(LineRenderer* l, bool on);
    void Track(Light* l, bool on);
    UiRenderer& ui() { return *ui_; }
    GpuTextures& textures() { return textures_; }
    Window& window() { return window_; }
    bool ok() const { return ok_; }

    struct Stats {
        int cameras = 0, camerasCovered = 0, meshesDrawn = 0, meshesCulled = 0, lines = 0, samples = 0;
        int drawCalls = 0, shadowSize = 0;
        bool bloom = false, blur = false, shadows = false;
        Camera* seen = nullptr;  // the full-window camera on top, which shadows and effects follow
    };
    const Stats& stats() const { return stats_; }

private:
    // A big mesh (a map's merged ground, roads, buildings) is cut into squares of the ground
    // plane, each a run of its index buffer with its own bounds, so the camera and the shadow
    // pass skip the squares they do not see.
    struct Tile {
        int first = 0, count = 0;  // in indices
        Vec3 center{0}, extent{0};
    };
    // GPU buffers of one mesh's contents; meshes with the same small contents share one, so
    // their copies draw as instances of it.
    struct Geometry {
        unsigned vao = 0, vbo = 0, ibo = 0;
        int count = 0;
        Vec3 center{0}, extent{0};
        std::vector<Tile> tiles;  // empty: drawn whole
        uint64_t hash = 0;
        std::vector<float> vertices;  // kept for small meshes only, to tell equal contents apart
        std::vector<unsigned> indices;
        ~Geometry();
    };
    struct GpuMesh {
        std::shared_ptr<Geometry> geometry;
        unsigned long version = ~0ul;
        std::weak_ptr<MeshData> source;
    };
    struct Target {
        unsigned fbo = 0, color = 0, depth = 0;  // textures, or renderbuffers when multisampled
        bool depthTexture = false;
        int width = 0, height = 0, samples = 0;
    };
    struct DrawItem {
        MeshRenderer* mr;
        Geometry* geo;
        Mat4 model;
        Vec3 center;  // bounding sphere in world space
        float radius;
        float distance;
        unsigned texture;
        int first = 0, count = 0;  // the indices drawn: the whole mesh or one tile
        bool tile = false;
        Vec3 boxCenter{0}, boxExtent{0};  // a tile's bounds in world space, axis-aligned
    };
    // What one instance carries to the vertex shader: its world matrix, the matrix for its
    // normals and its material colour.
    struct Instance {
        Mat4 model;
        Vec4 normal[3];
        Vec4 color;
    };
    struct MeshUniforms {
        int uvST = -1, emissive = -1, transparent = -1, textured = -1;
    };
    struct PostUniforms {
        int brightThreshold = -1, blurStep = -1, overlayScale = -1;
    };

    bool Init();
    bool EnsurePostPrograms();
    void ApplyQuality();
    void EnsureTargets(int w, int h, int samples);
    void MakeTarget(Target& t, int w, int h, int samples, bool withDepth, bool depthTexture = false);
    void FreeTarget(Target& t);
    GpuMesh* Mesh(const std::shared_ptr<MeshData>& m);
    void CollectDrawItems();
    void UploadFrameBlock(const Mat4& viewProj, Vec3 camPos, Light* light);
    void DrawInstanced(const std::vector<const DrawItem*>& items, bool withMaterial, bool transparent);
    void ShadowPass(Camera* seen, Light* light);
    void DrawCamera(Camera& cam, int w, int h, Light* light, Camera* effects);
    void DrawLines(Camera& cam, const Mat4& viewProj, Vec3 camPos);
    void PostProcess(Camera& cam, int w, int h);
    void Blur(unsigned srcTex, Target& dst, Target& tmp, int iterations, float spread);
    unsigned MaterialTexture(const Material* m);

    Engine& engine_;
    Window& window_;
    std::unique_ptr<UiRenderer> ui_;
    GpuTextures textures_;
    bool ok_ = false;
    bool shutdown_ = false;
    bool es_ = false;

    unsigned meshProgram_ = 0, shadowProgram_ = 0, brightProgram_ = 0, blurProgram_ = 0, overlayProgram_ = 0;
    bool postTried_ = false;
    MeshUniforms meshU_;
    PostUniforms postU_;
    unsigned frameUbo_ = 0, instanceVbo_ = 0;
    unsigned emptyVao_ = 0, lineVao_ = 0, lineVbo_ = 0;
    Target scene_, resolve_, half_[3], quarter_[2], shadow_;
    Mat4 lightViewProj_{1};
    int shadowTaps_ = 0;  // 0 while there is no shadow map this frame
    std::unordered_map<const MeshData*, GpuMesh> meshes_;
    std::unordered_map<uint64_t, std::vector<std::weak_ptr<Geometry>>> shared_;
    std::vector<DrawItem> opaque_, transparent_;
    std::vector<Instance> instances_;
    std::vector<float> lineVertices_;
    long frames_ = 0;

    // The drawing components, in the order they were enabled.
    std::vector<Handle<MeshRenderer>> meshRenderers_;
    std::vector<Handle<Camera>> cameras_;
    std::vector<Handle<LineRenderer>> lines_;
    std::vector<Handle<Light>> lights_;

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
