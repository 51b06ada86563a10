#pragma once
// CPU-side images: RGBA8 pixels, top row first. PNG files go through libpng; a few named
// textures are generated at start so the maps need no image files.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct Texture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4, row 0 is the top
    unsigned long version = 0;    // bump after editing so the renderer uploads again
    bool repeat = true;           // wrap mode when sampled

    bool empty() const { return width <= 0 || height <= 0; }
    void Resize(int w, int h) {
        width = w;
        height = h;
        pixels.assign((size_t)w * h * 4, 0);
        ++version;
    }
    uint8_t* at(int x, int y) { return &pixels[((size_t)y * width + x) * 4]; }
    const uint8_t* at(int x, int y) const { return &pixels[((size_t)y * width + x) * 4]; }
};

// Reads any PNG (palette, grey, 16-bit, interlaced) as RGBA8. False, with the reason in `error`
// and `out` untouched, when the file is missing, not a PNG or damaged.
// `maxPixels` (0: only the side limit) refuses larger pictures before any pixel is allocated.
bool LoadPng(const std::string& path, Texture& out, std::string* error = nullptr, size_t maxPixels = 0);
// Writes RGBA8; the file is written to a temporary name and renamed, so a failed write never
// leaves half a file.
bool SavePng(const std::string& path, const Texture& tex, std::string* error = nullptr);

// "asphalt", "grass", "water", "white", "dirt": generated textures; false for other names.
bool MakeNamedTexture(const std::string& name, Texture& out);

}  // namespace platform
