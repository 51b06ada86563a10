/*
 * Takes a picture from the gallery, keeps it as a PNG on disk and puts it back on screen or on a
 * car. Both pick calls end in Picked, which bounds, saves and, for a photo, shows the result at
 * once. A livery is only saved there; it reaches a car when ApplyStoredLivery next runs, from
 * ApplyLivery or from LiveryMobil::Start. The files are the shared state, and the "PlayerPhoto"
 * preference (0 or 1) tells the next start whether to read the photo back.
 */
#include "garage/SkinLiveryManager.h"
#include "platform/core/Statics.h"
#include "platform/gallery/GalleryPicker.h"
#include "platform/render/Components.h"
#include "vehicle/VehicleNetwork.h"
#include <algorithm>
#include <cmath>
#include <filesystem>

using namespace platform;
namespace fs = std::filesystem;

std::string SkinLiveryManager::ImagePath(const std::string& file) {
    return (fs::path(Application::persistentDataPath()) / "SkinImg" / file).string();
}

void SkinLiveryManager::Awake() {
    instance = this;
    CheckPlayerPhoto();
}

void SkinLiveryManager::Update() {
    if (Keys::GetKeyDown(KeyCode::Escape)) Application::Quit();
}

void SkinLiveryManager::CheckPlayerPhoto() {
    if (PlayerPrefs::HasKey("PlayerPhoto")) {
        LoadPlayerPhoto(PlayerPrefs::GetInt("PlayerPhoto"));
    } else {
        PlayerPrefs::SetInt("PlayerPhoto", 0);
        LoadPlayerPhoto(0);
    }
}

void SkinLiveryManager::PickImageFoto(int maxSize) {
    // The picker answers through a callback, by which time this object may be gone; the handle
    // then tests false and the result is dropped.
    Handle<SkinLiveryManager> self(this);
    GalleryPicker::GetInstance().PickImage("Select a PNG image", "image/png", maxSize, [self, maxSize](const std::optional<std::string>& p) {
        if (self) self->Picked(p, maxSize, "PlayerPhoto.png", true);
    });
}

void SkinLiveryManager::PickImageLivery(int maxSize) {
    Handle<SkinLiveryManager> self(this);
    GalleryPicker::GetInstance().PickImage("Select a PNG image", "image/png", maxSize, [self, maxSize](const std::optional<std::string>& p) {
        if (self) self->Picked(p, maxSize, "skinLivery.png", false);
    });
}

void SkinLiveryManager::Picked(const std::optional<std::string>& path, int maxSize, const char* file, bool photo) {
    // No path means nothing was picked, so the stored picture and the preference stay as they are.
    if (!path) return;
    std::string why;
    auto tex = GalleryPicker::LoadImageAtPath(*path, maxSize, &why);
    if (!tex) {
        Debug::LogWarning("Picked picture refused: " + why);
        return;
    }
    // A failure here is not reported on its own; the save below then fails and logs the reason.
    std::error_code ec;
    fs::create_directories(fs::path(ImagePath(file)).parent_path(), ec);
    if (!SavePng(ImagePath(file), *tex, &why)) {
        Debug::LogWarning("Picked picture not stored: " + why);
        return;
    }
    // Goes back through the stored file, so a new photo takes the same path as one loaded at
    // startup.
    if (photo) LoadPlayerPhoto(1);
}

namespace {
// The stored picture, size-checked as a picked one is.
std::shared_ptr<Texture> ReadStored(const std::string& path) {
    std::error_code ec;
    // A missing file is the normal case before the first pick, so it returns null without a
    // warning.
    if (!fs::is_regular_file(path, ec)) return nullptr;
    auto tex = std::make_shared<Texture>();
    std::string why;
    if (!LoadPng(path, *tex, &why, GalleryPicker::kMaxPixels)) {
        Debug::LogWarning("Stored picture unreadable: " + why);
        return nullptr;
    }
    tex->repeat = true;
    return tex;
}
}  // namespace

// Any value but 1 leaves the images with what they already show. The preference becomes 1 only
// after the file was read and scaled, so a failed load never sets it.
void SkinLiveryManager::LoadPlayerPhoto(int i) {
    if (i != 1) return;
    auto full = ReadStored(ImagePath("PlayerPhoto.png"));
    if (!full) return;
    auto sprite = ScaleTexture(*full, kPhotoSize, kPhotoSize);
    SetUploadePlayerPhoto(sprite);
    full.reset();  // only the small copy lives on
    PlayerPrefs::SetInt("PlayerPhoto", 1);
}

