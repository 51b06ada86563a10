/*
 * Settings text becomes an AdSettings, whose values CreateAdManagerObject copies into a new
 * manager's fields. Start then picks the test or the configured identifiers, connects the event
 * handlers, initialises the service and asks for a first rewarded video and interstitial. Later
 * show calls for those two display an advert that is ready or request one, while banners go
 * straight to the service under fixed names. Events come back to the handlers here, which write
 * them to the debug log.
 */
#include "ads/AdManager.h"
#include "platform/core/GameObject.h"
#include "platform/core/Paths.h"
#include "platform/core/Statics.h"
#include <nlohmann/json.hpp>

using namespace platform;

Handle<AdManager> AdManager::instance;

void AdManager::Awake() {
    if (instance) {
        // The manager carried over from an earlier scene stays the only one.
        engine().Destroy(&gameObject());
        return;
    }
    // Registering here lets Start compare itself with instance, so a duplicate leaves without
    // touching the service.
    instance = this;
    engine().DontDestroyOnLoad(&gameObject());
}

// A show or remove call may come before Start has set ad, so the service is fetched on first use.
AdService& AdManager::Service() {
    if (!ad) ad = &AdService::GetInstance();
    return *ad;
}

void AdManager::Start() {
    if (instance.get() != this) return;  // a duplicate on its way out
    if (isTestingAds) {
        appID = AdTestIds::app;
        bannerID = AdTestIds::banner;
        interstitialID = AdTestIds::interstitial;
        videoID = AdTestIds::rewardedVideo;
        nativeBannerID = AdTestIds::nativeBanner;
    } else {
        appID = androidAppID;
        bannerID = androidBannerID;
        interstitialID = androidInterstitialID;
        videoID = androidVideoID;
        nativeBannerID = androidNativeBannerID;
    }

    ad = &AdService::GetInstance();
    // The service outlives scenes; the handlers must not call into a destroyed manager.
    Handle<AdManager> self(this);
    // Turns a member function into a callback that holds a handle, not a raw this; once the
    // manager is destroyed the handle tests false and the event is dropped.
    auto bind = [self](void (AdManager::*fn)(const std::string&, const std::string&)) {
        return [self, fn](const std::string& name, const std::string& msg) {
            if (self) (self.get()->*fn)(name, msg);
        };
    };
    // Handlers go in before Initialize and the loads, so an event raised during those calls
    // already has a receiver.
    ad->SetBannerEventHandler(bind(&AdManager::onBannerEvent));
    ad->SetInterstitialEventHandler(bind(&AdManager::onInterstitialEvent));
    ad->SetRewardedVideoEventHandler(bind(&AdManager::onRewardedVideoEvent));
    ad->SetNativeBannerEventHandler(bind(&AdManager::onNativeBannerEvent));

    // A refusal is only logged; both load requests below are still made.
    if (!ad->Initialize(appID, bannerID, interstitialID)) Debug::Log("AdManager: app id not accepted: " + appID);
    ad->LoadRewardedVideo(videoID);
    ad->LoadInterstitial();
}

void AdManager::ShowInterstitialAd() {
    auto& s = Service();
    if (s.IsInterstitialReady())
        s.ShowInterstitial();
    else
        s.LoadInterstitial();
}

// With no video ready this only starts a load; nothing is shown until a later call finds it ready.
void AdManager::ShowRewardedVideoAd() {
    auto& s = Service();
    if (s.IsRewardedVideoReady())
        s.ShowRewardedVideo();
    else
        s.LoadRewardedVideo(videoID);
}

void AdManager::ShowBannerRelativeAd() { Service().ShowBanner("defaultBanner", BannerSize::SmartBanner, AdPosition::Top, 0); }
void AdManager::ShowBannerCustomAd() { Service().ShowBanner("defaultBanner", BannerSize::Banner, 20, 300); }
void AdManager::RemoveBannerAd() { Service().RemoveBanner("defaultBanner"); }
void AdManager::ShowNativeBannerRelativeAd() {
    Service().ShowNativeBanner("defaultNativeBanner", nativeBannerID, 320, 100, AdPosition::Top, 0);
}
void AdManager::ShowNativeBannerCustomAd() {
    Service().ShowNativeBanner("defaultNativeBanner", nativeBannerID, -1, 132, 20, 300);
}
void AdManager::RemoveNativeBannerAd() { Service().RemoveNativeBanner("defaultNativeBanner"); }

