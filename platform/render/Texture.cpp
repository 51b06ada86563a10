/*
 * Turns PNG files into RGBA8 textures and back, and paints a few tileable ground textures from
 * noise. Loading has libpng convert each accepted layout to four bytes a pixel and hands the
 * result to the caller's texture only at the very end, so a failure leaves that texture as it was.
 * Saving encodes into memory first and passes the finished bytes to the atomic file writer. The
 * generated textures come from an integer hash, smoothed and summed over four octaves, so the same
 * name gives the same picture on each run.
 */
#include "platform/render/Texture.h"
#include "platform/core/AtomicFile.h"
#include <png.h>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace platform {

namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

void SetError(std::string* e, std::string msg) {
    if (e) *e = std::move(msg);
}

// libpng reports errors through longjmp; the message is kept for the caller.
struct PngErrorState {
    char message[256] = "";
};

// libpng requires that an error handler does not return. The message is copied into the caller's
// PngErrorState, cut to 255 characters, before the jump back to the setjmp in LoadPng or SavePng.
void OnPngError(png_structp png, png_const_charp msg) {
    auto* st = static_cast<PngErrorState*>(png_get_error_ptr(png));
    if (st) std::snprintf(st->message, sizeof st->message, "%s", msg ? msg : "png error");
    png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

bool LoadPng(const std::string& path, Texture& out, std::string* error, size_t maxPixels) {
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        SetError(error, "cannot open " + path);
        return false;
    }
    unsigned char sig[8];
    // These eight bytes are now consumed, so png_set_sig_bytes below must tell libpng to continue
    // after them; without it the header would be looked for at the wrong offset.
    if (std::fread(sig, 1, 8, f.get()) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
        SetError(error, "not a PNG file: " + path);
        return false;
    }
    PngErrorState st;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, OnPngError, OnPngWarning);
    if (!png) {
        SetError(error, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        SetError(error, "out of memory");
        return false;
    }
    // Everything that must survive a longjmp lives outside the protected block.
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    png_uint_32 w = 0, h = 0;
    // Errors raised by the libpng calls below land here. png and info were set before setjmp and
    // are not changed between it and a jump, so both are still valid to destroy.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        SetError(error, std::string("damaged PNG ") + path + ": " + st.message);
        return false;
    }
    png_init_io(png, f.get());
    png_set_sig_bytes(png, 8);
    // Refuse absurd sizes before allocating.
    png_set_user_limits(png, 16384, 16384);
    png_read_info(png, info);
    w = png_get_image_width(png, info);
    h = png_get_image_height(png, info);
    // The product is taken in size_t, so it is not cut to 32 bits where size_t is wider. With
    // maxPixels 1000000, a 1000x1000 picture passes and a 1001x1000 one is refused.
    if (maxPixels && (size_t)w * h > maxPixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        SetError(error, "picture too large (" + std::to_string(w) + "x" + std::to_string(h) + "): " + path);
        return false;
    }
    int depth = png_get_bit_depth(png, info);
    int type = png_get_color_type(png, info);
    // These transforms are only requests until png_read_update_info applies them. Together they
    // bring the input to 8-bit RGBA: 16-bit samples lose their low byte, palette and grey become
    // RGB, and transparency comes from tRNS or, with no alpha at all, from an opaque filler byte.
    if (depth == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The rows below are spaced w * 4 bytes apart, so a different row size would make libpng write
    // past a row's end. A 100 pixel wide picture must report exactly 400 bytes.
    if (png_get_rowbytes(png, info) != (size_t)w * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        SetError(error, "unsupported PNG layout: " + path);
        return false;
    }
    pixels.resize((size_t)w * h * 4);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels.data() + (size_t)y * w * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // Reached only after png_read_end has succeeded, which is what keeps the caller's texture
    // unchanged on damaged input. The version rises so that the new pixels count as an edit.
    out.width = (int)w;
    out.height = (int)h;
    out.pixels = std::move(pixels);
    ++out.version;
    return true;
}

