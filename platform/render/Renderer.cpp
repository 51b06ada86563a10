/*
 * Draws the scene from the tracked cameras, meshes, lines and lights. OnRender runs DrawFrame,
 * which applies quality changes, chooses the cameras worth drawing, turns mesh renderers into draw
 * items, fills the shadow map and draws the cameras by depth into one off-screen target, then
 * copies that to the window and puts the UI on top. Mesh data reaches the GPU through Mesh, which
 * caches and shares it; draw items are rebuilt each frame and point into that cache. The mesh and
 * shadow programs share the Frame block and the instance buffer, so each pass uploads its own
 * values before drawing.
 */
#include "platform/render/Renderer.h"
#include "platform/render/UiRenderer.h"
#include <epoxy/gl.h>
#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Per-camera values, one block for every program that draws meshes.
const char* kFrameBlock = R"(
layout(std140) uniform Frame {
    mat4 uViewProj;
    mat4 uLightViewProj;
    vec4 uCamPos;
    vec4 uLightDir;
    vec4 uLightColor;
    vec4 uAmbient;  // w: 1 when the shadow map is in use
};
)";

// Locations 4 to 11 are per instance: world matrix, normal matrix, material colour.
const char* kMeshVs = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
layout(location = 4) in vec4 iModel0;
layout(location = 5) in vec4 iModel1;
layout(location = 6) in vec4 iModel2;
layout(location = 7) in vec4 iModel3;
layout(location = 8) in vec3 iNormal0;
layout(location = 9) in vec3 iNormal1;
layout(location = 10) in vec3 iNormal2;
layout(location = 11) in vec4 iColor;
uniform vec4 uUvST;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
out vec4 vShadow;
void main() {
    vec4 w = mat4(iModel0, iModel1, iModel2, iModel3) * vec4(aPos, 1.0);
    vWorld = w.xyz;
    vNormal = mat3(iNormal0, iNormal1, iNormal2) * aNormal;
    vUv = aUv * uUvST.xy + uUvST.zw;
    vColor = aColor * iColor;
    vShadow = uLightViewProj * w;
    gl_Position = uViewProj * w;
}
)";

// An opaque pixel's alpha is the glare mask, 1 when emissive and 0 otherwise, which kBrightFs
// reads back; a transparent pixel writes its own alpha for blending. Points outside the shadow
// map's square or past its far end count as lit. Taking 0.0015 off the depth keeps a surface from
// shadowing itself through rounding.
const char* kMeshFs = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
in vec4 vShadow;
uniform sampler2D uTex;
uniform sampler2DShadow uShadowMap;
uniform int uEmissive;
uniform int uTransparent;
uniform int uTextured;
layout(location = 0) out vec4 oColor;
// uAmbient.w: 0 no shadows, 1 one filtered tap, 2 four taps for softer edges.
float ShadowFactor() {
    vec3 p = vShadow.xyz / vShadow.w * 0.5 + 0.5;
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
    p.z -= 0.0015;
    if (uAmbient.w < 1.5) return texture(uShadowMap, p);
    vec2 texel = 0.75 / vec2(textureSize(uShadowMap, 0));
    float s = texture(uShadowMap, vec3(p.xy - texel, p.z));
    s += texture(uShadowMap, vec3(p.xy + vec2(texel.x, -texel.y), p.z));
    s += texture(uShadowMap, vec3(p.xy + vec2(-texel.x, texel.y), p.z));
    s += texture(uShadowMap, vec3(p.xy + texel, p.z));
    return s * 0.25;
}
void main() {
    // Untextured materials skip the sampler: it is most of a pixel's cost in software.
    vec4 albedo = uTextured == 1 ? vColor * texture(uTex, vUv) : vColor;
    vec3 rgb = albedo.rgb;
    if (uEmissive == 0) {
        vec3 n = normalize(vNormal);
        // Lit from whichever side faces the viewer, so single quads work both ways.
        if (dot(n, uCamPos.xyz - vWorld) < 0.0) n = -n;
        float d = max(dot(n, uLightDir.xyz), 0.0);
        if (d > 0.0 && uAmbient.w > 0.5) d *= ShadowFactor();
        rgb = albedo.rgb * (uAmbient.rgb + uLightColor.rgb * d);
    }
    oColor = vec4(rgb, uTransparent == 1 ? albedo.a : float(uEmissive));
}
)";

// Uses the same locations as kMeshVs for position and world matrix, so one vertex array serves
// both programs.
const char* kShadowVs = R"(
layout(location = 0) in vec3 aPos;
layout(location = 4) in vec4 iModel0;
layout(location = 5) in vec4 iModel1;
layout(location = 6) in vec4 iModel2;
layout(location = 7) in vec4 iModel3;
void main() { gl_Position = uLightViewProj * (mat4(iModel0, iModel1, iModel2, iModel3) * vec4(aPos, 1.0)); }
)";

// Empty because the shadow target has no colour; depth is written without help from the shader.
const char* kShadowFs = R"(
void main() {}
)";

// Makes one triangle that covers the screen from the vertex number alone: vertices 0, 1 and 2 land
// at (-1,-1), (3,-1) and (-1,3), and the parts outside are clipped. No vertex buffer is read.
const char* kQuadVs = R"(
out vec2 vUv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Bright parts and emissive pixels (alpha marks them) feed the glare.
const char* kBrightFs = R"(
in vec2 vUv;
uniform sampler2D uSrc;
uniform float uThreshold;
layout(location = 0) out vec4 oColor;
void main() {
    vec4 c = texture(uSrc, vUv);
    // By luminance, so the sky stays blue and only lamps and sunlit white glare.
    float l = dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));
    float k = max(l - uThreshold, 0.0) / max(1.0 - uThreshold, 0.05);
    oColor = vec4(c.rgb * max(k, c.a), 1.0);
}
)";

// One direction of a Gaussian blur. The offsets fall between texels, so linear filtering fetches
// two texels at a time and five reads do the work of nine. The weights add up to 1, which keeps
// the brightness unchanged.
const char* kBlurFs = R"(
in vec2 vUv;
uniform sampler2D uSrc;
uniform vec2 uStep;
layout(location = 0) out vec4 oColor;
void main() {
    vec3 c = texture(uSrc, vUv).rgb * 0.2270270;
    c += texture(uSrc, vUv + uStep * 1.3846154).rgb * 0.3162162;
    c += texture(uSrc, vUv - uStep * 1.3846154).rgb * 0.3162162;
    c += texture(uSrc, vUv + uStep * 3.2307692).rgb * 0.0702703;
    c += texture(uSrc, vUv - uStep * 3.2307692).rgb * 0.0702703;
    oColor = vec4(c, 1.0);
}
)";

// Lays an effect's result over the picture, scaled: the blurred picture replaces it, the
// glare adds to it.
const char* kOverlayFs = R"(
in vec2 vUv;
uniform sampler2D uSrc;
uniform float uScale;
layout(location = 0) out vec4 oColor;
void main() { oColor = vec4(texture(uSrc, vUv).rgb * uScale, 0.0); }
)";

// Gives -1 for a uniform the compiler dropped; glUniform calls ignore that location.
GLint U(GLuint p, const char* name) { return glGetUniformLocation(p, name); }

// A world matrix's largest axis scale, for bounding spheres.
float MaxScale(const Mat4& m) { return std::max({glm::length(Vec3(m[0])), glm::length(Vec3(m[1])), glm::length(Vec3(m[2]))}); }

