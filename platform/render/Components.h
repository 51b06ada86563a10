#pragma once
// What the renderer draws: cameras, image effects, lights, meshes, materials and lines. These
// hold state only; the window runtime's renderer reads them each frame.
#include "platform/core/Behaviour.h"
#include "platform/core/GameObject.h"
#include "platform/core/Settings.h"
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct Texture;

struct Material {
    std::string name;
    Color color = Color::White();
    std::shared_ptr<Texture> mainTexture;
    std::string mainTextureName;  // a procedural or file texture the renderer resolves
    Vec2 mainTextureScale{1, 1};
    Vec2 mainTextureOffset{0, 0};
    bool emissive = false;     // lamps: drawn unlit, feed the glare
    bool transparent = false;  // drawn after opaque geometry with its colour's alpha
    std::string shader = "Standard";
};

// Whether this build draws materials of that shader: "Standard", "Unlit" and the fallback
// "Fur/FurAttributesShader"; every name draws with the one lit program, the name only says
// which shading a material asks for.
bool IsShaderSupported(const std::string& shader);

struct MeshData {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec2> uvs;
    std::vector<Color> colors;  // optional, per vertex
    std::vector<unsigned> indices;
    unsigned long version = 0;  // bump after editing so the renderer uploads again
    void AddBox(Vec3 center, Vec3 size, Color c = Color::White());
    void AddQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Color col = Color::White());  // counter-clockwise seen from the front
    void Append(const MeshData& other);
    void RecalculateNormals();
};

class MeshRenderer : public Behaviour {
    PATROLI_BEHAVIOUR(MeshRenderer)
public:
    void OnEnable() override;
    void OnDisable() override;
    std::shared_ptr<MeshData> mesh;
    std::shared_ptr<Material> material;
    bool castShadows = true;
    PATROLI_FIELDS(mesh, material, castShadows)
};

class Camera : public Behaviour {
    PATROLI_BEHAVIOUR(Camera)
public:
    void OnEnable() override;
    void OnDisable() override;
    float fieldOfView = 60;
    float nearClip = 0.3f;
    float farClip = 3000;
    float depth = 0;  // higher draws later, on top
    Vec4 viewport{0, 0, 1, 1};  // x, y, w, h as fractions of the window
    Color clearColor{0.53f, 0.75f, 0.95f, 1};
    bool orthographic = false;
    float orthographicSize = 60;
    int cullingMask = ~0;  // bit i: draws objects on layer i
    PATROLI_FIELDS(fieldOfView, nearClip, farClip, depth, viewport, clearColor, orthographic,
                   orthographicSize, cullingMask)
};

// Image effects on a camera, switched by enabling the component.
class BlurEffect : public Behaviour {
    PATROLI_BEHAVIOUR(BlurEffect)
public:
    float radius = 4;
    PATROLI_FIELDS(radius)
};

class BloomEffect : public Behaviour {
    PATROLI_BEHAVIOUR(BloomEffect)
public:
    float intensity = 0.8f;
    float threshold = 0.8f;
    PATROLI_FIELDS(intensity, threshold)
};

class AntiAliasing : public Behaviour {
    PATROLI_BEHAVIOUR(AntiAliasing)
public:
    int samples = 4;
    PATROLI_FIELDS(samples)
};

class Light : public Behaviour {
    PATROLI_BEHAVIOUR(Light)
public:
    void OnEnable() override;
    void OnDisable() override;
    Color color{1, 0.97f, 0.9f, 1};
    float intensity = 1;
    bool shadows = true;
    PATROLI_FIELDS(color, intensity, shadows)
};

// A straight line between two points in world space.
class LineRenderer : public Behaviour {
    PATROLI_BEHAVIOUR(LineRenderer)
public:
    void OnEnable() override;
    void OnDisable() override;
    Vec3 points[2]{{0, 0, 0}, {0, 0, 0}};
    float width = 0.4f;
    Color color{1, 0.9f, 0.1f, 1};
    void SetPosition(int i, Vec3 p) {
        if (i >= 0 && i < 2) points[i] = p;
    }
    Vec3 GetPosition(int i) const { return (i >= 0 && i < 2) ? points[i] : Vec3(0); }
    PATROLI_FIELDS(points, width, color)
};

// The quality values in force in the running engine (`Engine::quality()`). Game code reads and
// sets them with or without a window; the renderer applies a change on its next frame (a
// headless run only stores them).
struct Quality {
    static const QualitySettings& Current();
    static void Apply(const QualitySettings& s);
    static void SetResolution(int width, int height, bool fullScreen);
    static void SetTargetFrameRate(int fps);
    static void SetAntiAliasing(int samples);
    static void SetMasterTextureLimit(int limit);
    static void SetAnisotropicFiltering(bool on);
    static void SetVSyncCount(int count);
    // Bumped on every change so the renderer notices.
    static unsigned long version();
    // The window's size in pixels (the stored resolution when there is no window).
    static int screenWidth();
    static int screenHeight();
    // The renderer reports the real window size here.
    static void ReportScreenSize(int width, int height);
};

}  // namespace platform
