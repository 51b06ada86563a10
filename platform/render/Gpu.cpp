/*
 * Builds shader programs and keeps GPU copies of pictures, found either by picture object or by
 * name. Both routes end in Upload, which shrinks the picture to the size limit, makes its mip
 * chain on the CPU and sets how it is sampled. A changed picture or limit refills the same texture
 * object, so ids already handed out stay good until the entry is dropped. The GL context must be
 * current for these calls, including the destructor's Clear unless the cache is empty by then.
 */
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
// Gives the shader's id, or 0 with the compiler's log in `error`; a failed shader is deleted here,
// so the caller has nothing to free.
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
    // Attached shaders are only marked for deletion here and go together with the program, on the
    // failure path below as well.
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

// Leaves the cache empty and usable: a second call finds nothing to delete, and a later request
// uploads again.
void GpuTextures::Clear() {
    for (auto& [k, e] : byPtr_) glDeleteTextures(1, &e.id);
    for (auto& [k, e] : byName_)
        if (e.id) glDeleteTextures(1, &e.id);
    if (white_.id) glDeleteTextures(1, &white_.id);
    byPtr_.clear();
    byName_.clear();
    white_ = Entry{};
}

size_t GpuTextures::bytes() const {
    size_t n = 0;
    auto add = [&n](const Entry& e) {
        // A 1024x1024 texture counts 1024 * 1024 * 4 * 4 / 3 = 5592405 bytes. The cast comes first
        // so the product is not computed in int.
        if (e.id) n += (size_t)e.gpuWidth * e.gpuHeight * 4 * 4 / 3;  // a full mip chain adds a third
    };
    for (auto& [k, e] : byPtr_) add(e);
    for (auto& [k, e] : byName_) add(e);
    add(white_);
    return n;
}

// Leaves the texture bound on the active unit. An anisotropy of 1 means plain trilinear filtering.
void GpuTextures::SetFiltering(unsigned id) {
    glBindTexture(GL_TEXTURE_2D, id);
    static const bool hasAniso =
        epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") || epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    if (hasAniso) {
        GLfloat maxAniso = 1;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAniso);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, aniso_ ? std::min(8.f, maxAniso) : 1.f);
    }
}

namespace {
// Halves a picture `steps` times (never below one pixel), each pixel the mean of the 2x2 it
// covers: the mip levels the GPU would have made from the full picture.
Texture Shrink(const Texture& t, int steps) {
    Texture cur;
    const Texture* src = &t;
    // With no steps, or a picture of one pixel, the loop does not run and the result is empty;
    // Upload then uses the picture itself. A 5x3 picture becomes 2x1, then 1x1.
    for (int s = 0; s < steps && (src->width > 1 || src->height > 1); ++s) {
        Texture next;
        next.Resize(std::max(src->width / 2, 1), std::max(src->height / 2, 1));
        for (int y = 0; y < next.height; ++y)
            for (int x = 0; x < next.width; ++x) {
                // The clamps matter when a side is one pixel: that row or column is read twice. An
                // odd last column is left out, so width 5 reads columns 0 to 3.
                int x0 = std::min(2 * x, src->width - 1), x1 = std::min(2 * x + 1, src->width - 1);
                int y0 = std::min(2 * y, src->height - 1), y1 = std::min(2 * y + 1, src->height - 1);
                const uint8_t *a = src->at(x0, y0), *b = src->at(x1, y0), *c = src->at(x0, y1), *d = src->at(x1, y1);
                uint8_t* o = next.at(x, y);
                // Adding 2 rounds to the nearest value: 0, 0, 0 and 2 give 1, not 0.
                for (int k = 0; k < 4; ++k) o[k] = (uint8_t)((a[k] + b[k] + c[k] + d[k] + 2) / 4);
            }
        cur = std::move(next);
        src = &cur;
    }
    return cur;
}
}  // namespace