// Equal contents get one hash; the renderer still compares them before sharing buffers.
uint64_t HashBytes(const void* data, size_t n, uint64_t h = 1469598103934665603ull) {
    // The starting value lets hashes be chained: Mesh passes the vertices' hash in as the start
    // for the indices.
    auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Meshes up to this many vertices are compared by contents and shared (car parts, markers);
// the big batched map meshes are unique anyway.
constexpr size_t kShareVertices = 512;

// Meshes wider than one and a half tiles and too big to share are cut into tiles this wide.
constexpr float kTileSize = 128;

// Shadow map side by quality level: none on low, finer on high.
int ShadowMapSize(int level) { return level <= 0 ? 0 : level == 1 ? 1024 : 2048; }

struct ProgramSource {
    const char* name;
    std::string vs, fs;
};

// Camera-space with z flipped: the world is left-handed, OpenGL's eye space right-handed.
Mat4 ViewMatrix(const Transform& t) {
    // Built from position and rotation only, so a scaled camera object does not distort the view.
    // A point 10 units ahead of the camera, at +10 on its z axis, comes out at -10, where OpenGL's
    // projection looks.
    Mat4 world = glm::translate(Mat4(1), t.position()) * glm::mat4_cast(t.rotation());
    return glm::scale(Mat4(1), Vec3(1, 1, -1)) * glm::inverse(world);
}

Mat4 ProjectionMatrix(const Camera& c, float aspect) {
    // Keeps the near plane above zero and the far plane beyond it, since equal planes would divide
    // by zero: 0 and 0 become 0.001 and 0.011.
    float n = std::max(c.nearClip, 0.001f), f = std::max(c.farClip, n + 0.01f);
    if (c.orthographic) {
        // The size is half the visible height: 60 shows 120 units from bottom to top and, at an
        // aspect of 2, 240 across.
        float s = c.orthographicSize;
        return glm::ortho(-s * aspect, s * aspect, -s, s, n, f);
    }
    // The field of view is vertical and in degrees; the clamp stays clear of 0 and 180, where the
    // projection breaks down.
    return glm::perspective(glm::radians(std::clamp(c.fieldOfView, 1.f, 179.f)), aspect, n, f);
}

// The six planes of a view volume in world space, taken from a combined projection and view
// matrix. Normals point inwards and have length 1, so a plane's dot product is a distance in world
// units that can be held against a radius.
struct Frustum {
    Vec4 planes[6];
    explicit Frustum(const Mat4& m) {
        // glm indexes the column first, so a row has to be gathered across the four columns.
        auto row = [&](int r) { return Vec4(m[0][r], m[1][r], m[2][r], m[3][r]); };
        Vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
        planes[0] = r3 + r0;
        planes[1] = r3 - r0;
        planes[2] = r3 + r1;
        planes[3] = r3 - r1;
        planes[4] = r3 + r2;
        planes[5] = r3 - r2;
        for (auto& p : planes) p /= glm::length(Vec3(p));
    }
    // Rejects a sphere lying wholly behind one plane. One that is outside near a corner may still
    // pass, which costs a needless draw but loses nothing visible.
    bool Sphere(Vec3 c, float r) const {
        for (auto& p : planes)
            if (glm::dot(Vec3(p), c) + p.w < -r) return false;
        return true;
    }
    // Uses the box's reach along each plane's normal, which suits wide, flat tiles: half-sizes
    // (64, 1, 64) reach 1 unit against a vertical normal, where a bounding sphere would reach
    // about 90.
    bool Box(Vec3 c, Vec3 e) const {
        for (auto& p : planes)
            if (glm::dot(Vec3(p), c) + p.w < -glm::dot(glm::abs(Vec3(p)), e)) return false;
        return true;
    }
};

void Log(Engine& e, LogLevel l, const std::string& s) { e.Log(l, s); }

// Orders the triangles by the ground-plane square their centre lies in (row by row, keeping
// their order within a square) and renumbers the vertices by first use, so each tile is one
// run of indices over a compact range of vertices. `order` gets each new vertex's old number.
template <class TileT>
std::vector<TileT> CutTiles(const std::vector<Vec3>& positions, std::vector<unsigned>& idx, Vec3 lo, Vec3 hi,
                            std::vector<unsigned>& order) {
    // Rounded up, so a width of 300 gives 3 squares; a mesh with no width still gets one.
    int nx = std::max(1, (int)std::ceil((hi.x - lo.x) / kTileSize)), nz = std::max(1, (int)std::ceil((hi.z - lo.z) / kTileSize));
    auto pos = [&](unsigned i) { return positions[i]; };
    size_t tris = idx.size() / 3;
    std::vector<int> cell(tris);
    // One slot longer than the grid: counts go into the slot after their square, so the running
    // sum below turns them into starting places. Counts 2, 0, 3 become 0, 2, 2, 5, and square k
    // holds triangles perCell[k] up to perCell[k + 1].
    std::vector<int> perCell(nx * nz + 1, 0);
    for (size_t t = 0; t < tris; ++t) {
        Vec3 c = (pos(idx[t * 3]) + pos(idx[t * 3 + 1]) + pos(idx[t * 3 + 2])) / 3.f;
        // A centre right on the far edge would fall one square outside the grid; the clamp puts it
        // in the last one.
        int cx = std::clamp((int)((c.x - lo.x) / kTileSize), 0, nx - 1), cz = std::clamp((int)((c.z - lo.z) / kTileSize), 0, nz - 1);
        cell[t] = cz * nx + cx;
        ++perCell[cell[t] + 1];
    }
    for (size_t k = 1; k < perCell.size(); ++k) perCell[k] += perCell[k - 1];
    std::vector<unsigned> sorted(idx.size());
    // The next free place of each square. Triangles are visited in their old order, which keeps
    // that order within a square.
    std::vector<int> fill(perCell.begin(), perCell.end() - 1);
    for (size_t t = 0; t < tris; ++t) std::copy_n(&idx[t * 3], 3, &sorted[(size_t)fill[cell[t]]++ * 3]);
    // Bounds first, while the indices still name the positions.
    std::vector<TileT> out;
    for (int k = 0; k < nx * nz; ++k) {
        // A square without triangles makes no tile, so the tiles follow one another in the index
        // buffer without gaps.
        if (perCell[k + 1] == perCell[k]) continue;
        TileT tile;
        // Tiles count indices, not triangles, hence the factor of 3.
        tile.first = perCell[k] * 3;
        tile.count = (perCell[k + 1] - perCell[k]) * 3;
        // The bounds cover whole triangles. These are sorted by centre and may reach past their
        // square, so the square itself would be too small for culling.
        Vec3 tlo(1e30f), thi(-1e30f);
        for (int i = tile.first; i < tile.first + tile.count; ++i) {
            tlo = glm::min(tlo, pos(sorted[i]));
            thi = glm::max(thi, pos(sorted[i]));
        }
        tile.center = (tlo + thi) * 0.5f;
        tile.extent = (thi - tlo) * 0.5f;
        out.push_back(tile);
    }
    // Vertices renumbered by first use.
    std::vector<unsigned> remap(positions.size(), ~0u);
    order.clear();
    for (auto& i : sorted) {
        // ~0u marks a vertex not met yet. Vertices that no triangle uses never enter `order` and
        // are not uploaded.
        if (remap[i] == ~0u) {
            remap[i] = (unsigned)order.size();
            order.push_back(i);
        }
        i = remap[i];
    }
    idx = std::move(sorted);
    return out;
}

// Init matches these to its program variables by position, so both lists must keep the same order.
std::vector<ProgramSource> SceneSources() {
    return {{"mesh", std::string(kFrameBlock) + kMeshVs, std::string(kFrameBlock) + kMeshFs},
            {"shadow", std::string(kFrameBlock) + kShadowVs, kShadowFs}};
}

// EnsurePostPrograms relies on this order, and on "overlay" being last.
std::vector<ProgramSource> PostSources() {
    return {{"bright", kQuadVs, kBrightFs}, {"blur", kQuadVs, kBlurFs}, {"overlay", kQuadVs, kOverlayFs}};
}

}  // namespace

// Runs when the last mesh entry sharing this geometry lets go of it, which must happen while the
// GL context is current.
Renderer::Geometry::~Geometry() {
    if (vao) glDeleteVertexArrays(1, &vao);
    if (vbo) glDeleteBuffers(1, &vbo);
    if (ibo) glDeleteBuffers(1, &ibo);
}

