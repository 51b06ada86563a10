// JPEG pictures from the gallery, decoded by libjpeg(-turbo) into RGBA.
#include "platform/gallery/GalleryPicker.h"
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <memory>

namespace platform {

namespace {

// mgr has to stay the first member: libjpeg hands back only a pointer to it, which OnJpegError
// casts to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
};

// libjpeg requires error_exit not to return. This replaces its default, which ends the process,
// with a jump back into LoadJpeg.
void OnJpegError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}
void OnJpegMessage(j_common_ptr, int) {}

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};

}  // namespace

// Goes by content, so a JPEG named .png still reaches LoadJpeg. A missing file or one under three
// bytes gives false, which sends LoadImageAtPath to LoadPng.
bool IsJpegFile(const std::string& path) {
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    unsigned char sig[3] = {0, 0, 0};
    return f && std::fread(sig, 1, 3, f.get()) == 3 && sig[0] == 0xFF && sig[1] == 0xD8 && sig[2] == 0xFF;
}

bool LoadJpeg(const std::string& path, Texture& out, std::string* error, size_t maxPixels) {
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    err.mgr.emit_message = OnJpegMessage;
    // Everything the decoder fills lives outside the protected part.
    std::vector<uint8_t> rgb, pixels;
    // Gives 0 when first passed; a later decoder error lands here again with 1. It must come
    // before the libjpeg calls that can fail.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (error) *error = std::string("damaged JPEG ") + path + ": " + err.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f.get());
    jpeg_read_header(&cinfo, TRUE);
    // Sides are capped at 16384 before they are multiplied, so w * h * 4 stays at or below 1 GiB.
    // A maxPixels of 0 lifts only the limit on the product.
    size_t w = cinfo.image_width, h = cinfo.image_height;
    // Refused on its header, before any pixel is allocated.
    if (w == 0 || h == 0 || w > 16384 || h > 16384 || (maxPixels && w * h > maxPixels)) {
        jpeg_destroy_decompress(&cinfo);
        if (error) *error = "picture too large (" + std::to_string(w) + "x" + std::to_string(h) + "): " + path;
        return false;
    }
    // Must be set between reading the header and starting, so that gray and YCbCr pictures also
    // come out as three bytes per pixel.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3 || cinfo.output_width != w || cinfo.output_height != h) {
        jpeg_destroy_decompress(&cinfo);
        if (error) *error = "unsupported JPEG layout: " + path;
        return false;
    }
    rgb.resize(w * 3);
    pixels.resize(w * h * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Read before jpeg_read_scanlines, which moves output_scanline on.
        size_t y = cinfo.output_scanline;
        JSAMPROW row = rgb.data();
        jpeg_read_scanlines(&cinfo, &row, 1);
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = &pixels[(y * w + x) * 4];
            p[0] = rgb[x * 3];
            p[1] = rgb[x * 3 + 1];
            p[2] = rgb[x * 3 + 2];
            p[3] = 255;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // The output is touched only after a full decode, so a failed load leaves the caller's texture
    // as it was.
    out.width = (int)w;
    out.height = (int)h;
    out.pixels = std::move(pixels);
    ++out.version;
    return true;
}

}  // namespace platform
