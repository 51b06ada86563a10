#pragma once
// The gallery picker of the desktop build. A pick waits for an answer: the window's picker
// panel (the user's PNG and JPEG pictures with thumbnails and a path field) or the console's `pick FILE |
// cancel`, which also answers a pick asked for later. The answer reaches the caller from the
// frame pump, on the main thread. Loading a picked file checks its size before decoding and
// limits it to the asked size.
#include "platform/core/Engine.h"
#include "platform/render/Texture.h"
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class GalleryPicker : public Service {
public:
    using Done = std::function<void(const std::optional<std::string>& path)>;
    struct Request {
        std::string title;
        std::string mime;
        int maxSize = 0;
    };
    // Larger pictures are refused before decoding.
    static constexpr size_t kMaxPixels = 6000u * 6000u;

    explicit GalleryPicker(Engine& engine) : engine_(engine) {}
    // The engine's picker, made when it starts.
    static GalleryPicker& Of(Engine& engine);
    static GalleryPicker& GetInstance();

    // A new pick replaces one still waiting; the old one completes with none.
    void PickImage(const std::string& title, const std::string& mime, int maxSize, Done done);
    // The player's answer: a path, or none for a cancel. With no pick waiting it answers the
    // next one.
    void Answer(std::optional<std::string> path);
    const std::optional<Request>& waiting() const { return waiting_; }
    // Every answer handed to a caller, in order (none: cancelled).
    const std::vector<std::optional<std::string>>& answered() const { return answered_; }

    // The picture (PNG or JPEG) at `path` as RGBA, its longer side at most `maxSize` (<= 0: as
    // it is); null, with the reason in `error`, when it is missing, neither, damaged or too large.
    static std::shared_ptr<Texture> LoadImageAtPath(const std::string& path, int maxSize, std::string* error = nullptr);
    // $XDG_PICTURES_DIR, else ~/Pictures.
    static std::string PicturesDir();
    // The PNG and JPEG files directly in `folder`, sorted by name.
    static std::vector<std::string> ListImages(const std::string& folder);

    void OnFramePump() override;

private:
    Engine& engine_;
    std::optional<Request> waiting_;
    Done done_;
    std::deque<std::optional<std::string>> early_;  // answers given before their pick
    std::optional<std::optional<std::string>> ready_;  // to deliver at the next pump
    std::vector<std::optional<std::string>> answered_;
};

// JPEG files (by their first bytes) decode to RGBA; the size is checked on the header, before
// any pixel is allocated.
bool IsJpegFile(const std::string& path);
bool LoadJpeg(const std::string& path, Texture& out, std::string* error = nullptr, size_t maxPixels = 0);

// The console's `pick FILE|cancel`.
void RegisterGalleryCommands(Engine& engine);

// Bilinear resample to exactly w by h (aspect not kept).
Texture Resample(const Texture& src, int w, int h);

}  // namespace platform