Renderer::Renderer(Engine& engine, Window& window) : engine_(engine), window_(window) {
    // Textures made before the first frame are uploaded at the preset's size already.
    textures_.ApplyQuality(Quality::Current().masterTextureLimit, Quality::Current().anisotropicFiltering);
    // A failure is not thrown: DrawFrame then clears the window to black and draws the UI alone.
    ok_ = Init();
    ui_ = std::make_unique<UiRenderer>(engine_, window_, textures_);
    applied_ = Quality::Current();
    // This value stands for "nothing applied yet" and makes the first ApplyQuality run in full.
    qualityVersion_ = ~0ul;
    appliedFullScreen_ = window_.fullScreen();
    // What was enabled before the window opened (the first scene) is tracked from here on;
    // the rest announces itself when it is enabled.
    for (auto* m : engine_.FindObjectsOfType<MeshRenderer>()) Track(m, true);
    for (auto* c : engine_.FindObjectsOfType<Camera>()) Track(c, true);
    for (auto* l : engine_.FindObjectsOfType<LineRenderer>()) Track(l, true);
    for (auto* l : engine_.FindObjectsOfType<Light>()) Track(l, true);
}

Renderer::~Renderer() { Shutdown(); }

namespace {
// Lists hold handles: a component always says when it stops, but one seen before it was
// enabled could go without a word.
template <class T>
void SetTracked(std::vector<Handle<T>>& list, T* item, bool on) {
    auto it = std::find_if(list.rbegin(), list.rend(), [item](const Handle<T>& h) { return h.get() == item; });
    // Adding a component already listed, or removing one that is not, changes nothing. The scan in
    // the constructor can therefore meet components that announce themselves as well.
    if (on == (it != list.rend())) return;
    // A reverse iterator's base lies one past its element, so the removal below steps on once
    // before taking it.
    if (on) list.emplace_back(item);
    else list.erase(std::next(it).base());
}
// One pass both collects the living components, in the order they were tracked, and drops handles
// whose component is gone. The plain pointers are meant for the current frame, the handles for
// keeping.
template <class T>
std::vector<T*> Live(std::vector<Handle<T>>& list) {
    std::vector<T*> out;
    out.reserve(list.size());
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Handle<T>& h) {
                   if (T* p = h.get()) {
                       out.push_back(p);
                       return false;
                   }
                   return true;
               }),
               list.end());
    return out;
}
}  // namespace

void Renderer::Track(MeshRenderer* m, bool on) { SetTracked(meshRenderers_, m, on); }
void Renderer::Track(Camera* c, bool on) { SetTracked(cameras_, c, on); }
void Renderer::Track(LineRenderer* l, bool on) { SetTracked(lines_, l, on); }
void Renderer::Track(Light* l, bool on) { SetTracked(lights_, l, on); }

void Renderer::Shutdown() {
    // The destructor calls this too; after an earlier call there is nothing left to free.
    if (shutdown_) return;
    shutdown_ = true;
    ok_ = false;
    ui_.reset();
    // Draw items hold plain pointers to geometry that meshes_ owns, so they go before it.
    opaque_.clear();
    transparent_.clear();
    meshes_.clear();
    shared_.clear();
    FreeTarget(scene_);
    FreeTarget(resolve_);
    for (auto& t : half_) FreeTarget(t);
    for (auto& t : quarter_) FreeTarget(t);
    FreeTarget(shadow_);
    for (GLuint p : {meshProgram_, shadowProgram_, brightProgram_, blurProgram_, overlayProgram_})
        if (p) glDeleteProgram(p);
    // OpenGL ignores the name 0 here, so a renderer whose Init stopped early passes through as
    // well.
    glDeleteVertexArrays(1, &emptyVao_);
    glDeleteVertexArrays(1, &lineVao_);
    glDeleteBuffers(1, &lineVbo_);
    glDeleteBuffers(1, &frameUbo_);
    glDeleteBuffers(1, &instanceVbo_);
    textures_.Clear();
}

// Builds every program for the given GL flavour and throws it away, stopping at the first that
// fails with its message in `error`. It touches none of the renderer's own programs.
bool Renderer::CheckShaders(bool es, std::string& error) {
    auto all = SceneSources();
    for (auto& p : PostSources()) all.push_back(p);
    for (auto& p : all) {
        GLuint prog = BuildProgram(p.vs, p.fs, error, es);
        if (!prog) return false;
        glDeleteProgram(prog);
    }
    return true;
}

bool Renderer::Init() {
    std::string err;
    auto sources = SceneSources();
    GLuint* outs[] = {&meshProgram_, &shadowProgram_};
    for (size_t i = 0; i < sources.size(); ++i) {
        *outs[i] = BuildProgram(sources[i].vs, sources[i].fs, err, es_);
        if (!*outs[i]) {
            Log(engine_, LogLevel::Error, std::string("shader ") + sources[i].name + ": " + err);
            return false;
        }
        // Ties the program's Frame block to binding point 0, where the uniform buffer is bound
        // further down. Each upload then reaches both programs.
        glUniformBlockBinding(*outs[i], glGetUniformBlockIndex(*outs[i], "Frame"), 0);
    }
    // Uniform locations are looked up once; samplers never change units.
    glUseProgram(meshProgram_);
    // Unit 0 carries the material's picture and unit 1 the shadow map; DrawCamera binds them
    // accordingly.
    glUniform1i(U(meshProgram_, "uTex"), 0);
    glUniform1i(U(meshProgram_, "uShadowMap"), 1);
    meshU_.uvST = U(meshProgram_, "uUvST");
    meshU_.emissive = U(meshProgram_, "uEmissive");
    meshU_.transparent = U(meshProgram_, "uTransparent");
    meshU_.textured = U(meshProgram_, "uTextured");
    glUseProgram(0);

    glGenBuffers(1, &frameUbo_);
    glBindBuffer(GL_UNIFORM_BUFFER, frameUbo_);
    // Two matrices of 64 bytes and four vectors of 16 make 192, the size UploadFrameBlock asserts.
    glBufferData(GL_UNIFORM_BUFFER, 192, nullptr, GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, frameUbo_);
    glGenBuffers(1, &instanceVbo_);

    // The core profile draws nothing without a vertex array bound, even when the shader makes its
    // own vertices, so the full-screen passes use this empty one.
    glGenVertexArrays(1, &emptyVao_);
    glGenVertexArrays(1, &lineVao_);
    glGenBuffers(1, &lineVbo_);
    glBindVertexArray(lineVao_);
    glBindBuffer(GL_ARRAY_BUFFER, lineVbo_);
    // Position, normal, texture coordinate and colour start at floats 0, 3, 6 and 8 of 12, as in
    // Mesh. Locations 4 to 11 stay disabled in this array, which lets DrawLines give them constant
    // values.
    for (int i = 0, off = 0, n[] = {3, 3, 2, 4}; i < 4; off += n[i], ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, n[i], GL_FLOAT, GL_FALSE, 12 * sizeof(float), (void*)(off * sizeof(float)));
    }
    glBindVertexArray(0);
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples_);
    return true;
}

// The image effects' programs, built the first time a camera asks for an effect.
bool Renderer::EnsurePostPrograms() {
    // The overlay program is built last, so having it means the other two exist.
    if (overlayProgram_) return true;
    // After one failure the effects stay off, without compiling and logging again each frame.
    if (postTried_) return false;
    postTried_ = true;
    std::string err;
    auto sources = PostSources();
    GLuint* outs[] = {&brightProgram_, &blurProgram_, &overlayProgram_};
    for (size_t i = 0; i < sources.size(); ++i) {
        *outs[i] = BuildProgram(sources[i].vs, sources[i].fs, err, es_);
        if (!*outs[i]) {
            Log(engine_, LogLevel::Error, std::string("shader ") + sources[i].name + ": " + err);
            // Programs built before the failing one are deleted and zeroed, so Shutdown does not
            // delete them again.
            for (GLuint* o : outs)
                if (*o) glDeleteProgram(*o), *o = 0;
            return false;
        }
    }
    glUseProgram(brightProgram_);
    glUniform1i(U(brightProgram_, "uSrc"), 0);
    postU_.brightThreshold = U(brightProgram_, "uThreshold");
    glUseProgram(blurProgram_);
    glUniform1i(U(blurProgram_, "uSrc"), 0);
    postU_.blurStep = U(blurProgram_, "uStep");
    glUseProgram(overlayProgram_);
    glUniform1i(U(overlayProgram_, "uSrc"), 0);
    postU_.overlayScale = U(overlayProgram_, "uScale");
    glUseProgram(0);
    return true;
}