void SkinLiveryManager::SetUploadePlayerPhoto(const std::shared_ptr<Texture>& sprite) {
    if (!sprite) return;
    // The picture shows in its own colours, not in the placeholder's tint.
    for (auto& img : playerphotoImg)
        if (img) {
            img->texture = sprite;
            img->color = Color::White();
        }
}

// Each target pixel takes the source's bilinear sample at its lower-left corner, rows counted
// from the bottom; the source repeats at its edges as a texture sampled that way does.
std::shared_ptr<Texture> SkinLiveryManager::ScaleTexture(const Texture& source, int targetWidth, int targetHeight) {
    auto out = std::make_shared<Texture>();
    out->Resize(std::max(targetWidth, 1), std::max(targetHeight, 1));
    if (source.empty()) return out;
    int W = out->width, H = out->height, sw = source.width, sh = source.height;
    // Wraps or clamps coordinates, since the sampling below reaches one texel outside the source.
    // The double modulo keeps negatives in range: with sw = 130, x = -1 becomes 129. The row is
    // flipped because y counts from the bottom while storage counts from the top.
    auto texel = [&](int x, int yFromBottom) {
        if (source.repeat) {
            x = ((x % sw) + sw) % sw;
            yFromBottom = ((yFromBottom % sh) + sh) % sh;
        } else {
            x = std::clamp(x, 0, sw - 1);
            yFromBottom = std::clamp(yFromBottom, 0, sh - 1);
        }
        return source.at(x, sh - 1 - yFromBottom);
    };
    for (int i = 0; i < W * H; ++i) {
        int x = i % W, y = i / W;
        float u = (1.f / sw) * ((float)sw / W) * x, v = (1.f / sh) * ((float)sh / H) * y;
        // Texel centres lie at half positions, hence the 0.5. Scaling 130 wide to 65, x = 10 gives
        // px = 19.5, so texels 19 and 20 are mixed half and half; x = 0 gives -0.5 and reaches
        // texel -1.
        float px = u * sw - 0.5f, py = v * sh - 0.5f;
        int x0 = (int)std::floor(px), y0 = (int)std::floor(py);
        float fx = px - x0, fy = py - y0;
        const uint8_t *a = texel(x0, y0), *b = texel(x0 + 1, y0), *c = texel(x0, y0 + 1), *d = texel(x0 + 1, y0 + 1);
        uint8_t* o = out->at(x, H - 1 - y);
        for (int k = 0; k < 4; ++k) {
            float low = a[k] + (b[k] - a[k]) * fx, high = c[k] + (d[k] - c[k]) * fx;
            o[k] = (uint8_t)std::clamp(std::lround(low + (high - low) * fy), 0L, 255L);
        }
    }
    ++out->version;
    return out;
}

// The file and the renderer are checked before anything is changed, so a false result leaves the
// body as it was.
bool ApplyStoredLivery(GameObject* body) {
    if (!body) return false;
    auto tex = ReadStored(SkinLiveryManager::ImagePath("skinLivery.png"));
    if (!tex) return false;
    auto* mr = body->GetComponent<MeshRenderer>();
    if (!mr) return false;
    // The body's own copy: the material may be shared with other cars.
    mr->material = mr->material ? std::make_shared<Material>(*mr->material) : std::make_shared<Material>();
    if (!IsShaderSupported(mr->material->shader)) mr->material->shader = "Fur/FurAttributesShader";
    mr->material->color = Color::White();
    mr->material->mainTexture = tex;
    // The picture shows as it is, not tinted by the paint on the vertices.
    if (mr->mesh && !mr->mesh->colors.empty()) {
        // The mesh is copied for the same reason as the material: whitening shared vertex colours
        // would repaint other cars. The copy inherits the version number, so it is raised to mark
        // the changed colours.
        mr->mesh = std::make_shared<MeshData>(*mr->mesh);
        std::fill(mr->mesh->colors.begin(), mr->mesh->colors.end(), Color::White());
        ++mr->mesh->version;
    }
    return true;
}

// Both arguments are ignored; the livery goes on the object in _char, and a failure is dropped.
void SkinLiveryManager::ApplyLivery(Transform*, int) { ApplyStoredLivery(_char.get()); }


void NonaktifinImageLoad::Awake() { Invoke(&NonaktifinImageLoad::Jeda, 3); }
void NonaktifinImageLoad::Jeda() { gameObject().SetActive(false); }

void LiveryMobil::Start() {
    // The network component is looked up through the parents, as the body may sit below the car's
    // root. A body without one, or one owned by another player, keeps its own paint.
    auto* net = gameObject().GetComponentInParent<VehicleNetwork>();
    if (net && net->IsMine()) ApplyStoredLivery(&gameObject());
}