// Only the limit's size goes to the GPU: the finer levels would never be sampled. The mip
// chain is made here too: the driver's own mipmap generation costs a shader compile in
// software on first use, which the first menu frame would wait for.
void GpuTextures::Upload(const Texture& t, Entry& e) {
    // An entry that already has an id keeps it, which is what lets a picture change under its
    // users.
    if (!e.id) glGenTextures(1, &e.id);
    // The source's size is kept apart from the uploaded one, so NamedSize answers the same under
    // any texture limit.
    e.width = t.width;
    e.height = t.height;
    Texture level = limit_ > 0 ? Shrink(t, limit_) : Texture{};
    const Texture* up = level.empty() ? &t : &level;
    e.gpuWidth = up->width;
    e.gpuHeight = up->height;
    glBindTexture(GL_TEXTURE_2D, e.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    int n = 0;
    // Runs down to 1x1, leaving n as the last level: 256x64 gives levels 0 to 8. Capping the chain
    // at n also shuts out coarser levels left from a larger earlier upload.
    for (;; ++n) {
        glTexImage2D(GL_TEXTURE_2D, n, GL_RGBA8, up->width, up->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, up->pixels.data());
        if (up->width == 1 && up->height == 1) break;
        level = Shrink(*up, 1);
        up = &level;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, n);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLint wrap = t.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    SetFiltering(e.id);
}

unsigned GpuTextures::Get(const std::shared_ptr<Texture>& tex) {
    // A pixel buffer shorter than its stated size is refused, as glTexImage2D would read past its
    // end.
    if (!tex || tex->empty() || tex->pixels.size() < (size_t)tex->width * tex->height * 4) return 0;
    auto it = byPtr_.find(tex.get());
    if (it != byPtr_.end() && it->second.source.lock() != tex) {  // the address was reused
        glDeleteTextures(1, &it->second.id);
        byPtr_.erase(it);
        it = byPtr_.end();
    }
    if (it == byPtr_.end()) {
        Entry e;
        Upload(*tex, e);
        e.version = tex->version;
        e.source = tex;
        // The new entry survives the sweep below because the caller's pointer keeps its picture
        // alive.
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
        Upload(*tex, it->second);
        it->second.version = tex->version;
    }
    return it->second.id;
}

bool GpuTextures::LoadNamed(const std::string& name, Texture& t, std::string& error) {
    // Generated pictures come first, so a file of the same name is not reached.
    if (MakeNamedTexture(name, t)) return true;
    std::filesystem::path p(name);
    // Relative names are packed files; they may not climb out of the assets folder.
    if (p.is_relative()) {
        // Compared part by part: "a/../b" is refused, while a name such as "a..b" passes.
        for (auto& part : p)
            if (part == "..") {
                error = "refused path " + name;
                return false;
            }
        p = std::filesystem::path(AssetsDir()) / p;
        if (!p.has_extension()) p += ".png";
    }
    return LoadPng(p.string(), t, &error);
}

unsigned GpuTextures::Named(const std::string& name) {
    if (name.empty()) return 0;
    auto it = byName_.find(name);
    if (it != byName_.end()) return it->second.id;
    Entry e;
    Texture t;  // the CPU copy goes once it is uploaded
    std::string error;
    if (LoadNamed(name, t, error)) Upload(t, e);
    else Warn("texture " + name + ": " + error);
    // The stored id 0 also means the file is not tried again before Clear.
    byName_[name] = e;  // a failure is remembered so it is reported once
    return e.id;
}

bool GpuTextures::NamedSize(const std::string& name, int& w, int& h) {
    // Named creates the entry when needed, so the lookup below finds an existing one.
    if (!Named(name)) return false;
    auto& e = byName_[name];
    w = e.width;
    h = e.height;
    return true;
}

unsigned GpuTextures::White() {
    if (!white_.id) {
        Texture t;
        MakeNamedTexture("white", t);
        Upload(t, white_);
    }
    return white_.id;
}

void GpuTextures::ApplyQuality(int textureLimit, bool anisotropic) {
    if (textureLimit == limit_ && anisotropic == aniso_) return;
    // A change of anisotropy alone touches sampling parameters and leaves the pixels in place;
    // only a new limit needs the uploads below.
    bool resize = textureLimit != limit_;
    limit_ = textureLimit;
    aniso_ = anisotropic;
    if (!resize) {
        for (auto& [k, e] : byPtr_) SetFiltering(e.id);
        for (auto& [k, e] : byName_)
            if (e.id) SetFiltering(e.id);
        if (white_.id) SetFiltering(white_.id);
        return;
    }
    // Same texture objects, new sizes: whatever holds an id keeps drawing the right picture.
    for (auto i = byPtr_.begin(); i != byPtr_.end();) {
        if (auto src = i->second.source.lock()) {
            Upload(*src, i->second);
            i->second.version = src->version;
            ++i;
        } else {
            glDeleteTextures(1, &i->second.id);
            i = byPtr_.erase(i);
        }
    }
    for (auto& [name, e] : byName_) {
        Texture t;
        std::string error;
        // Names that failed before are skipped, and one that no longer loads keeps its present
        // texture.
        if (e.id && LoadNamed(name, t, error)) Upload(t, e);
    }
    if (white_.id) {
        Texture t;
        MakeNamedTexture("white", t);
        Upload(t, white_);
    }
}

}  // namespace platform