// The sample count and the depthTexture flag record which kind of GL object each name is, so they
// must still hold the values the target was made with.
void Renderer::FreeTarget(Target& t) {
    if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
    if (t.samples > 0) {
        if (t.color) glDeleteRenderbuffers(1, &t.color);
    } else if (t.color)
        glDeleteTextures(1, &t.color);
    if (t.depth) {
        if (t.depthTexture) glDeleteTextures(1, &t.depth);
        else glDeleteRenderbuffers(1, &t.depth);
    }
    // The zeroed size also tells the size checks elsewhere that the target has to be made again.
    t = Target{};
}

// Replaces whatever the target held. With `depthTexture` it gets a readable depth map and no
// colour; otherwise the colour is a texture when `samples` is 0 and a multisampled renderbuffer
// above that, which shaders here cannot read. The window's framebuffer is bound afterwards, so
// callers bind their own target again.
void Renderer::MakeTarget(Target& t, int w, int h, int samples, bool withDepth, bool depthTexture) {
    FreeTarget(t);
    t.width = w;
    t.height = h;
    t.samples = samples;
    t.depthTexture = depthTexture;
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    if (depthTexture) {
        glGenTextures(1, &t.depth);
        glBindTexture(GL_TEXTURE_2D, t.depth);
        // 16 bits hold the light's 400 m depth to 6 mm, half the memory of 24 in software.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, w, h, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Makes a read return the result of the depth comparison, as the shader's sampler2DShadow
        // requires; linear filtering then blends neighbouring results into a softer edge.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, t.depth, 0);
        GLenum none = GL_NONE;
        // Without a colour attachment, drawing and reading colour are switched off, or desktop
        // OpenGL may call the framebuffer incomplete.
        glDrawBuffers(1, &none);
        glReadBuffer(GL_NONE);
    } else {
        if (samples > 0) {
            glGenRenderbuffers(1, &t.color);
            glBindRenderbuffer(GL_RENDERBUFFER, t.color);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.color);
        } else {
            glGenTextures(1, &t.color);
            glBindTexture(GL_TEXTURE_2D, t.color);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
        }
        if (withDepth) {
            glGenRenderbuffers(1, &t.depth);
            glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
            // Depth needs the same sample count as colour for the framebuffer to be complete.
            if (samples > 0) glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
            else glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depth);
        }
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        Log(engine_, LogLevel::Error, "framebuffer incomplete (" + std::to_string(w) + "x" + std::to_string(h) + ")");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void Renderer::EnsureTargets(int w, int h, int samples) {
    // Compared with the sample count already limited by DrawFrame, so a steady setting does not
    // rebuild the targets each frame.
    if (scene_.fbo && scene_.width == w && scene_.height == h && scene_.samples == samples) return;
    MakeTarget(scene_, w, h, samples, true);
    // The effects' targets follow when an effect first runs at this size.
    FreeTarget(resolve_);
    // Freeing resets their sizes to zero, which makes PostProcess build them anew.
    for (auto& t : half_) FreeTarget(t);
    for (auto& t : quarter_) FreeTarget(t);
}

void Renderer::ApplyQuality() {
    const QualitySettings& q = Quality::Current();
    // The version catches changes made through Quality. With no new version and the same
    // full-screen wish there is nothing to do.
    if (Quality::version() == qualityVersion_ && q.fullScreen == appliedFullScreen_) return;
    bool first = qualityVersion_ == ~0ul;
    if (q.fullScreen != window_.fullScreen()) window_.SetFullScreen(q.fullScreen);
    // The size is left alone on the first call and in full screen; later it is set only when the
    // wanted size itself changed, so other quality changes do not undo a resize by hand.
    if (!first && !q.fullScreen && (q.width != applied_.width || q.height != applied_.height)) window_.SetSize(q.width, q.height);
    if (first || q.vSyncCount != applied_.vSyncCount) window_.SetVSync(q.vSyncCount);
    textures_.ApplyQuality(q.masterTextureLimit, q.anisotropicFiltering);
    // The rest of the renderer reads `applied_`, for instance for the shadow level and the sample
    // count, so this copy stays fixed during a frame.
    applied_ = q;
    appliedFullScreen_ = q.fullScreen;
    qualityVersion_ = Quality::version();
}

// Returns the GPU side of a mesh, uploading it when it is new or its version moved on, and null
// when there is nothing to draw. Fresh data is checked, cut into tiles if wide, interleaved and,
// if small, matched against geometry already uploaded.
Renderer::GpuMesh* Renderer::Mesh(const std::shared_ptr<MeshData>& m) {
    if (!m || m->positions.empty() || m->indices.empty()) return nullptr;
    auto& g = meshes_[m.get()];
    // Entries are keyed by address, and new mesh data can land where freed data was. The weak
    // pointer tells the two apart.
    bool reused = !g.source.expired() && g.source.lock() != m;
    if (g.geometry && g.version == m->version && !reused && !g.source.expired()) return &g;
    g.version = m->version;
    g.source = m;
    g.geometry.reset();

    size_t n = m->positions.size();
    Vec3 lo(1e30f), hi(-1e30f);
    for (Vec3 p : m->positions) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    // Indices past the vertex list would read out of bounds on the GPU.
    std::vector<unsigned> idx;
    idx.reserve(m->indices.size());
    // A triangle with one bad index is dropped whole, and so are leftover indices: 7 indices give
    // at most two triangles.
    for (size_t i = 0; i + 2 < m->indices.size(); i += 3)
        if (m->indices[i] < n && m->indices[i + 1] < n && m->indices[i + 2] < n) idx.insert(idx.end(), &m->indices[i], &m->indices[i] + 3);
    if (idx.empty()) return nullptr;

    bool small = n <= kShareVertices;
    std::vector<Tile> tiles;
    std::vector<unsigned> order;  // the source vertex of each vertex, when tiles renumber them
    // Applies above 512 vertices and 192 units of width or depth. A 400 by 200 mesh gets a grid of
    // 4 by 2, so at most 8 tiles. `idx` is reordered and renumbered here, and from then on fits
    // only vertices written in the sequence of `order`.
    if (!small && std::max(hi.x - lo.x, hi.z - lo.z) > kTileSize * 1.5f) tiles = CutTiles<Tile>(m->positions, idx, lo, hi, order);
    size_t count = order.empty() ? n : order.size();
    std::vector<float> v;
    v.reserve(count * 12);
    for (size_t k = 0; k < count; ++k) {
        size_t i = order.empty() ? k : order[k];
        Vec3 p = m->positions[i];
        // Shorter or missing lists are allowed: the normal then points up, the texture coordinate
        // is zero and the colour white.
        Vec3 nn = i < m->normals.size() ? m->normals[i] : Vec3(0, 1, 0);
        Vec2 uv = i < m->uvs.size() ? m->uvs[i] : Vec2(0);
        Color c = i < m->colors.size() ? m->colors[i] : Color::White();
        float f[12] = {p.x, p.y, p.z, nn.x, nn.y, nn.z, uv.x, uv.y, c.r, c.g, c.b, c.a};
        v.insert(v.end(), f, f + 12);
    }
    // Swapping with an empty vector gives the memory back at once, where clear() would keep it.
    std::vector<unsigned>().swap(order);
    uint64_t hash = 0;
    if (small) {
        hash = HashBytes(idx.data(), idx.size() * sizeof(unsigned), HashBytes(v.data(), v.size() * sizeof(float)));
        auto& same = shared_[hash];
        // Removing dead entries first means every lock() below yields a geometry.
        same.erase(std::remove_if(same.begin(), same.end(), [](auto& w) { return w.expired(); }), same.end());
        for (auto& w : same) {
            auto geo = w.lock();
            // Equal hashes do not prove equal contents, so vertices and indices are compared in
            // full before sharing.
            if (geo->vertices == v && geo->indices == idx) {
                g.geometry = geo;
                return &g;
            }
        }
    }
    auto geo = std::make_shared<Geometry>();
    glGenVertexArrays(1, &geo->vao);
    glGenBuffers(1, &geo->vbo);
    glGenBuffers(1, &geo->ibo);
    glBindVertexArray(geo->vao);
    glBindBuffer(GL_ARRAY_BUFFER, geo->vbo);
    glBufferData(GL_ARRAY_BUFFER, v.size() * sizeof(float), v.data(), GL_STATIC_DRAW);
    for (int i = 0, off = 0, k[] = {3, 3, 2, 4}; i < 4; off += k[i], ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, k[i], GL_FLOAT, GL_FALSE, 12 * sizeof(float), (void*)(off * sizeof(float)));
    }
    // The instance attributes read the instance buffer; DrawInstanced points them at a run.
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    // A divisor of 1 moves these attributes on once per instance instead of once per vertex.
    for (int i = 4; i < 12; ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribDivisor(i, 1);
    }
    // The index buffer binding is stored in the vertex array, so it has to happen while that array
    // is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, geo->ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, idx.size() * sizeof(unsigned), idx.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    geo->count = (int)idx.size();
    geo->center = (lo + hi) * 0.5f;
    geo->extent = (hi - lo) * 0.5f;
    geo->tiles = std::move(tiles);
    if (small) {
        // Small geometry keeps its data in memory so later meshes can be compared with it; large
        // geometry does without the copy.
        geo->hash = hash;
        geo->vertices = std::move(v);
        geo->indices = std::move(idx);
        shared_[hash].push_back(geo);
    }
    g.geometry = geo;
    return &g;
}

