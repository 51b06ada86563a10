/*
 * Carries one pick at a time from request to callback, and separately loads, shrinks and lists
 * pictures. PickImage stores the request, and Answer parks a path or a cancel in ready_, or in
 * early_ when no pick can take it yet. OnFramePump then clears the pick and calls back. That route
 * does not open the path: LoadImageAtPath is a separate call that decodes a file and uses Resample
 * to meet the size limit.
 */
#include "platform/gallery/GalleryPicker.h"
#include "platform/core/Commands.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace platform {

static const ServiceMaker<GalleryPicker> kMaker(ServiceSlot::Gallery);

GalleryPicker& GalleryPicker::Of(Engine& engine) { return *engine.GetService<GalleryPicker>(); }
GalleryPicker& GalleryPicker::GetInstance() { return Of(Engine::Current()); }

void GalleryPicker::PickImage(const std::string& title, const std::string& mime, int maxSize, Done done) {
    if (waiting_ && done_) {
        auto old = std::move(done_);
        answered_.push_back(std::nullopt);
        old(std::nullopt);
    }
    waiting_ = Request{title, mime, maxSize};
    done_ = std::move(done);
    // An answer parked for the replaced pick is dropped here, so it cannot reach the new caller.
    // The oldest early answer, if there is one, takes its place.
    ready_.reset();
    if (!early_.empty()) {
        ready_ = early_.front();
        early_.pop_front();
    }
}

void GalleryPicker::Answer(std::optional<std::string> path) {
    // The outer optional says that an answer has come; the inner one is empty for a cancel. A
    // second answer before the pump goes to early_ and serves a later pick.
    if (waiting_ && !ready_) ready_ = std::move(path);
    else early_.push_back(std::move(path));
}

void GalleryPicker::OnFramePump() {
    if (!waiting_ || !ready_) return;
    auto path = std::move(*ready_);
    auto done = std::move(done_);
    // The pick is cleared before the callback runs, so a callback may call PickImage again without
    // its new request being wiped.
    ready_.reset();
    waiting_.reset();
    done_ = nullptr;
    answered_.push_back(path);
    if (done) done(path);
}

void RegisterGalleryCommands(Engine& engine) {
    engine.commands().Add("pick", "pick FILE|cancel  answers the gallery picker's pick, the one waiting or the next", [](CommandLine& l) {
        if (!l.Has(2)) l.Fail("expected pick FILE|cancel");
        auto& picker = GalleryPicker::Of(l.engine);
        std::string path = l.Rest(1);
        // The bare word is taken as a cancel, so a file of that name needs a form such as
        // ./cancel.
        if (path == "cancel") picker.Answer(std::nullopt);
        else picker.Answer(path);
    });
}

Texture Resample(const Texture& src, int w, int h) {
    Texture out;
    out.Resize(std::max(w, 1), std::max(h, 1));
    if (src.empty()) return out;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // Maps pixel centres, not corners: halving 4 pixels to 2 gives sx 0.5 and 2.5, an even
            // mix of each pair. The clamp holds edge pixels inside the source when enlarging.
            float sx = std::clamp((x + 0.5f) * src.width / out.width - 0.5f, 0.f, (float)src.width - 1);
            float sy = std::clamp((y + 0.5f) * src.height / out.height - 0.5f, 0.f, (float)src.height - 1);
            int x0 = (int)sx, y0 = (int)sy, x1 = std::min(x0 + 1, src.width - 1), y1 = std::min(y0 + 1, src.height - 1);
            float fx = sx - x0, fy = sy - y0;
            for (int c = 0; c < 4; ++c) {
                float top = src.at(x0, y0)[c] * (1 - fx) + src.at(x1, y0)[c] * fx;
                float bottom = src.at(x0, y1)[c] * (1 - fx) + src.at(x1, y1)[c] * fx;
                out.at(x, y)[c] = (uint8_t)std::lround(top * (1 - fy) + bottom * fy);
            }
        }
    return out;
}

std::shared_ptr<Texture> GalleryPicker::LoadImageAtPath(const std::string& path, int maxSize, std::string* error) {
    auto tex = std::make_shared<Texture>();
    bool ok = IsJpegFile(path) ? LoadJpeg(path, *tex, error, kMaxPixels) : LoadPng(path, *tex, error, kMaxPixels);
    if (!ok) return nullptr;
    int longer = std::max(tex->width, tex->height);
    // For maxSize 1000, 5000x3000 halves to 2500x1500 and 1250x750, then k = 0.8 gives 1000x600.
    // Smaller pictures are not enlarged.
    if (maxSize > 0 && longer > maxSize) {
        // Halving first keeps a large picture from aliasing into the small one.
        while (std::max(tex->width, tex->height) >= 2 * maxSize)
            *tex = Resample(*tex, std::max(tex->width / 2, 1), std::max(tex->height / 2, 1));
        double k = (double)maxSize / std::max(tex->width, tex->height);
        int w = std::max((int)std::lround(tex->width * k), 1), h = std::max((int)std::lround(tex->height * k), 1);
        *tex = Resample(*tex, w, h);
    }
    return tex;
}

std::string GalleryPicker::PicturesDir() {
    if (const char* p = std::getenv("XDG_PICTURES_DIR"); p && *p) return p;
    const char* home = std::getenv("HOME");
    return (fs::path(home && *home ? home : ".") / "Pictures").string();
}

std::vector<std::string> GalleryPicker::ListImages(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return (char)std::tolower(c); });
        // A separate error code, so a file whose type cannot be read is skipped without ending the
        // scan. An error in ec ends it and keeps what was found.
        std::error_code fe;
        if ((ext == ".png" || ext == ".jpg" || ext == ".jpeg") && it->is_regular_file(fe)) out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace platform
