#include "platform/render/Renderer.h"
#include "platform/render/UiRenderer.h"
#include <epoxy/gl.h>
#include <algorithm>
#include <cmath>


namespace platform {

namespace {

const char* kMeshVs = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
uniform mat4 uModel;
uniform mat3 uNormalMat;
uniform mat4 uViewProj;
uniform mat4 uLightViewProj;
uniform vec4 uUvST;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
out vec4 vShadow;
void main() {
    vec4 w = uModel * vec4(aPos, 1.0);
    vWorld = w.xyz;
    vNormal = uNormalMat * aNormal;
    vUv = aUv * uUvST.xy + uUvST.zw;
    vColor = aColor;
    vShadow = uLightViewProj * w;
    gl_Position = uViewProj * w;
}
)";

const char* kMeshFs = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
in vec4 vShadow;
uniform sampler2D uTex;
uniform sampler2DShadow uShadowMap;
uniform vec4 uColor;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uCamPos;
uniform int uUnlit;
uniform float uGlow;
uniform int uTransparent;
uniform int uShadows;
layout(location = 0) out vec4 oColor;
float ShadowFactor() {
    if (uShadows == 0) return 1.0;
    vec3 p = vShadow.xyz / vShadow.w * 0.5 + 0.5;
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
    vec2 texel = 1.0 / vec2(textureSize(uShadowMap, 0));
    float s = 0.0;
    s += texture(uShadowMap, vec3(p.xy + vec2(-0.75, -0.75) * texel, p.z - 0.0015));
    s += texture(uShadowMap, vec3(p.xy + vec2(0.75, -0.75) * texel, p.z - 0.0015));
    s += texture(uShadowMap, vec3(p.xy + vec2(-0.75, 0.75) * texel, p.z - 0.0015));
    s += texture(uShadowMap, vec3(p.xy + vec2(0.75, 0.75) * texel, p.z - 0.0015));
    return s * 0.25;
}
void main() {
    vec4 albedo = uColor * vColor * texture(uTex, vUv);
    vec3 rgb = albedo.rgb;
    if (uUnlit == 0) {
        vec3 n = normalize(vNormal);
        // Lit from whichever side faces the viewer, so single quads work both ways.
        if (dot(n, uCamPos - vWorld) < 0.0) n = -n;
        float d = max(dot(n, uLightDir), 0.0);
        rgb = albedo.rgb * (uAmbient + uLightColor * d * ShadowFactor());
    }
    oColor = vec4(rgb, uTransparent == 1 ? albedo.a : uGlow);
}
)";

const char* kShadowVs = R"(
layout(location = 0) in vec3 aPos;
uniform mat4 uMvp;
void main() { gl_Position = uMvp * vec4(aPos, 1.0); }
)";

const char* kShadowFs = R"(
void main() {}
)";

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
    float l = max(max(c.r, c.g), c.b);
    float k = max(l - uThreshold, 0.0) / max(1.0 - uThreshold, 0.05);
    oColor = vec4(c.rgb * max(k, c.a), 1.0);
}
)";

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

const char* kCompositeFs = R"(
in vec2 vUv;
uniform sampler2D uBase;
uniform sampler2D uBloom;
uniform float uBloomIntensity;
layout(location = 0) out vec4 oColor;
void main() {
    vec3 c = texture(uBase, vUv).rgb + texture(uBloom, vUv).rgb * uBloomIntensity;
    oColor = vec4(c, 0.0);
}
)";

GLint U(GLuint p, const char* name) { return glGetUniformLocation(p, name); }

// Camera-space with z flipped: the world is left-handed, OpenGL's eye space right-handed.
Mat4 ViewMatrix(const Transform& t) {
    Mat4 world = glm::translate(Mat4(1), t.position()) * glm::mat4_cast(t.rotation());
    return glm::scale(Mat4(1), Vec3(1, 1, -1)) * glm::inverse(world);
}