// The picture object comes first, then the name, then plain white, so a picture that cannot be
// used falls through to the next choice.
unsigned Renderer::MaterialTexture(const Material* m) {
    unsigned id = 0;
    if (m && m->mainTexture) id = textures_.Get(m->mainTexture);
    if (!id && m && !m->mainTextureName.empty()) id = textures_.Named(m->mainTextureName);
    return id ? id : textures_.White();
}

// A camera tagged "MainCamera" wins whatever its depth or viewport. Otherwise it is the highest of
// those filling at least 99% of the window both ways, the later tracked one on a tie, or null when
// there is none.
Camera* Renderer::MainCamera() const {
    Camera* best = nullptr;
    for (auto& h : cameras_)
        if (Camera* c = h.get(); c && c->gameObject().CompareTag("MainCamera")) return c;
    for (auto& h : cameras_)
        if (Camera* c = h.get(); c && c->viewport.z >= 0.99f && c->viewport.w >= 0.99f && (!best || c->depth >= best->depth)) best = c;
    return best;
}

// Rebuilds the lists of draw items, one per mesh or per tile. Nothing is culled yet, since the
// shadow pass and each camera look through different volumes.
void Renderer::CollectDrawItems() {
    opaque_.clear();
    transparent_.clear();
    for (auto* mr : Live(meshRenderers_)) {
        GpuMesh* g = Mesh(mr->mesh);
        if (!g) continue;
        Geometry* geo = g->geometry.get();
        DrawItem d{mr, geo, mr->transform().localToWorldMatrix(), {}, 0, 0, 0};
        d.center = Vec3(d.model * Vec4(geo->center, 1));
        // Half the box's diagonal times the largest axis scale encloses the mesh however it is
        // turned: half-sizes (1, 2, 2) at scale 2 give a radius of 6.
        d.radius = glm::length(geo->extent) * MaxScale(d.model);
        d.texture = MaterialTexture(mr->material.get());
        d.count = geo->count;
        bool transparent = mr->material && mr->material->transparent;
        // Transparent meshes stay whole: they are sorted back to front as one.
        if (geo->tiles.empty() || transparent) {
            (transparent ? transparent_ : opaque_).push_back(d);
            continue;
        }
        // Absolute matrix entries times the half-sizes give the axis-aligned box around the turned
        // tile. A quarter turn about y makes (64, 5, 32) into (32, 5, 64).
        glm::mat3 axes = glm::mat3(d.model), spread;
        for (int c = 0; c < 3; ++c) spread[c] = glm::abs(axes[c]);
        float scale = MaxScale(d.model);
        for (const Tile& t : geo->tiles) {
            DrawItem td = d;
            td.first = t.first;
            td.count = t.count;
            td.tile = true;
            td.center = td.boxCenter = Vec3(d.model * Vec4(t.center, 1));
            td.boxExtent = spread * t.extent;
            td.radius = glm::length(t.extent) * scale;
            opaque_.push_back(td);
        }
    }
    // Meshes whose data is gone are freed now and then.
    if (++frames_ % 120 == 0) {
        // Erasing an entry frees its geometry unless another mesh shares it. The items collected
        // above stay valid, because their renderers keep their mesh data alive. The shared list is
        // swept second and so also loses what was freed here.
        for (auto it = meshes_.begin(); it != meshes_.end();) {
            if (it->second.source.expired()) it = meshes_.erase(it);
            else ++it;
        }
        for (auto it = shared_.begin(); it != shared_.end();) {
            auto& v = it->second;
            v.erase(std::remove_if(v.begin(), v.end(), [](auto& w) { return w.expired(); }), v.end());
            it = v.empty() ? shared_.erase(it) : std::next(it);
        }
    }
}

void Renderer::UploadFrameBlock(const Mat4& viewProj, Vec3 camPos, Light* light) {
    // Without a light the ambient term is full white and the light black, so meshes show their
    // plain colours.
    Vec3 ldir(0, 1, 0), lcol(0), amb(1);
    if (light) {
        // The shader wants the direction towards the light, the opposite of the way it shines.
        ldir = -glm::normalize(light->transform().forward());
        lcol = Vec3(light->color.r, light->color.g, light->color.b) * light->intensity * 0.75f;
        amb = Vec3(0.42f, 0.45f, 0.5f);
    }
    // Must match the Frame block in the shaders member for member. The ambient w carries the
    // shadow mode: 0, 1 or 4 taps become 0, 1 or 2.
    struct {
        Mat4 viewProj, lightViewProj;
        Vec4 camPos, lightDir, lightColor, ambient;
    } block{viewProj, lightViewProj_, Vec4(camPos, 1), Vec4(ldir, 0), Vec4(lcol, 0), Vec4(amb, shadowTaps_ == 0 ? 0.f : shadowTaps_ == 1 ? 1.f : 2.f)};
    static_assert(sizeof block == 192, "std140 layout of the Frame block");
    glBindBuffer(GL_UNIFORM_BUFFER, frameUbo_);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof block, &block);
}

