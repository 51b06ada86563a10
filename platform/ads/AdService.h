#pragma once
// The ad service: a local advert server with no network. Interstitials and rewarded videos
// load after a short delay of game time and are shown full screen; banners and native banners
// are kept by name with their screen place. Everything that happens is reported to the
// registered handlers from the frame pump, on the main thread, and every advert that reached
// the screen is recorded for the game, the window runtime and tests to read.
#include "platform/core/Engine.h"
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class AdKind { Banner, Interstitial, RewardedVideo, NativeBanner };
const char* AdKindName(AdKind k);

// Screen anchors for banners shown relative to the screen.
enum class AdPosition { Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, Center };

enum class BannerSize { Banner, LargeBanner, MediumRectangle, FullBanner, Leaderboard, SmartBanner };
// Width and height in points; width -1 means the full width of the screen.
std::pair<int, int> BannerSizePoints(BannerSize s);

// Identifier forms: "ca-app-pub-" + 16 digits, then "~" + 10 digits (an app) or "/" + 10
// digits (an ad unit).
bool IsValidAdAppId(const std::string& id);
bool IsValidAdUnitId(const std::string& id);

// Identifiers that always serve test adverts.
struct AdTestIds {
    static constexpr const char* app = "ca-app-pub-3940256099942544~3347511713";
    static constexpr const char* banner = "ca-app-pub-3940256099942544/6300978111";
    static constexpr const char* interstitial = "ca-app-pub-3940256099942544/1033173712";
    static constexpr const char* rewardedVideo = "ca-app-pub-3940256099942544/5224354917";
    static constexpr const char* nativeBanner = "ca-app-pub-3940256099942544/2247696110";
};

struct AdServiceSettings {
    double loadDelay = 0.5;         // game seconds from a load request to ready
    double autoCloseDelay = 1.0;    // a full-screen advert closes itself after this when autoClose
    bool autoClose = true;          // on in headless runs; the window runtime closes adverts itself
    double rewardAfter = 0.5;       // a rewarded video pays once it has been watched this long
    std::string reward = "1 reward";  // the message of "onRewarded"
};

// One advert that reached the screen.
struct ShownAd {
    AdKind kind;
    std::string unit;
    std::string name;  // banners only
    double time;       // game time it appeared
};

// The full-screen advert on screen now.
struct ShowingAd {
    AdKind kind;  // Interstitial or RewardedVideo
    std::string unit;
    double since;
};

struct BannerState {
    AdKind kind;  // Banner or NativeBanner
    std::string name;
    std::string unit;
    int width = 0, height = 0;  // width -1: full screen width
    bool relative = true;       // placed by anchor (with offsetY) or at x, y
    AdPosition position = AdPosition::Top;
    int offsetY = 0;
    int x = 0, y = 0;
    bool loaded = false;   // false until the load delay has passed
    bool visible = true;   // hidden banners keep their place
    double readyAt = 0;
};

class AdService : public Service {
public:
    using Handler = std::function<void(const std::string& eventName, const std::string& message)>;

    explicit AdService(Engine& engine);
    // The running engine's ad service, created on first use.
    static AdService& GetInstance();
    // The engine's ad service, made when the engine started.
    static AdService& Of(Engine& engine);

    AdServiceSettings settings;

    // --- set-up ---
    // Returns false (and stays uninitialised) when the app id is malformed. A malformed unit
    // is kept: its loads report "onAdFailedToLoad".
    bool Initialize(const std::string& appId, const std::string& bannerUnit, const std::string& interstitialUnit);
    bool initialized() const { return initialized_; }
    const std::string& appId() const { return appId_; }
    const std::string& bannerUnit() const { return bannerUnit_; }
    const std::string& interstitialUnit() const { return interstitialUnit_; }

    // One handler per kind; a new one replaces the old, an empty one removes it.
    void SetHandler(AdKind kind, Handler h);
    void SetBannerEventHandler(Handler h) { SetHandler(AdKind::Banner, std::move(h)); }
    void SetInterstitialEventHandler(Handler h) { SetHandler(AdKind::Interstitial, std::move(h)); }
    void SetRewardedVideoEventHandler(Handler h) { SetHandler(AdKind::RewardedVideo, std::move(h)); }
    void SetNativeBannerEventHandler(Handler h) { SetHandler(AdKind::NativeBanner, std::move(h)); }

    // --- interstitials ---
    void LoadInterstitial();  // with the unit given at initialisation
    void LoadInterstitial(const std::string& unit);
    bool IsInterstitialReady() const { return interstitial_.ready; }
    bool IsInterstitialLoading() const { return interstitial_.loading; }
    // Shows the loaded interstitial and consumes it; false (and nothing happens) when none is
    // ready or another full-screen advert is on screen.
    bool ShowInterstitial();

    // --- rewarded videos ---
    void LoadRewardedVideo(const std::string& unit);
    bool IsRewardedVideoReady() const { return rewarded_.ready; }
    bool IsRewardedVideoLoading() const { return rewarded_.loading; }
    bool ShowRewardedVideo();

    // --- banners, by name; showing a name again replaces it ---
    void ShowBanner(const std::string& name, BannerSize size, AdPosition pos, int offsetY = 0);
    void ShowBanner(const std::string& name, BannerSize size, int x, int y);
    void HideBanner(const std::string& name);
    void RemoveBanner(const std::string& name);
    void ShowNativeBanner(const std::string& name, const std::string& unit, int width, int height, AdPosition pos,
                          int offsetY = 0);
    void ShowNativeBanner(const std::string& name, const std::string& unit, int width, int height, int x, int y);
    void HideNativeBanner(const std::string& name);
    void RemoveNativeBanner(const std::string& name);
    const BannerState* FindBanner(const std::string& name) const;
    const BannerState* FindNativeBanner(const std::string& name) const;
    std::vector<BannerState> Banners() const;  // both kinds, by kind then name

    // --- what the screen shows ---
    const std::vector<ShownAd>& Shown() const { return shown_; }
    size_t ShownCount(AdKind kind) const;
    std::optional<ShowingAd> Showing() const { return showing_; }
    // Closes the full-screen advert (the player's close button); a rewarded video watched for
    // `rewardAfter` seconds pays first. False when nothing is showing.
    bool CloseShowing();

    // Delivers due loads, self-closing adverts and queued events.
    void OnFramePump() override;

private:
    struct Slot {
        std::string unit;
        bool loading = false;
        bool ready = false;
        double readyAt = 0;
    };
    void Load(AdKind kind, Slot& slot, const std::string& unit);
    bool ShowFullScreen(AdKind kind, Slot& slot);
    void Post(AdKind kind, std::string eventName, std::string message = {});
    void ShowBannerImpl(BannerState b);
    void Dispatch();
    double Now() const;
    std::map<std::string, BannerState>& MapFor(AdKind k) { return k == AdKind::Banner ? banners_ : natives_; }

    Engine& engine_;
    bool initialized_ = false;
    std::string appId_, bannerUnit_, interstitialUnit_;
    std::array<Handler, 4> handlers_;
    Slot interstitial_, rewarded_;
    std::map<std::string, BannerState> banners_, natives_;
    std::optional<ShowingAd> showing_;
    std::vector<ShownAd> shown_;
    struct Event {
        AdKind kind;
        std::string name, message;
    };
    std::vector<Event> queue_;
};

}  // namespace platform