void AdManager::onBannerEvent(const std::string& eventName, const std::string& msg) {
    Debug::Log("Banner event: " + eventName + " message: " + msg);
}
void AdManager::onInterstitialEvent(const std::string& eventName, const std::string& msg) {
    Debug::Log("Interstitial event: " + eventName + " message: " + msg);
}
void AdManager::onRewardedVideoEvent(const std::string& eventName, const std::string& msg) {
    Debug::Log("Rewarded video event: " + eventName + " reward: " + msg);
}
void AdManager::onNativeBannerEvent(const std::string& eventName, const std::string& msg) {
    Debug::Log("Native banner event: " + eventName + " message: " + msg);
}

// ------------------------------------------------------------------ settings

bool ParseAdSettings(const std::string& text, AdSettings& out) {
    // The last argument turns parse exceptions off, so bad syntax comes back as a discarded value.
    // An array or a bare number parses but is refused too.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    // Work goes into a copy, so a failure halfway leaves out as it was, and absent keys keep their
    // earlier values.
    AdSettings s = out;
    try {
        auto text_of = [&](const char* key, std::string& v) {
            if (j.contains(key)) v = j.at(key).get<std::string>();
        };
        if (j.contains("isTestingAds")) s.isTestingAds = j.at("isTestingAds").get<bool>();
        text_of("androidAppID", s.androidAppID);
        text_of("androidBannerID", s.androidBannerID);
        text_of("androidInterstitialID", s.androidInterstitialID);
        text_of("androidVideoID", s.androidVideoID);
        text_of("androidNativeBannerID", s.androidNativeBannerID);
        if (j.contains("service")) {
            auto& sv = j.at("service");
            if (!sv.is_object()) return false;
            // An absent key passes and keeps its value. 0 and 3600 are accepted; -1 or 3601 makes
            // the whole text fail, not just that key.
            auto seconds = [&](const char* key, double& v) {
                if (!sv.contains(key)) return true;
                double d = sv.at(key).get<double>();
                if (!(d >= 0 && d <= 3600)) return false;
                v = d;
                return true;
            };
            if (!seconds("loadDelay", s.service.loadDelay) || !seconds("autoCloseDelay", s.service.autoCloseDelay) ||
                !seconds("rewardAfter", s.service.rewardAfter))
                return false;
            if (sv.contains("reward")) s.service.reward = sv.at("reward").get<std::string>();
            // Set even for an empty service object, whose timings are then the ones s already
            // held.
            s.hasService = true;
        }
    } catch (const nlohmann::json::exception&) {
        return false;  // a value of the wrong type
    }
    out = std::move(s);
    return true;
}

AdSettings LoadAdSettings(Engine& e) {
    AdSettings s;
    std::string text;
    if (!LoadTextResource("ads", text)) {
        e.Log(LogLevel::Warning, "Ad settings not found; test adverts are used");
        return s;
    }
    if (!ParseAdSettings(text, s))
        e.Log(LogLevel::Warning, "Ad settings are malformed; test adverts are used");
    return s;
}

GameObject* CreateAdManagerObject(Engine& e) {
    AdSettings s = LoadAdSettings(e);
    if (s.hasService) {
        auto& svc = AdService::Of(e);
        bool autoClose = svc.settings.autoClose;  // a property of the run, not of the data
        // The whole struct is overwritten, so autoClose is saved before and put back after.
        svc.settings = s.service;
        svc.settings.autoClose = autoClose;
    }
    e.BeginBuild();
    auto* go = e.CreateObject("AdManager");
    auto* m = go->AddComponent<AdManager>();
    // Start reads these fields, so they must be filled before it runs. The component's own
    // isTestingAds default is false; this copy is what turns test adverts on when no settings were
    // read.
    m->isTestingAds = s.isTestingAds;
    m->androidAppID = s.androidAppID;
    m->androidBannerID = s.androidBannerID;
    m->androidInterstitialID = s.androidInterstitialID;
    m->androidVideoID = s.androidVideoID;
    m->androidNativeBannerID = s.androidNativeBannerID;
    e.EndBuild();
    return go;
}