// Draws the items in order, each run of the same geometry and material state as one
// instanced call. Without `withMaterial` (the shadow pass) only geometry separates runs.
void Renderer::DrawInstanced(const std::vector<const DrawItem*>& items, bool withMaterial, bool transparent) {
    if (items.empty()) return;
    // Instances lie in the order of the items, so the run that starts at item `first` also starts
    // at instance `first`.
    instances_.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const DrawItem& d = *items[i];
        Instance& in = instances_[i];
        in.model = d.model;
        // The shadow program reads neither normals nor colour, so its pass leaves those fields
        // unset.
        if (withMaterial) {
            // The inverse transpose keeps normals at right angles to surfaces under uneven
            // scaling. Their length may change; the fragment shader normalises them.
            glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(d.model)));
            for (int k = 0; k < 3; ++k) in.normal[k] = Vec4(nm[k], 0);
            const Material* m = d.mr->material.get();
            Color c = m ? m->color : Color::White();
            in.color = Vec4(c.r, c.g, c.b, c.a);
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    // Allocating the buffer anew lets the driver hand out fresh storage while earlier draws may
    // still be reading the old.
    glBufferData(GL_ARRAY_BUFFER, instances_.size() * sizeof(Instance), instances_.data(), GL_STREAM_DRAW);
    if (withMaterial) glUniform1i(meshU_.transparent, transparent ? 1 : 0);
    // Colour is missing from the comparison on purpose: it travels per instance, so differently
    // coloured copies still share a call.
    auto sameState = [&](const DrawItem& a, const DrawItem& b) {
        if (a.geo != b.geo || a.first != b.first || a.count != b.count) return false;
        if (!withMaterial) return true;
        const Material* ma = a.mr->material.get();
        const Material* mb = b.mr->material.get();
        if (a.texture != b.texture) return false;
        bool ea = ma && ma->emissive, eb = mb && mb->emissive;
        Vec2 sa = ma ? ma->mainTextureScale : Vec2(1), sb = mb ? mb->mainTextureScale : Vec2(1);
        Vec2 oa = ma ? ma->mainTextureOffset : Vec2(0), ob = mb ? mb->mainTextureOffset : Vec2(0);
        return ea == eb && sa == sb && oa == ob;
    };
    // Starting values that no item is expected to have make the first run set its state. They are
    // local, so uniforms changed between calls, as DrawLines does, cause no stale state.
    int lastEmissive = -1, lastTextured = -1;
    Vec4 lastUv(-1e30f);
    unsigned lastTex = ~0u;
    for (size_t first = 0; first < items.size();) {
        size_t end = first + 1;
        while (end < items.size() && sameState(*items[first], *items[end])) ++end;
        const DrawItem& d = *items[first];
        // Neighbouring tiles of one mesh, next to each other in its index buffer, go as one call.
        int count = d.count;
        // Taken before the merging below moves `end`: merged tiles remain one instance with a
        // longer range of indices.
        GLsizei instances = (GLsizei)(end - first);
        // Tiles with 300 indices from 0 and 90 from 300 become one call of 390. Only tiles that
        // are also next to each other in the sorted list can join.
        if (end == first + 1 && d.tile)
            while (end < items.size() && items[end]->mr == d.mr && items[end]->geo == d.geo && items[end]->first == d.first + count) {
                count += items[end]->count;
                ++end;
            }
        if (withMaterial) {
            const Material* m = d.mr->material.get();
            Vec2 sc = m ? m->mainTextureScale : Vec2(1), off = m ? m->mainTextureOffset : Vec2(0);
            Vec4 uv(sc, off);
            int emissive = m && m->emissive ? 1 : 0;
            if (uv != lastUv) glUniform4f(meshU_.uvST, uv.x, uv.y, uv.z, uv.w), lastUv = uv;
            if (emissive != lastEmissive) glUniform1i(meshU_.emissive, emissive), lastEmissive = emissive;
            int textured = d.texture != textures_.White() ? 1 : 0;
            if (textured != lastTextured) glUniform1i(meshU_.textured, textured), lastTextured = textured;
            if (d.texture != lastTex) glBindTexture(GL_TEXTURE_2D, d.texture), lastTex = d.texture;
        }
        glBindVertexArray(d.geo->vao);
        const size_t stride = sizeof(Instance);
        // OpenGL 3.3 and ES 3 have no draw call that starts at a later instance, so the attribute
        // pointers are moved to the run's first instance instead. They read instanceVbo_, still
        // bound from the upload, and are recorded in the bound vertex array.
        const size_t base = first * stride;
        for (int c = 0; c < 4; ++c)
            glVertexAttribPointer(4 + c, 4, GL_FLOAT, GL_FALSE, stride, (void*)(base + offsetof(Instance, model) + c * sizeof(Vec4)));
        // Normal columns are stored as four floats and read as three, hence the step of a whole
        // Vec4.
        for (int c = 0; c < 3; ++c)
            glVertexAttribPointer(8 + c, 3, GL_FLOAT, GL_FALSE, stride, (void*)(base + offsetof(Instance, normal) + c * sizeof(Vec4)));
        glVertexAttribPointer(11, 4, GL_FLOAT, GL_FALSE, stride, (void*)(base + offsetof(Instance, color)));
        glDrawElementsInstanced(GL_TRIANGLES, count, GL_UNSIGNED_INT, (void*)((size_t)d.first * sizeof(unsigned)), instances);
        ++stats_.drawCalls;
        first = end;
    }
    glBindVertexArray(0);
}

// Draws the depth of shadow casters as the light sees them, around what the seen camera looks at.
void Renderer::ShadowPass(Camera* seen, Light* light) {
    // Shadows count as off until the map is complete, so an early return leaves the cameras
    // without them.
    shadowTaps_ = 0;
    int size = ShadowMapSize(applied_.level);
    if (!seen || !light || !light->shadows || size <= 0) return;
    if (shadow_.width != size) MakeTarget(shadow_, size, size, 0, true, true);
    Vec3 dir = glm::normalize(light->transform().forward());
    // The map covers a square 140 units across, centred 35 units ahead of the camera so that less
    // of it falls behind the view.
    Vec3 center = seen->transform().position() + seen->transform().forward() * 35.f;
    float radius = 70;
    // Looking along the up vector leaves lookAt without a sideways direction, so a steep light
    // uses z instead.
    Vec3 up = std::fabs(dir.y) > 0.95f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
    // The light is set 200 units back with a depth range of 1 to 400, which takes in casters from
    // 199 units before the centre to 200 beyond it.
    Mat4 view = glm::lookAt(center - dir * 200.f, center, up);
    Mat4 proj = glm::ortho(-radius, radius, -radius, radius, 1.f, 400.f);
    lightViewProj_ = proj * view;
    Frustum fr(lightViewProj_);

    std::vector<const DrawItem*> casters;
    for (auto& d : opaque_) {
        // Emissive meshes cast no shadow, and neither do transparent ones, which are not in this
        // list.
        if (!d.mr->castShadows || (d.mr->material && d.mr->material->emissive)) continue;
        if (d.tile ? fr.Box(d.boxCenter, d.boxExtent) : fr.Sphere(d.center, d.radius)) casters.push_back(&d);
    }
    // Brings copies of one geometry together for instancing. Being stable, it keeps a mesh's tiles
    // in index order, so neighbours can merge into one call.
    std::stable_sort(casters.begin(), casters.end(), [](auto* a, auto* b) { return a->geo < b->geo; });

    glBindFramebuffer(GL_FRAMEBUFFER, shadow_.fbo);
    glViewport(0, 0, size, size);
    // glClear obeys the scissor box and the depth mask, so both are put right before the clear.
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes the stored depth slightly away from the light, more on slanted faces, so lit surfaces
    // do not shadow themselves.
    glPolygonOffset(1.5f, 3.f);
    glUseProgram(shadowProgram_);
    // The shadow program uses only the light's matrix from this block; DrawCamera uploads its own
    // values afterwards.
    UploadFrameBlock(lightViewProj_, Vec3(0), light);
    DrawInstanced(casters, false, false);
    glDisable(GL_POLYGON_OFFSET_FILL);
    shadowTaps_ = applied_.level >= 2 ? 4 : 1;
    stats_.shadows = true;
    stats_.shadowSize = size;
}

