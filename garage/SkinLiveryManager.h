#pragma once
#include "platform/core/Engine.h"
#include "platform/render/Texture.h"
#include "platform/ui/UI.h"
#include <array>
#include <memory>
#include <optional>
#include <string>

// The player photo and the livery picture: picked from the gallery, kept as PNG files under
// "SkinImg" in the data folder, the photo shown small in two images at every start.
class SkinLiveryManager : public platform::Behaviour {
    PATROLI_BEHAVIOUR(SkinLiveryManager)
public:
    static inline platform::Handle<SkinLiveryManager> instance;
    static constexpr int kPhotoSize = 65;

    platform::Handle<platform::GameObject> _char;
    std::array<platform::Handle<platform::Image>, 2> playerphotoImg;

    void Awake() override;
    void Update() override;
    PATROLI_FIELDS(_char, playerphotoImg)

    void PickImageFoto(int maxSize);
    void PickImageLivery(int maxSize);
    void ApplyLivery(platform::Transform* trans, int carIndex);
    void CheckPlayerPhoto();
    void LoadPlayerPhoto(int i);
    void SetUploadePlayerPhoto(const std::shared_ptr<platform::Texture>& sprite);
    static std::shared_ptr<platform::Texture> ScaleTexture(const platform::Texture& source, int targetWidth, int targetHeight);

    // "<data folder>/SkinImg/<file>".
    static std::string ImagePath(const std::string& file);

private:
    void Picked(const std::optional<std::string>& path, int maxSize, const char* file, bool photo);
};

// Paints the stored livery (if any) onto the body's material, switching an unsupported
// shader to the fallback. False when there is no stored livery or it cannot be read.
bool ApplyStoredLivery(platform::GameObject* body);

// Hides its object three seconds after it was created.
class NonaktifinImageLoad : public platform::Behaviour {
    PATROLI_BEHAVIOUR(NonaktifinImageLoad)
public:
    void Awake() override;
    void Jeda();
};

// On the body of a player car: the local player's car wears the stored livery.
class LiveryMobil : public platform::Behaviour {
    PATROLI_BEHAVIOUR(LiveryMobil)
public:
    void Start() override;
};
