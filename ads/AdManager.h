#pragma once
// The game's single gateway to the ad service: picks the identifiers, starts the service,
// serves interstitial requests and writes every ad event to the debug log.
#include "platform/ads/AdService.h"
#include "platform/core/Engine.h"
#include <string>

class AdManager : public platform::Behaviour {
    PATROLI_BEHAVIOUR(AdManager)
public:
    // The registered manager; tests false once its object is destroyed.
    static platform::Handle<AdManager> instance;

    bool isTestingAds = false;
    std::string androidAppID;
    std::string androidBannerID;
    std::string androidInterstitialID;
    std::string androidVideoID;
    std::string androidNativeBannerID;

    // In use; empty until the service is started.
    std::string appID;
    std::string bannerID;
    std::string interstitialID;
    std::string videoID;
    std::string nativeBannerID;

    platform::AdService* ad = nullptr;  // the engine's service, taken in Start

    void Awake() override;
    void Start() override;
    PATROLI_FIELDS(isTestingAds, androidAppID, androidBannerID, androidInterstitialID, androidVideoID,
                   androidNativeBannerID, appID, bannerID, interstitialID, videoID, nativeBannerID, ad)

    // Shows a loaded interstitial, or loads one when none is ready.
    void ShowInterstitialAd();

    void ShowRewardedVideoAd();
    void ShowBannerRelativeAd();
    void ShowBannerCustomAd();
    void RemoveBannerAd();
    void ShowNativeBannerRelativeAd();
    void ShowNativeBannerCustomAd();
    void RemoveNativeBannerAd();

    void onBannerEvent(const std::string& eventName, const std::string& msg);
    void onInterstitialEvent(const std::string& eventName, const std::string& msg);
    void onRewardedVideoEvent(const std::string& eventName, const std::string& msg);
    void onNativeBannerEvent(const std::string& eventName, const std::string& msg);

private:
    platform::AdService& Service();
};

// The packed ad settings ("ads" resource): the configured identifiers, whether test adverts
// are served, and the service's timings.
struct AdSettings {
    bool isTestingAds = true;
    std::string androidAppID, androidBannerID, androidInterstitialID, androidVideoID, androidNativeBannerID;
    platform::AdServiceSettings service;
    bool hasService = false;  // the resource set the service's timings
};
// Reads the settings; a missing or malformed resource gives the defaults, with a log line.
AdSettings LoadAdSettings(platform::Engine& e);
// Parses settings text over the values already in `out`; false when the text is not valid
// (then `out` is unchanged).
bool ParseAdSettings(const std::string& text, AdSettings& out);

// Builds the "AdManager" object with its fields from the packed settings, and applies the
// service timings. Used by the menu scene.
platform::GameObject* CreateAdManagerObject(platform::Engine& e);