// Draws one camera into its part of the scene target: opaque meshes, lines, transparent meshes,
// then effects. `effects` is null except for the camera whose picture is seen.
void Renderer::DrawCamera(Camera& cam, int w, int h, Light* light, Camera* effects) {
    int vx = (int)std::lround(cam.viewport.x * w), vy = (int)std::lround(cam.viewport.y * h);
    int vw = (int)std::lround(cam.viewport.z * w), vh = (int)std::lround(cam.viewport.w * h);
    vx = std::clamp(vx, 0, w);
    vy = std::clamp(vy, 0, h);
    // Cut to what is left of the window: x 0.75 with width 0.5 in 1280 pixels starts at 960 and
    // keeps 320.
    vw = std::clamp(vw, 0, w - vx);
    vh = std::clamp(vh, 0, h - vy);
    if (vw <= 0 || vh <= 0) return;
    glBindFramebuffer(GL_FRAMEBUFFER, scene_.fbo);
    glViewport(vx, vy, vw, vh);
    glEnable(GL_SCISSOR_TEST);
    // The viewport does not limit glClear; without the scissor this camera would wipe the others'
    // pictures.
    glScissor(vx, vy, vw, vh);
    // Alpha is cleared to 0 whatever the camera's colour says, as it is the glare mask and the
    // background must not glow.
    glClearColor(cam.clearColor.r, cam.clearColor.g, cam.clearColor.b, 0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Both sides of a face are drawn, in step with the shader turning normals towards the viewer.
    glDisable(GL_CULL_FACE);

    Mat4 view = ViewMatrix(cam.transform());
    // The aspect comes from the viewport's pixels, so a narrow camera is not stretched.
    Mat4 vp = ProjectionMatrix(cam, (float)vw / vh) * view;
    Vec3 camPos = cam.transform().position();
    Frustum fr(vp);

    glUseProgram(meshProgram_);
    UploadFrameBlock(vp, camPos, light);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shadow_.depth);
    // DrawInstanced binds material textures on whichever unit is active, so unit 0 must be active
    // again.
    glActiveTexture(GL_TEXTURE0);

    // Tests layer, then view volume, and along the way stores the distance the sorts below use, so
    // it has to run for this camera before them. A mask of 4 shows layer 2 among layers 0 to 31;
    // layers outside that range are not masked.
    auto visible = [&](DrawItem& d) {
        int layer = d.mr->gameObject().layer;
        if (layer >= 0 && layer < 32 && !((cam.cullingMask >> layer) & 1)) return false;
        d.distance = glm::length(d.center - camPos);
        return d.tile ? fr.Box(d.boxCenter, d.boxExtent) : fr.Sphere(d.center, d.radius);
    };

    std::vector<const DrawItem*> list;
    for (auto& d : opaque_) {
        if (visible(d)) list.push_back(&d);
        else ++stats_.meshesCulled;
    }
    // Runs of one geometry and material become one call each. The map's tiles go after the
    // rest, nearest first: what they hide then fails the depth test before it is shaded.
    std::stable_sort(list.begin(), list.end(), [](const DrawItem* a, const DrawItem* b) {
        // False sorts before true, which puts the tiles last.
        if (a->tile != b->tile) return b->tile;
        if (a->tile) return a->distance < b->distance;
        if (a->geo != b->geo) return a->geo < b->geo;
        return a->texture < b->texture;
    });
    stats_.meshesDrawn += (int)list.size();
    glDisable(GL_BLEND);
    DrawInstanced(list, true, false);
    // Lines reuse the mesh program and Frame block set above, so they belong after the opaque
    // meshes and before another program is bound.
    DrawLines(cam, vp, camPos);
    list.clear();
    for (auto& d : transparent_)
        if (visible(d)) list.push_back(&d);
    // Farthest first, by centre, so nearer surfaces blend over those behind them.
    std::stable_sort(list.begin(), list.end(), [](const DrawItem* a, const DrawItem* b) { return a->distance > b->distance; });
    if (!list.empty()) {
        glEnable(GL_BLEND);
        // Colour blends by alpha; the glare mask in alpha is kept.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        // Transparent surfaces are tested against depth but do not write it, or one could hide
        // another drawn after it.
        glDepthMask(GL_FALSE);
        DrawInstanced(list, true, true);
        stats_.meshesDrawn += (int)list.size();
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
    glBindVertexArray(0);
    // Runs now so the effects take in this camera's finished picture and leave cameras drawn later
    // untouched.
    if (effects) PostProcess(*effects, w, h);
    glDisable(GL_SCISSOR_TEST);
}

// Turns each line into a flat strip facing the camera and draws all of them in one call with the
// mesh program.
void Renderer::DrawLines(Camera& cam, const Mat4& viewProj, Vec3 camPos) {
    auto& v = lineVertices_;
    v.clear();
    for (auto* l : Live(lines_)) {
        Vec3 a = l->points[0], b = l->points[1];
        Vec3 dir = b - a;
        // At right angles to both the line and the view to its middle, so the strip shows its full
        // width.
        Vec3 side = glm::cross(dir, camPos - (a + b) * 0.5f);
        // A line without length, or one pointing straight at the camera, has no sideways
        // direction, and normalising it would divide by zero.
        if (glm::length(dir) < 1e-5f || glm::length(side) < 1e-6f) continue;
        side = glm::normalize(side) * (l->width * 0.5f);
        Color c = l->color;
        // Two triangles that share the diagonal from a - side to b + side.
        Vec3 q[6] = {a - side, a + side, b + side, a - side, b + side, b - side};
        for (Vec3 p : q) {
            float f[12] = {p.x, p.y, p.z, 0, 1, 0, 0, 0, c.r, c.g, c.b, c.a};
            v.insert(v.end(), f, f + 12);
        }
        ++stats_.lines;
    }
    if (v.empty()) return;
    // Lines are in world space already: the instance attributes hold still at identity.
    for (int c = 0; c < 4; ++c) glVertexAttrib4f(4 + c, c == 0, c == 1, c == 2, c == 3);
    for (int c = 0; c < 3; ++c) glVertexAttrib3f(8 + c, c == 0, c == 1, c == 2);
    glVertexAttrib4f(11, 1, 1, 1, 1);
    glUniform4f(meshU_.uvST, 1, 1, 0, 0);
    // Emissive skips the lighting, while the transparent flag makes alpha the line's own instead
    // of the glare mask.
    glUniform1i(meshU_.emissive, 1);
    glUniform1i(meshU_.transparent, 1);
    glUniform1i(meshU_.textured, 0);
    glBindTexture(GL_TEXTURE_2D, textures_.White());
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    glBindVertexArray(lineVao_);
    glBindBuffer(GL_ARRAY_BUFFER, lineVbo_);
    glBufferData(GL_ARRAY_BUFFER, v.size() * sizeof(float), v.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(v.size() / 12));
    ++stats_.drawCalls;
    glDisable(GL_BLEND);
}

// Blurs `srcTex` into `dst`, `tmp` being scratch of the same size; the first pass also
// scales the source down to their size.
void Renderer::Blur(unsigned srcTex, Target& dst, Target& tmp, int iterations, float spread) {
    glUseProgram(blurProgram_);
    glViewport(0, 0, dst.width, dst.height);
    unsigned src = srcTex;
    // Each round blurs across into `tmp` and down into `dst`, and the next starts from `dst`. The
    // result therefore ends in `dst`, provided there is at least one round.
    for (int i = 0; i < iterations; ++i) {
        glBindFramebuffer(GL_FRAMEBUFFER, tmp.fbo);
        glBindTexture(GL_TEXTURE_2D, src);
        // Turns a step in texels into texture coordinates: 1.2 texels at a width of 640 is
        // 0.001875.
        glUniform2f(postU_.blurStep, spread / dst.width, 0);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindFramebuffer(GL_FRAMEBUFFER, dst.fbo);
        glBindTexture(GL_TEXTURE_2D, tmp.color);
        glUniform2f(postU_.blurStep, 0, spread / dst.height);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        src = dst.color;
    }
}

// Works from the whole scene picture and writes the result back into the scene target, inside the
// current camera's rectangle. With no effect active it returns before changing any GL state.
void Renderer::PostProcess(Camera& cam, int w, int h) {
    auto* bloom = cam.GetComponent<BloomEffect>();
    auto* blur = cam.GetComponent<BlurEffect>();
    bool useBloom = bloom && bloom->enabled() && bloom->intensity > 0;
    bool useBlur = blur && blur->enabled() && blur->radius > 0;
    if ((!useBloom && !useBlur) || !EnsurePostPrograms()) return;
    stats_.bloom = useBloom;
    stats_.blur = useBlur;
    int hw = std::max(w / 2, 1), hh = std::max(h / 2, 1);
    // Comparing the width is enough: when only the height changes, EnsureTargets has freed these
    // targets and their width is 0.
    if (useBlur && half_[0].width != hw) {
        for (auto& t : half_) MakeTarget(t, hw, hh, 0, false);
    }
    if (useBloom && quarter_[0].width != std::max(w / 4, 1)) {
        MakeTarget(half_[2], hw, hh, 0, false);
        for (auto& t : quarter_) MakeTarget(t, std::max(w / 4, 1), std::max(h / 4, 1), 0, false);
    }
    // The camera's viewport, kept to limit the final overlay and to be restored at the end.
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    // The scissor box is in window pixels and would cut both the copy and the smaller targets.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    // Effects read the picture as a texture; a multisampled one is resolved first.
    unsigned picture = scene_.color;
    if (scene_.samples > 0) {
        if (resolve_.width != w || resolve_.height != h) MakeTarget(resolve_, w, h, 0, false);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, scene_.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve_.fbo);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        picture = resolve_.color;
    }
    glBindVertexArray(emptyVao_);
    glActiveTexture(GL_TEXTURE0);

    if (useBloom) {
        // Bright parts at half size, spread at quarter size: the glare is soft anyway.
        glBindFramebuffer(GL_FRAMEBUFFER, half_[2].fbo);
        glViewport(0, 0, half_[2].width, half_[2].height);
        glUseProgram(brightProgram_);
        glUniform1f(postU_.brightThreshold, std::clamp(bloom->threshold, 0.f, 0.99f));
        glBindTexture(GL_TEXTURE_2D, picture);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        Blur(half_[2].color, quarter_[0], quarter_[1], 2, 0.92f);
    }
    // A radius of 4 gives 2 rounds at a spread of 1.4; a radius of 20 would give 10 rounds but is
    // held to 8, with a spread of 3.
    if (useBlur) Blur(picture, half_[0], half_[1], std::clamp((int)std::lround(blur->radius / 2), 1, 8), 1.0f + blur->radius * 0.1f);

    glBindFramebuffer(GL_FRAMEBUFFER, scene_.fbo);
    // The effect's picture spans the whole window, so it is drawn at full size to line up, and the
    // scissor confines it to the camera's part.
    glViewport(0, 0, w, h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(vp[0], vp[1], vp[2], vp[3]);
    glUseProgram(overlayProgram_);
    // With blending off the blurred picture replaces the sharp one, so it must come before the
    // glare that is added on top.
    if (useBlur) {
        glUniform1f(postU_.overlayScale, 1.f);
        glBindTexture(GL_TEXTURE_2D, half_[0].color);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    if (useBloom) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        // Glare adds to the colour and leaves alpha alone. The mask is lifted again afterwards
        // because it would also hold back later clears.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        glUniform1f(postU_.overlayScale, bloom->intensity);
        glBindTexture(GL_TEXTURE_2D, quarter_[0].color);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_BLEND);
    }
    glBindVertexArray(0);
    glEnable(GL_DEPTH_TEST);
    glViewport(vp[0], vp[1], vp[2], vp[3]);
}

