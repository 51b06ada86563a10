// The advert volumes on the roads of the world scenes, driven through by the player's car,
// and the banner and rewarded-video buttons of the settings panel.
#include "ads/ColliderAds.h"
#include "platform/ads/AdService.h"
#include "platform/core/Statics.h"
#include "platform/physics/Physics.h"
#include "tests/support/game/GameFixture.h"

using namespace platform;

namespace {

// Tests here run in full world scenes. Entering one also lets 90 frames pass, 1.5 s of game time,
// so the scene is running before a test moves anything.
struct AdVolume : testsupport::GameFixture {
    AdService& Ads() { return AdService::GetInstance(); }
    void Enter(const std::string& scene) {
        EnterWorldOffline(scene);
        Frames(90);
    }
};

}  // namespace

TEST_F(AdVolume, APlayerCarTriggersOneRequestAndTheVolumeGoes) {
    for (const char* scene : {"Kota 1", "Kota 2"}) {
        SCOPED_TRACE(scene);
        // The engine is started anew for each city, since the volumes of a finished round are
        // spent.
        StartEngine();
        Enter(scene);
        auto volumes = engine->FindObjectsOfType<ColliderAds>();
        ASSERT_EQ(volumes.size(), 2u);
        // The loading screen writes the same line when it asks for an advert, so the log is
        // emptied to count the volumes' requests alone.
        engine->log().Clear();
        Run("place #PlayerMain at ColliderAds0\nframes 5");
        EXPECT_EQ(LogCount("Loading Tes"), 1u);
        EXPECT_FALSE(Find("ColliderAds0")->activeSelf());
        // Out and back in: the volume is gone, so nothing more.
        Run("place #PlayerMain at ColliderAds1\nframes 5\nplace #PlayerMain at ColliderAds0\nframes 5");
        // The car visits volume 1, which adds the second request, then volume 0 again, which adds
        // none: 1 + 1 + 0 = 2.
        EXPECT_EQ(LogCount("Loading Tes"), 2u);  // the second volume asked once
        Run("place #PlayerMain at ColliderAds1\nframes 5");
        EXPECT_EQ(LogCount("Loading Tes"), 2u);
    }
}

TEST_F(AdVolume, OtherBodiesNeverTriggerIt) {
    Enter("Kota 1");
    engine->log().Clear();
    Vec3 at = Find("ColliderAds0")->transform().position();
    engine->BeginBuild();
    auto* crate = engine->CreateObject("Peti");
    crate->transform().SetPosition(at + Vec3(0, 1, 0));
    // The crate has a rigid body and a solid collider, so what keeps the volume quiet is that it
    // isn't the player's car and not that physics ignores it.
    crate->AddComponent<Rigidbody>()->mass = 50;
    crate->AddComponent<BoxCollider>()->size = {1, 1, 1};
    engine->EndBuild();
    Frames(30);
    EXPECT_EQ(LogCount("Loading Tes"), 0u);
    EXPECT_TRUE(Find("ColliderAds0")->activeSelf());
    // The flag must still be set as well: the volume stays armed for a car that comes later.
    EXPECT_TRUE(Find("ColliderAds0")->GetComponent<ColliderAds>()->AktifAds);
}

TEST_F(AdVolume, SettingsPanelButtonsShowAndRemoveTheBannerAndPlayAVideo) {
    Enter("Kota 1");
    // The last 60 frames let the banner finish its 30-frame load before its state is read.
    Run("frames 60\npress SettingGameManager.OnCLick_OpenPanelSetting\npress AdManager.ShowBannerRelativeAd\nframes 60");
    const BannerState* b = Ads().FindBanner("defaultBanner");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->loaded);
    EXPECT_TRUE(b->relative);
    EXPECT_EQ(b->position, AdPosition::Top);
    Run("press AdManager.RemoveBannerAd");
    EXPECT_EQ(Ads().FindBanner("defaultBanner"), nullptr);
    // The count is taken relative to this value, so a video shown earlier in the run wouldn't
    // upset the check.
    size_t before = Ads().ShownCount(AdKind::RewardedVideo);
    Run("press AdManager.ShowRewardedVideoAd");
    EXPECT_EQ(Ads().ShownCount(AdKind::RewardedVideo), before + 1);
}