Mat4 ProjectionMatrix(const Camera& c, float aspect) {
    float n = std::max(c.nearClip, 0.001f), f = std::max(c.farClip, n + 0.01f);
    if (c.orthographic) {
        float s = c.orthographicSize;
        return glm::ortho(-s * aspect, s * aspect, -s, s, n, f);
    }
    return glm::perspective(glm::radians(std::clamp(c.fieldOfView, 1.f, 179.f)), aspect, n, f);
}

struct Frustum {
    Vec4 planes[6];
    explicit Frustum(const Mat4& m) {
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
    bool Sphere(Vec3 c, float r) const {
        for (auto& p : planes)
            if (glm::dot(Vec3(p), c) + p.w < -r) return false;
        return true;
    }
};

void Log(Engine& e, LogLevel l, const std::string& s) { e.Log(l, s); }

}  // namespace

Renderer::Renderer(Engine& engine, Window& window) : engine_(engine), window_(window) {
    ok_ = Init();
    ui_ = std::make_unique<UiRenderer>(engine_, window_, textures_);
    applied_ = Quality::Current();
    qualityVersion_ = ~0ul;
    appliedFullScreen_ = window_.fullScreen();
}

Renderer::~Renderer() { Shutdown(); }

void Renderer::Shutdown() {
    if (shutdown_) return;
    shutdown_ = true;
    ok_ = false;
    ui_.reset();
    for (auto& [k, m] : meshes_) {
        glDeleteVertexArrays(1, &m.vao);
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ibo);
    }
    FreeTarget(scene_);
    FreeTarget(resolve_);
    for (auto& t : half_) FreeTarget(t);
    FreeTarget(shadow_);
    for (GLuint p : {meshProgram_, shadowProgram_, brightProgram_, blurProgram_, compositeProgram_})
        if (p) glDeleteProgram(p);
    glDeleteVertexArrays(1, &emptyVao_);
    glDeleteVertexArrays(1, &lineVao_);
    glDeleteBuffers(1, &lineVbo_);
    meshes_.clear();
    textures_.Clear();
}

bool Renderer::CheckShaders(bool es, std::string& error) {
    const char* pairs[][2] = {{kMeshVs, kMeshFs}, {kShadowVs, kShadowFs}, {kQuadVs, kBrightFs}, {kQuadVs, kBlurFs}, {kQuadVs, kCompositeFs}};
    for (auto& p : pairs) {
        GLuint prog = BuildProgram(p[0], p[1], error, es);
        if (!prog) return false;
        glDeleteProgram(prog);
    }
    return true;
}

bool Renderer::Init() {
    std::string err;
    struct P {
        GLuint* out;
        const char* vs;
        const char* fs;
        const char* name;
    } progs[] = {{&meshProgram_, kMeshVs, kMeshFs, "mesh"},
                 {&shadowProgram_, kShadowVs, kShadowFs, "shadow"},
                 {&brightProgram_, kQuadVs, kBrightFs, "bright"},
                 {&blurProgram_, kQuadVs, kBlurFs, "blur"},
                 {&compositeProgram_, kQuadVs, kCompositeFs, "composite"}};
    for (auto& p : progs) {
        *p.out = BuildProgram(p.vs, p.fs, err, es_);
        if (!*p.out) {
            Log(engine_, LogLevel::Error, std::string("shader ") + p.name + ": " + err);
            return false;
        }
    }
    glGenVertexArrays(1, &emptyVao_);
    glGenVertexArrays(1, &lineVao_);
    glGenBuffers(1, &lineVbo_);
    glBindVertexArray(lineVao_);
    glBindBuffer(GL_ARRAY_BUFFER, lineVbo_);
    for (int i = 0, off = 0, n[] = {3, 3, 2, 4}; i < 4; off += n[i], ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, n[i], GL_FLOAT, GL_FALSE, 12 * sizeof(float), (void*)(off * sizeof(float)));
    }
    glBindVertexArray(0);
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples_);
    MakeTarget(shadow_, shadowSize_, shadowSize_, 0, true, true);
    return true;
}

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
    t = Target{};
}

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
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, t.depth, 0);
        GLenum none = GL_NONE;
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
    if (scene_.fbo && scene_.width == w && scene_.height == h && scene_.samples == samples) return;
    MakeTarget(scene_, w, h, samples, true);
    MakeTarget(resolve_, w, h, 0, false);
    for (auto& t : half_) MakeTarget(t, std::max(w / 2, 1), std::max(h / 2, 1), 0, false);
}