namespace {
// A rectangle in window pixels whose x1 and y1 lie just outside it. Contains also holds for equal
// rectangles.
struct PixelRect {
    int x0, y0, x1, y1;
    bool Contains(const PixelRect& o) const { return x0 <= o.x0 && y0 <= o.y0 && x1 >= o.x1 && y1 >= o.y1; }
};
// Rounds and clamps just as DrawCamera does, so the covering test judges the pixels that will
// really be drawn.
PixelRect ViewportPixels(const Camera& c, int w, int h) {
    int x = std::clamp((int)std::lround(c.viewport.x * w), 0, w), y = std::clamp((int)std::lround(c.viewport.y * h), 0, h);
    int cw = std::clamp((int)std::lround(c.viewport.z * w), 0, w - x), ch = std::clamp((int)std::lround(c.viewport.w * h), 0, h - y);
    return {x, y, x + cw, y + ch};
}
}  // namespace

void Renderer::DrawFrame() {
    stats_ = Stats{};
    if (shutdown_) return;
    // Comes before the size is read, since it may resize the window.
    ApplyQuality();
    // A window without area still gets a 1x1 target, as a framebuffer of size zero would be
    // incomplete.
    int w = std::max(window_.width(), 1), h = std::max(window_.height(), 1);
    Quality::ReportScreenSize(w, h);
    if (!ok_) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ui_->Draw(w, h, overlay_);
        return;
    }
    std::vector<Camera*> cams = Live(cameras_);
    // Lower depth first; cameras of equal depth keep the order they were tracked in.
    std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    // Every camera clears its viewport, so one inside a later camera's viewport is never seen.
    std::vector<Camera*> drawn;
    std::vector<PixelRect> rects;
    for (size_t i = 0; i < cams.size(); ++i) {
        PixelRect r = ViewportPixels(*cams[i], w, h);
        bool covered = false;
        // The covering camera may itself be covered, but then by a still later one that contains
        // both. Of two full-window cameras at depths 0 and 1, the first is skipped.
        for (size_t j = i + 1; j < cams.size() && !covered; ++j) covered = ViewportPixels(*cams[j], w, h).Contains(r);
        if (covered) {
            ++stats_.camerasCovered;
            continue;
        }
        drawn.push_back(cams[i]);
        rects.push_back(r);
    }
    // The picture that is seen: the last full-window camera, else the main one.
    Camera* main = MainCamera();
    Camera* seen = nullptr;
    for (size_t i = 0; i < drawn.size(); ++i)
        if (rects[i].Contains({0, 0, w, h})) seen = drawn[i];
    // The main camera counts only if it was not dropped as covered.
    if (!seen && main && std::find(drawn.begin(), drawn.end(), main) != drawn.end()) seen = main;
    stats_.seen = seen;
    // Effects run on the picture that is seen: its camera's own when it carries any (the car's
    // glare), else the main camera's, which the settings switch.
    Camera* effects = seen && (seen->GetComponent<BloomEffect>() || seen->GetComponent<BlurEffect>()) ? seen : main ? main : seen;

    // The camera's component can raise the quality setting but not lower it. With 8 asked for and
    // 4 supported the result is 4; 1 or less becomes 0, a plain texture target.
    int samples = applied_.antiAliasing;
    if (auto* aa = effects ? effects->GetComponent<AntiAliasing>() : nullptr; aa && aa->enabled()) samples = std::max(samples, aa->samples);
    samples = samples > 1 ? std::min(samples, maxSamples_) : 0;
    stats_.samples = samples;
    EnsureTargets(w, h, samples);

    CollectDrawItems();
    auto lights = Live(lights_);
    // One light serves the whole scene: the one tracked longest.
    Light* light = lights.empty() ? nullptr : lights.front();
    // Runs before the cameras because it sets the light matrix and shadow mode that each of them
    // uploads. They share one map, centred on the seen camera.
    ShadowPass(seen, light);

    glBindFramebuffer(GL_FRAMEBUFFER, scene_.fbo);
    glViewport(0, 0, w, h);
    glDisable(GL_SCISSOR_TEST);
    // Parts of the window that no camera covers stay black.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (auto* c : drawn) {
        DrawCamera(*c, w, h, light, c == seen ? effects : nullptr);
        ++stats_.cameras;
    }
    // Copies the finished picture to the window, merging the samples when the target is
    // multisampled.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, scene_.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    // The UI goes straight to the window after the copy, so the image effects do not touch it.
    ui_->Draw(w, h, overlay_);
}

// Reads the window's back buffer, so it has to run after drawing and before Present. Returns
// false, leaving `out` alone, after Shutdown or when the window has no area.
bool Renderer::ReadFrame(Texture& out) {
    if (shutdown_) return false;
    int w = window_.width(), h = window_.height();
    if (w <= 0 || h <= 0) return false;
    std::vector<uint8_t> raw((size_t)w * h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    out.Resize(w, h);
    // OpenGL reads bottom row first; textures keep the top row first.
    for (int y = 0; y < h; ++y) std::copy_n(&raw[(size_t)(h - 1 - y) * w * 4], (size_t)w * 4, &out.pixels[(size_t)y * w * 4]);
    // Alpha in the window can hold the glare mask, so the picture is made fully opaque.
    for (size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
    return true;
}

void Renderer::Present() { window_.Swap(); }

void Renderer::OnRender() {
    if (shutdown_) return;
    DrawFrame();
    // Done before the swap, after which the back buffer's contents are undefined. The request is
    // dropped even if reading failed.
    if (captureNext_) {
        ReadFrame(captured_);
        captureNext_ = false;
    }
    Present();
}

}  // namespace platform