namespace {
void AppendPngBytes(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
void FlushNothing(png_structp) {}
}  // namespace

bool SavePng(const std::string& path, const Texture& tex, std::string* error) {
    // The size check keeps the row pointers below inside the pixel vector when width and height
    // were changed without resizing it.
    if (tex.empty() || tex.pixels.size() != (size_t)tex.width * tex.height * 4) {
        SetError(error, "texture has no pixels");
        return false;
    }
    PngErrorState st;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        SetError(error, "out of memory");
        return false;
    }
    // Encoded in memory, then written in one piece: a failed write never leaves half a PNG.
    std::vector<uint8_t> bytes;
    std::vector<png_bytep> rows(tex.height);
    // libpng takes non-const row pointers even for writing, hence the cast.
    for (int y = 0; y < tex.height; ++y) rows[y] = const_cast<png_bytep>(tex.pixels.data() + (size_t)y * tex.width * 4);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        SetError(error, std::string("writing ") + path + ": " + st.message);
        return false;
    }
    png_set_write_fn(png, &bytes, AppendPngBytes, FlushNothing);
    png_set_IHDR(png, info, tex.width, tex.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::string why;
    if (!WriteFileAtomic(path, bytes.data(), bytes.size(), &why)) {
        SetError(error, "cannot write " + path + ": " + why);
        return false;
    }
    return true;
}

namespace {

// Small value noise, repeatable and tileable over the texture size.
float Hash(int x, int y, int seed) {
    // Unsigned arithmetic makes the overflow wrap in a defined way, also for negative coordinates.
    // The low 16 bits divided by 65535 give a value from 0 to 1, both ends included.
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + (uint32_t)seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (float)((h ^ (h >> 16)) & 0xFFFF) / 65535.f;
}

float ValueNoise(float x, float y, int period, int seed) {
    int x0 = (int)std::floor(x), y0 = (int)std::floor(y);
    float fx = x - x0, fy = y - y0;
    // C++ keeps the sign of a negative remainder, so the period is added before a second modulo:
    // with period 8, -1 becomes 7 and 8 becomes 0. That last case joins the right edge to the left
    // one.
    auto wrap = [period](int v) { return ((v % period) + period) % period; };
    float a = Hash(wrap(x0), wrap(y0), seed), b = Hash(wrap(x0 + 1), wrap(y0), seed);
    float c = Hash(wrap(x0), wrap(y0 + 1), seed), d = Hash(wrap(x0 + 1), wrap(y0 + 1), seed);
    // Smoothstep flattens the slope at the lattice points, which hides the grid that plain linear
    // blending would show: 0.25 becomes 0.156, while 0.5 stays 0.5.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

// Sums four octaves with periods 8, 16, 32 and 64 across the texture and halving weights. Dividing
// by their sum, 0.9375, brings the result back to 0 to 1. Whole periods over the size are what
// keep every octave tileable.
float Fbm(int x, int y, int size, int seed) {
    float v = 0, amp = 0.5f, total = 0;
    for (int o = 0, period = 8; o < 4; ++o, period *= 2) {
        v += amp * ValueNoise((float)x * period / size, (float)y * period / size, period, seed + o);
        total += amp;
        amp *= 0.5f;
    }
    return v / total;
}

void Fill(Texture& t, int size, float r, float g, float b, float r2, float g2, float b2, int seed, float grain) {
    t.Resize(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float n = Fbm(x, y, size, seed);
            // Grain mixes in per-pixel noise in place of part of the smooth noise, so n stays
            // within 0 to 1. For asphalt, n = 0.5 gives red 0.28, stored as 71.
            n = n * (1 - grain) + Hash(x, y, seed + 99) * grain;
            uint8_t* p = t.at(x, y);
            p[0] = (uint8_t)std::clamp((r + (r2 - r) * n) * 255.f, 0.f, 255.f);
            p[1] = (uint8_t)std::clamp((g + (g2 - g) * n) * 255.f, 0.f, 255.f);
            p[2] = (uint8_t)std::clamp((b + (b2 - b) * n) * 255.f, 0.f, 255.f);
            p[3] = 255;
        }
}

}  // namespace

bool MakeNamedTexture(const std::string& name, Texture& out) {
    if (name == "asphalt") Fill(out, 256, 0.20f, 0.20f, 0.22f, 0.36f, 0.36f, 0.38f, 11, 0.45f);
    else if (name == "grass") Fill(out, 256, 0.18f, 0.40f, 0.12f, 0.38f, 0.62f, 0.22f, 23, 0.25f);
    else if (name == "water") Fill(out, 256, 0.08f, 0.28f, 0.50f, 0.22f, 0.52f, 0.75f, 37, 0.05f);
    else if (name == "dirt") Fill(out, 256, 0.40f, 0.30f, 0.18f, 0.60f, 0.48f, 0.32f, 41, 0.35f);
    else if (name == "white") {
        out.Resize(4, 4);
        std::fill(out.pixels.begin(), out.pixels.end(), (uint8_t)255);
    } else
        return false;
    return true;
}

}  // namespace platform
