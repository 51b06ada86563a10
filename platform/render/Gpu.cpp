#include "platform/render/Gpu.h"
#include "platform/core/Engine.h"
#include "platform/core/Paths.h"
#include <epoxy/gl.h>
#include <algorithm>
#include <filesystem>

namespace platform {

std::string ShaderHeader(bool es) {
    if (es) return "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2DShadow;\n";
    return "#version 330 core\n";
}

namespace {
unsigned Compile(GLenum type, const std::string& src, std::string& error) {
    GLuint s = glCreateShader(type);
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = "";
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        error = log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

void Warn(const std::string& text) {
    if (auto* e = Engine::CurrentOrNull()) e->Log(LogLevel::Warning, text);
}
}  // namespace

unsigned BuildProgram(const std::string& vertex, const std::string& fragment, std::string& error, bool es) {
    std::string head = ShaderHeader(es);
    GLuint vs = Compile(GL_VERTEX_SHADER, head + vertex, error);
    if (!vs) return 0;
    GLuint fs = Compile(GL_FRAGMENT_SHADER, head + fragment, error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = "";
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        error = log;
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

GpuTextures::~GpuTextures() { Clear(); }

void GpuTextures::Clear() {
    for (auto& [k, e] : byPtr_) glDeleteTextures(1, &e.id);
    for (auto& [k, e] : byName_)
        if (e.id) glDeleteTextures(1, &e.id);
    if (white_) glDeleteTextures(1, &white_);
    byPtr_.clear();
    byName_.clear();
    white_ = 0;
}

void GpuTextures::SetFiltering(unsigned id) {
    glBindTexture(GL_TEXTURE_2D, id);
    GLint maxLevel = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    int levels = 0;
    GLint w = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    GLint h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    for (int s = std::max(w, h); s > 1; s /= 2) ++levels;
    // The size limit skips the finest mip levels, as a smaller texture would.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, std::min(limit_, levels));
    static const bool hasAniso =
        epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") || epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    if (hasAniso) {
        GLfloat maxAniso = 1;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAniso);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, aniso_ ? std::min(8.f, maxAniso) : 1.f);
    }
}

unsigned GpuTextures::Upload(const Texture& t, unsigned existing) {
    GLuint id = existing;
    if (!id) glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.pixels.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLint wrap = t.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    SetFiltering(id);
    return id;
}

unsigned GpuTextures::Get(const std::shared_ptr<Texture>& tex) {
    if (!tex || tex->empty() || tex->pixels.size() < (size_t)tex->width * tex->height * 4) return 0;
    auto it = byPtr_.find(tex.get());
    if (it != byPtr_.end() && it->second.source.lock() != tex) {  // the address was reused
        glDeleteTextures(1, &it->second.id);
        byPtr_.erase(it);
        it = byPtr_.end();
    }
    if (it == byPtr_.end()) {
        Entry e;
        e.id = Upload(*tex, 0);
        e.version = tex->version;
        e.width = tex->width;
        e.height = tex->height;
        e.source = tex;
        byPtr_[tex.get()] = e;
        // Textures whose owners are gone are dropped here, when new ones come.
        for (auto i = byPtr_.begin(); i != byPtr_.end();)
            if (i->second.source.expired()) {
                glDeleteTextures(1, &i->second.id);
                i = byPtr_.erase(i);
            } else
                ++i;
        return e.id;
    }
    if (it->second.version != tex->version) {
        Upload(*tex, it->second.id);
        it->second.version = tex->version;
        it->second.width = tex->width;
        it->second.height = tex->height;
    }
    return it->second.id;
}

unsigned GpuTextures::Named(const std::string& name) {
    if (name.empty()) return 0;
    auto it = byName_.find(name);
    if (it != byName_.end()) return it->second.id;
    Entry e;
    Texture t;
    std::string error;
    bool ok = MakeNamedTexture(name, t);
    if (!ok) {
        std::filesystem::path p(name);
        // Relative names are packed files; they may not climb out of the assets folder.
        if (p.is_relative()) {
            bool climbs = false;
            for (auto& part : p)
                if (part == "..") climbs = true;
            if (climbs) error = "refused path " + name;
            else {
                p = std::filesystem::path(AssetsDir()) / p;
                if (!p.has_extension()) p += ".png";
            }
        }
        if (error.empty()) ok = LoadPng(p.string(), t, &error);
    }
    if (ok) {
        e.id = Upload(t, 0);
        e.width = t.width;
        e.height = t.height;
    } else
        Warn("texture " + name + ": " + error);
    byName_[name] = e;  // a failure is remembered so it is reported once
    return e.id;
}

bool GpuTextures::NamedSize(const std::string& name, int& w, int& h) {
    if (!Named(name)) return false;
    auto& e = byName_[name];
    w = e.width;
    h = e.height;
    return true;
}

unsigned GpuTextures::White() {
    if (!white_) {
        Texture t;
        MakeNamedTexture("white", t);
        white_ = Upload(t, 0);
    }
    return white_;
}

void GpuTextures::ApplyQuality(int textureLimit, bool anisotropic) {
    if (textureLimit == limit_ && anisotropic == aniso_) return;
    limit_ = textureLimit;
    aniso_ = anisotropic;
    for (auto& [k, e] : byPtr_) SetFiltering(e.id);
    for (auto& [k, e] : byName_)
        if (e.id) SetFiltering(e.id);
}

}  // namespace platform
