#pragma once
// OpenGL helpers shared by the scene and UI renderers: shader programs written once for both
// OpenGL 3.3 core and OpenGL ES 3, and the texture cache.
#include "platform/render/Texture.h"
#include <map>
#include <memory>
#include <string>

namespace platform {

// Compiles `vertex` and `fragment` (GLSL without a #version line) into a program; 0 and the
// compiler's message in `error` on failure. `es` selects the OpenGL ES 3 header.
unsigned BuildProgram(const std::string& vertex, const std::string& fragment, std::string& error, bool es = false);
// The header a shader body gets: "#version 330 core" or "#version 300 es" with precisions.
std::string ShaderHeader(bool es);

// GPU copies of textures, by texture object or by name. Names are the generated textures
// ("asphalt", "grass", ...) or PNG files (absolute, or relative to the assets folder).
class GpuTextures {
public:
    ~GpuTextures();
    unsigned Get(const std::shared_ptr<Texture>& tex);
    unsigned Named(const std::string& name);  // 0 when it names nothing loadable
    bool NamedSize(const std::string& name, int& w, int& h);
    unsigned White();
    // Texture size limit (0 full, 1 half, 2 quarter) and anisotropic filtering, for every
    // texture now and later. Textures are uploaded at the limit's size only; a new limit
    // uploads them again from their source (the picture's owner, the name's file or maker).
    void ApplyQuality(int textureLimit, bool anisotropic);
    void Clear();
    size_t count() const { return byPtr_.size() + byName_.size(); }
    // What the uploaded textures hold, mip levels included.
    size_t bytes() const;

private:
    struct Entry {
        unsigned id = 0;
        unsigned long version = 0;
        int width = 0, height = 0;  // the source's size
        int gpuWidth = 0, gpuHeight = 0;
        std::weak_ptr<Texture> source;
    };
    void Upload(const Texture& t, Entry& e);
    bool LoadNamed(const std::string& name, Texture& t, std::string& error);
    void SetFiltering(unsigned id);
    std::map<const Texture*, Entry> byPtr_;
    std::map<std::string, Entry> byName_;
    Entry white_;
    int limit_ = 0;
    bool aniso_ = true;
};

}  // namespace platform