void Renderer::ApplyQuality() {
    const QualitySettings& q = Quality::Current();
    if (Quality::version() == qualityVersion_ && q.fullScreen == appliedFullScreen_) return;
    bool first = qualityVersion_ == ~0ul;
    if (q.fullScreen != window_.fullScreen()) window_.SetFullScreen(q.fullScreen);
    if (!first && !q.fullScreen && (q.width != applied_.width || q.height != applied_.height)) window_.SetSize(q.width, q.height);
    if (first || q.vSyncCount != applied_.vSyncCount) window_.SetVSync(q.vSyncCount);
    textures_.ApplyQuality(q.masterTextureLimit, q.anisotropicFiltering);
    applied_ = q;
    appliedFullScreen_ = q.fullScreen;
    qualityVersion_ = Quality::version();
}

Renderer::GpuMesh* Renderer::Mesh(const std::shared_ptr<MeshData>& m) {
    if (!m || m->positions.empty() || m->indices.empty()) return nullptr;
    auto& g = meshes_[m.get()];
    bool reused = !g.source.expired() && g.source.lock() != m;
    if (g.vao && (g.version == m->version) && !reused && !g.source.expired()) return &g;
    if (!g.vao) {
        glGenVertexArrays(1, &g.vao);
        glGenBuffers(1, &g.vbo);
        glGenBuffers(1, &g.ibo);
        glBindVertexArray(g.vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        for (int i = 0, off = 0, n[] = {3, 3, 2, 4}; i < 4; off += n[i], ++i) {
            glEnableVertexAttribArray(i);
            glVertexAttribPointer(i, n[i], GL_FLOAT, GL_FALSE, 12 * sizeof(float), (void*)(off * sizeof(float)));
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    }
    size_t n = m->positions.size();
    std::vector<float> v;
    v.reserve(n * 12);
    Vec3 lo(1e30f), hi(-1e30f);
    for (size_t i = 0; i < n; ++i) {
        Vec3 p = m->positions[i];
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
        Vec3 nn = i < m->normals.size() ? m->normals[i] : Vec3(0, 1, 0);
        Vec2 uv = i < m->uvs.size() ? m->uvs[i] : Vec2(0);
        Color c = i < m->colors.size() ? m->colors[i] : Color::White();
        float f[12] = {p.x, p.y, p.z, nn.x, nn.y, nn.z, uv.x, uv.y, c.r, c.g, c.b, c.a};
        v.insert(v.end(), f, f + 12);
    }
    // Indices past the vertex list would read out of bounds on the GPU.
    std::vector<unsigned> idx;
    idx.reserve(m->indices.size());
    for (size_t i = 0; i + 2 < m->indices.size(); i += 3)
        if (m->indices[i] < n && m->indices[i + 1] < n && m->indices[i + 2] < n) idx.insert(idx.end(), &m->indices[i], &m->indices[i] + 3);
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, v.size() * sizeof(float), v.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, idx.size() * sizeof(unsigned), idx.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    g.count = (int)idx.size();
    g.version = m->version;
    g.source = m;
    g.center = (lo + hi) * 0.5f;
    g.extent = (hi - lo) * 0.5f;
    return &g;
}

unsigned Renderer::MaterialTexture(const Material* m) {
    unsigned id = 0;
    if (m && m->mainTexture) id = textures_.Get(m->mainTexture);
    if (!id && m && !m->mainTextureName.empty()) id = textures_.Named(m->mainTextureName);
    return id ? id : textures_.White();
}

Camera* Renderer::MainCamera() const {
    auto cams = engine_.FindObjectsOfType<Camera>();
    Camera* best = nullptr;
    for (auto* c : cams)
        if (c->gameObject().CompareTag("MainCamera")) return c;
    for (auto* c : cams)
        if (c->viewport.z >= 0.99f && c->viewport.w >= 0.99f && (!best || c->depth >= best->depth)) best = c;
    return best;
}

void Renderer::ShadowPass(Camera* main, Light* light) {
    shadowsOn_ = false;
    if (!main || !light || !light->shadows || applied_.level <= 0) return;
    Vec3 dir = glm::normalize(light->transform().forward());
    Vec3 center = main->transform().position() + main->transform().forward() * 35.f;
    float radius = 70;
    Vec3 up = std::fabs(dir.y) > 0.95f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
    Mat4 view = glm::lookAt(center - dir * 200.f, center, up);
    Mat4 proj = glm::ortho(-radius, radius, -radius, radius, 1.f, 400.f);
    lightViewProj_ = proj * view;
    Frustum fr(lightViewProj_);

    glBindFramebuffer(GL_FRAMEBUFFER, shadow_.fbo);
    glViewport(0, 0, shadowSize_, shadowSize_);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 3.f);
    glUseProgram(shadowProgram_);
    GLint uMvp = U(shadowProgram_, "uMvp");
    for (auto& d : opaque_) {
        if (!d.mr->castShadows || (d.mr->material && d.mr->material->emissive)) continue;
        Vec3 c = Vec3(d.model * Vec4(d.mesh->center, 1));
        float s = std::max({glm::length(Vec3(d.model[0])), glm::length(Vec3(d.model[1])), glm::length(Vec3(d.model[2]))});
        if (!fr.Sphere(c, glm::length(d.mesh->extent) * s)) continue;
        Mat4 mvp = lightViewProj_ * d.model;
        glUniformMatrix4fv(uMvp, 1, GL_FALSE, &mvp[0][0]);
        glBindVertexArray(d.mesh->vao);
        glDrawElements(GL_TRIANGLES, d.mesh->count, GL_UNSIGNED_INT, nullptr);
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    shadowsOn_ = true;
    stats_.shadows = true;
}

void Renderer::DrawCamera(Camera& cam, int w, int h, Light* light, bool isMain) {
    int vx = (int)std::lround(cam.viewport.x * w), vy = (int)std::lround(cam.viewport.y * h);
    int vw = (int)std::lround(cam.viewport.z * w), vh = (int)std::lround(cam.viewport.w * h);
    vx = std::clamp(vx, 0, w);
    vy = std::clamp(vy, 0, h);
    vw = std::clamp(vw, 0, w - vx);
    vh = std::clamp(vh, 0, h - vy);
    if (vw <= 0 || vh <= 0) return;
    glBindFramebuffer(GL_FRAMEBUFFER, scene_.fbo);
    glViewport(vx, vy, vw, vh);
    glEnable(GL_SCISSOR_TEST);
    glScissor(vx, vy, vw, vh);
    glClearColor(cam.clearColor.r, cam.clearColor.g, cam.clearColor.b, 0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);

    Mat4 view = ViewMatrix(cam.transform());
    Mat4 vp = ProjectionMatrix(cam, (float)vw / vh) * view;
    Vec3 camPos = cam.transform().position();
    Frustum fr(vp);

    glUseProgram(meshProgram_);
    glUniformMatrix4fv(U(meshProgram_, "uViewProj"), 1, GL_FALSE, &vp[0][0]);
    glUniformMatrix4fv(U(meshProgram_, "uLightViewProj"), 1, GL_FALSE, &lightViewProj_[0][0]);
    glUniform3fv(U(meshProgram_, "uCamPos"), 1, &camPos[0]);
    Vec3 ldir(0, 1, 0), lcol(0), amb(1);
    if (light) {
        ldir = -glm::normalize(light->transform().forward());
        lcol = Vec3(light->color.r, light->color.g, light->color.b) * light->intensity * 0.75f;
        amb = Vec3(0.42f, 0.45f, 0.5f);
    }
    glUniform3fv(U(meshProgram_, "uLightDir"), 1, &ldir[0]);
    glUniform3fv(U(meshProgram_, "uLightColor"), 1, &lcol[0]);
    glUniform3fv(U(meshProgram_, "uAmbient"), 1, &amb[0]);
    glUniform1i(U(meshProgram_, "uTex"), 0);
    glUniform1i(U(meshProgram_, "uShadowMap"), 1);
    glUniform1i(U(meshProgram_, "uShadows"), shadowsOn_ ? 1 : 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shadow_.depth);
    glActiveTexture(GL_TEXTURE0);
    GLint uModel = U(meshProgram_, "uModel"), uNormal = U(meshProgram_, "uNormalMat"), uColor = U(meshProgram_, "uColor"),
          uUvST = U(meshProgram_, "uUvST"), uUnlit = U(meshProgram_, "uUnlit"), uGlow = U(meshProgram_, "uGlow"),
          uTransparent = U(meshProgram_, "uTransparent");

    auto draw = [&](DrawItem& d, bool transparent) {
        const Material* m = d.mr->material.get();
        Color c = m ? m->color : Color::White();
        Vec2 sc = m ? m->mainTextureScale : Vec2(1), off = m ? m->mainTextureOffset : Vec2(0);
        glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(d.model)));
        glUniformMatrix4fv(uModel, 1, GL_FALSE, &d.model[0][0]);
        glUniformMatrix3fv(uNormal, 1, GL_FALSE, &nm[0][0]);
        glUniform4f(uColor, c.r, c.g, c.b, c.a);
        glUniform4f(uUvST, sc.x, sc.y, off.x, off.y);
        glUniform1i(uUnlit, m && m->emissive ? 1 : 0);
        glUniform1f(uGlow, m && m->emissive ? 1.f : 0.f);
        glUniform1i(uTransparent, transparent ? 1 : 0);
        glBindTexture(GL_TEXTURE_2D, MaterialTexture(m));
        glBindVertexArray(d.mesh->vao);
        glDrawElements(GL_TRIANGLES, d.mesh->count, GL_UNSIGNED_INT, nullptr);
    };
    auto visible = [&](DrawItem& d) {
        int layer = d.mr->gameObject().layer;
        if (layer >= 0 && layer < 32 && !((cam.cullingMask >> layer) & 1)) return false;
        Vec3 c = Vec3(d.model * Vec4(d.mesh->center, 1));
        float s = std::max({glm::length(Vec3(d.model[0])), glm::length(Vec3(d.model[1])), glm::length(Vec3(d.model[2]))});
        d.distance = glm::length(c - camPos);
        return fr.Sphere(c, glm::length(d.mesh->extent) * s);
    };

    glDisable(GL_BLEND);
    for (auto& d : opaque_) {
        if (!visible(d)) {
            ++stats_.meshesCulled;
            continue;
        }
        draw(d, false);
        ++stats_.meshesDrawn;
    }
    DrawLines(cam, vp, camPos);
    std::vector<DrawItem*> trans;
    for (auto& d : transparent_)
        if (visible(d)) trans.push_back(&d);
    std::sort(trans.begin(), trans.end(), [](DrawItem* a, DrawItem* b) { return a->distance > b->distance; });
    if (!trans.empty()) {
        glEnable(GL_BLEND);
        // Colour blends by alpha; the glare mask in alpha is kept.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        glDepthMask(GL_FALSE);
        for (auto* d : trans) {
            draw(*d, true);
            ++stats_.meshesDrawn;
        }
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
    glBindVertexArray(0);
    if (isMain) PostProcess(cam, w, h);
    glDisable(GL_SCISSOR_TEST);
}

void Renderer::DrawLines(Camera& cam, const Mat4& viewProj, Vec3 camPos) {
    std::vector<float> v;
    for (auto* l : engine_.FindObjectsOfType<LineRenderer>()) {
        Vec3 a = l->points[0], b = l->points[1];
        Vec3 dir = b - a;
        Vec3 side = glm::cross(dir, camPos - (a + b) * 0.5f);
        if (glm::length(dir) < 1e-5f || glm::length(side) < 1e-6f) continue;
        side = glm::normalize(side) * (l->width * 0.5f);
        Color c = l->color;
        Vec3 q[6] = {a - side, a + side, b + side, a - side, b + side, b - side};
        for (Vec3 p : q) {
            float f[12] = {p.x, p.y, p.z, 0, 1, 0, 0, 0, c.r, c.g, c.b, c.a};
            v.insert(v.end(), f, f + 12);
        }
        ++stats_.lines;
    }
    if (v.empty()) return;
    Mat4 id(1);
    glm::mat3 nm(1);
    glUniformMatrix4fv(U(meshProgram_, "uModel"), 1, GL_FALSE, &id[0][0]);
    glUniformMatrix3fv(U(meshProgram_, "uNormalMat"), 1, GL_FALSE, &nm[0][0]);
    glUniform4f(U(meshProgram_, "uColor"), 1, 1, 1, 1);
    glUniform4f(U(meshProgram_, "uUvST"), 1, 1, 0, 0);
    glUniform1i(U(meshProgram_, "uUnlit"), 1);
    glUniform1f(U(meshProgram_, "uGlow"), 0);
    glUniform1i(U(meshProgram_, "uTransparent"), 1);
    glBindTexture(GL_TEXTURE_2D, textures_.White());
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    glBindVertexArray(lineVao_);
    glBindBuffer(GL_ARRAY_BUFFER, lineVbo_);
    glBufferData(GL_ARRAY_BUFFER, v.size() * sizeof(float), v.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(v.size() / 12));
    glDisable(GL_BLEND);
}

void Renderer::Blur(unsigned srcTex, int iterations, float spread) {
    // Result in half_[0]; half_[1] is scratch.
    glUseProgram(blurProgram_);
    glUniform1i(U(blurProgram_, "uSrc"), 0);
    GLint uStep = U(blurProgram_, "uStep");
    Target& dst = half_[0];
    Target& tmp = half_[1];
    glViewport(0, 0, dst.width, dst.height);
    unsigned src = srcTex;
    for (int i = 0; i < iterations; ++i) {
        glBindFramebuffer(GL_FRAMEBUFFER, tmp.fbo);
        glBindTexture(GL_TEXTURE_2D, src);
        glUniform2f(uStep, spread / dst.width, 0);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindFramebuffer(GL_FRAMEBUFFER, dst.fbo);
        glBindTexture(GL_TEXTURE_2D, tmp.color);
        glUniform2f(uStep, 0, spread / dst.height);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        src = dst.color;
    }
}

void Renderer::PostProcess(Camera& cam, int w, int h) {
    auto* bloom = cam.GetComponent<BloomEffect>();
    auto* blur = cam.GetComponent<BlurEffect>();
    bool useBloom = bloom && bloom->enabled() && bloom->intensity > 0;
    bool useBlur = blur && blur->enabled() && blur->radius > 0;
    stats_.bloom = useBloom;
    stats_.blur = useBlur;
    if (!useBloom && !useBlur) return;
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, scene_.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve_.fbo);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindVertexArray(emptyVao_);
    glActiveTexture(GL_TEXTURE0);

    unsigned bloomTex = textures_.White();
    float intensity = 0;
    if (useBloom) {
        glBindFramebuffer(GL_FRAMEBUFFER, half_[2].fbo);
        glViewport(0, 0, half_[2].width, half_[2].height);
        glUseProgram(brightProgram_);
        glUniform1i(U(brightProgram_, "uSrc"), 0);
        glUniform1f(U(brightProgram_, "uThreshold"), std::clamp(bloom->threshold, 0.f, 0.99f));
        glBindTexture(GL_TEXTURE_2D, resolve_.color);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        Blur(half_[2].color, 3, 1.5f);
        // Keep the glare in half_[2] so the blur below can reuse half_[0].
        glBindFramebuffer(GL_READ_FRAMEBUFFER, half_[0].fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, half_[2].fbo);
        glBlitFramebuffer(0, 0, half_[0].width, half_[0].height, 0, 0, half_[2].width, half_[2].height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        bloomTex = half_[2].color;
        intensity = bloom->intensity;
    }
    unsigned base = resolve_.color;
    if (useBlur) {
        Blur(resolve_.color, std::clamp((int)std::lround(blur->radius / 2), 1, 8), 1.0f + blur->radius * 0.1f);
        base = half_[0].color;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, scene_.fbo);
    glViewport(0, 0, w, h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(vp[0], vp[1], vp[2], vp[3]);
    glUseProgram(compositeProgram_);
    glUniform1i(U(compositeProgram_, "uBase"), 0);
    glUniform1i(U(compositeProgram_, "uBloom"), 1);
    glUniform1f(U(compositeProgram_, "uBloomIntensity"), intensity);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, bloomTex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, base);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glEnable(GL_DEPTH_TEST);
    glViewport(vp[0], vp[1], vp[2], vp[3]);
}

void Renderer::DrawFrame() {
    stats_ = Stats{};
    if (shutdown_) return;
    ApplyQuality();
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

    auto cams = engine_.FindObjectsOfType<Camera>();
    std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    Camera* main = MainCamera();
    int samples = applied_.antiAliasing;
    if (auto* aa = main ? main->GetComponent<AntiAliasing>() : nullptr; aa && aa->enabled()) samples = std::max(samples, aa->samples);
    samples = samples > 1 ? std::min(samples, maxSamples_) : 0;
    stats_.samples = samples;
    EnsureTargets(w, h, samples);

    opaque_.clear();
    transparent_.clear();
    for (auto* mr : engine_.FindObjectsOfType<MeshRenderer>()) {
        GpuMesh* g = Mesh(mr->mesh);
        if (!g || !g->count) continue;
        DrawItem d{mr, g, mr->transform().localToWorldMatrix(), 0};
        (mr->material && mr->material->transparent ? transparent_ : opaque_).push_back(d);
    }
    // Meshes whose data is gone are freed now and then.
    if (++frames_ % 120 == 0) {
        for (auto it = meshes_.begin(); it != meshes_.end();) {
            if (it->second.source.expired()) {
                glDeleteVertexArrays(1, &it->second.vao);
                glDeleteBuffers(1, &it->second.vbo);
                glDeleteBuffers(1, &it->second.ibo);
                it = meshes_.erase(it);
            } else {
                ++it;
            }
        }
    }

    Light* light = engine_.FindObjectOfType<Light>();
    ShadowPass(main, light);

    glBindFramebuffer(GL_FRAMEBUFFER, scene_.fbo);
    glViewport(0, 0, w, h);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (auto* c : cams) {
        DrawCamera(*c, w, h, light, c == main);
        ++stats_.cameras;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, scene_.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    ui_->Draw(w, h, overlay_);
}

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
    for (size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
    return true;
}

void Renderer::Present() { window_.Swap(); }

void Renderer::OnRender() {
    if (shutdown_) return;
    DrawFrame();
    if (captureNext_) {
        ReadFrame(captured_);
        captureNext_ = false;
    }
    Present();
}

}  // namespace platform
