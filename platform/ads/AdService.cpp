/*
 * Simulates advert loading and display against the engine's game clock. A request checks its unit
 * id and stamps a due time on a slot or named banner; OnFramePump later turns due entries into
 * loaded ones, closes a full-screen advert whose time is up, and ends with Dispatch. Outcomes go
 * through Post into one shared queue, so a handler does not run inside the request that caused its
 * event. Initialize has to succeed before loads and banners are accepted, and both full-screen
 * kinds share the single showing_ state.
 */
#include "platform/ads/AdService.h"
#include <algorithm>
#include <cctype>

namespace platform {

namespace {

constexpr const char* kPublisherPrefix = "ca-app-pub-";

// The range is checked before the characters are read, so a short string returns false. The cast
// to unsigned char matters because isdigit is undefined for negative char values.
bool Digits(const std::string& s, size_t from, size_t count) {
    if (from + count > s.size()) return false;
    for (size_t i = from; i < from + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// prefix + 16 digits + sep + 10 digits, nothing more.
bool HasForm(const std::string& id, char sep) {
    const std::string prefix = kPublisherPrefix;
    const size_t n = prefix.size();
    // The prefix has 11 characters, so a valid id has 11 + 16 + 1 + 10 = 38, with the separator at
    // index 27 and the last digits from index 28. The exact length rules out trailing text and
    // keeps the indexing below in range.
    if (id.size() != n + 16 + 1 + 10) return false;
    if (id.compare(0, n, prefix) != 0) return false;
    return Digits(id, n, 16) && id[n + 16] == sep && Digits(id, n + 17, 10);
}

// The enum value is the index into handlers_, which has four entries; a new AdKind needs a larger
// array.
size_t KindIndex(AdKind k) { return static_cast<size_t>(k); }

}  // namespace

const char* AdKindName(AdKind k) {
    switch (k) {
        case AdKind::Banner: return "banner";
        case AdKind::Interstitial: return "interstitial";
        case AdKind::RewardedVideo: return "rewardedVideo";
        case AdKind::NativeBanner: return "nativeBanner";
    }
    return "?";
}

std::pair<int, int> BannerSizePoints(BannerSize s) {
    switch (s) {
        case BannerSize::Banner: return {320, 50};
        case BannerSize::LargeBanner: return {320, 100};
        case BannerSize::MediumRectangle: return {300, 250};
        case BannerSize::FullBanner: return {468, 60};
        case BannerSize::Leaderboard: return {728, 90};
        case BannerSize::SmartBanner: return {-1, 50};
    }
    return {320, 50};
}

bool IsValidAdAppId(const std::string& id) { return HasForm(id, '~'); }
bool IsValidAdUnitId(const std::string& id) { return HasForm(id, '/'); }

// Replaces the settings default of true: adverts close themselves in headless runs and stay up
// otherwise until CloseShowing is called.
AdService::AdService(Engine& engine) : engine_(engine) { settings.autoClose = engine.config().headless; }

static const ServiceMaker<AdService> kMaker(ServiceSlot::Ads);

AdService& AdService::Of(Engine& engine) { return *engine.GetService<AdService>(); }

AdService& AdService::GetInstance() { return Of(Engine::Current()); }

double AdService::Now() const { return engine_.time().time; }

bool AdService::Initialize(const std::string& appId, const std::string& bannerUnit,
                           const std::string& interstitialUnit) {
    // The check comes before any member is written, so a rejected call leaves the result of an
    // earlier successful one in force.
    if (!IsValidAdAppId(appId)) {
        engine_.Log(LogLevel::Warning, "Ad service: malformed app id \"" + appId + "\"");
        return false;
    }
    appId_ = appId;
    bannerUnit_ = bannerUnit;
    interstitialUnit_ = interstitialUnit;
    initialized_ = true;
    return true;
}

// Handlers are looked up when events are dispatched, so events already queued go to the new
// handler.
void AdService::SetHandler(AdKind kind, Handler h) { handlers_[KindIndex(kind)] = std::move(h); }

void AdService::Post(AdKind kind, std::string eventName, std::string message) {
    queue_.push_back({kind, std::move(eventName), std::move(message)});
}

// --------------------------------------------------------------- full-screen adverts

void AdService::Load(AdKind kind, Slot& slot, const std::string& unit) {
    // The failure paths return without touching the slot, so an advert already loaded there
    // survives a bad request. The order of the checks decides which message is reported when
    // several apply.
    if (!initialized_) {
        Post(kind, "onAdFailedToLoad", "Ad service not initialized");
        return;
    }
    if (unit.empty()) {
        Post(kind, "onAdFailedToLoad", "Missing ad unit id");
        return;
    }
    if (!IsValidAdUnitId(unit)) {
        Post(kind, "onAdFailedToLoad", "Invalid ad unit id: " + unit);
        return;
    }
    // A loaded advert of the same unit stays; a load in flight is not restarted, so repeated
    // requests cannot keep pushing readiness back.
    if (slot.unit == unit && (slot.ready || slot.loading)) return;
    // Reached for another unit, or for the same unit once its advert was shown. Another unit
    // discards what the slot held, even if ready. With game time 10.0 and a delay of 0.5, readyAt
    // becomes 10.5.
    slot.unit = unit;
    slot.ready = false;
    slot.loading = true;
    slot.readyAt = Now() + settings.loadDelay;
}

void AdService::LoadInterstitial() { LoadInterstitial(interstitialUnit_); }
void AdService::LoadInterstitial(const std::string& unit) { Load(AdKind::Interstitial, interstitial_, unit); }
void AdService::LoadRewardedVideo(const std::string& unit) { Load(AdKind::RewardedVideo, rewarded_, unit); }

bool AdService::ShowFullScreen(AdKind kind, Slot& slot) {
    // showing_ covers both kinds, so a rewarded video cannot open over an interstitial. The
    // refused advert stays ready for a later attempt.
    if (!slot.ready || showing_) return false;
    slot.ready = false;  // each loaded advert is shown once
    // The unit is copied because the slot may start loading a different one while this advert is
    // still on screen.
    showing_ = ShowingAd{kind, slot.unit, Now()};
    shown_.push_back({kind, slot.unit, {}, Now()});
    Post(kind, "onAdOpened");
    return true;
}

bool AdService::ShowInterstitial() { return ShowFullScreen(AdKind::Interstitial, interstitial_); }
bool AdService::ShowRewardedVideo() { return ShowFullScreen(AdKind::RewardedVideo, rewarded_); }

bool AdService::CloseShowing() {
    if (!showing_) return false;
    // Copied out because the reset destroys the stored advert, while its kind and start time are
    // still needed.
    ShowingAd s = *showing_;
    showing_.reset();
    // The reward is queued ahead of the close event, so a handler learns of it first. The 1e-9
    // absorbs rounding: opened at 2.0 with rewardAfter 0.5, closing at 2.5 pays and closing at 2.4
    // does not.
    if (s.kind == AdKind::RewardedVideo && Now() - s.since + 1e-9 >= settings.rewardAfter)
        Post(s.kind, "onRewarded", settings.reward);
    Post(s.kind, "onAdClosed");
    return true;
}

size_t AdService::ShownCount(AdKind kind) const {
    return std::count_if(shown_.begin(), shown_.end(), [kind](const ShownAd& a) { return a.kind == kind; });
}

// --------------------------------------------------------------- banners

void AdService::ShowBannerImpl(BannerState b) {
    const AdKind kind = b.kind;
    auto& map = MapFor(kind);
    // The old banner goes before the new request is checked, so a failed replacement leaves no
    // banner under that name.
    map.erase(b.name);
    if (!initialized_) {
        Post(kind, "onAdFailedToLoad", "Ad service not initialized");
        return;
    }
    if (!IsValidAdUnitId(b.unit)) {
        Post(kind, "onAdFailedToLoad", b.unit.empty() ? "Missing ad unit id" : "Invalid ad unit id: " + b.unit);
        return;
    }
    b.loaded = false;
    b.visible = true;
    b.readyAt = Now() + settings.loadDelay;
    // The key gets its own string because b, name included, is moved into the map's value.
    std::string name = b.name;
    map.emplace(std::move(name), std::move(b));
}

void AdService::ShowBanner(const std::string& name, BannerSize size, AdPosition pos, int offsetY) {
    // Plain banners use the unit given to Initialize; native banners bring their own unit and
    // size.
    BannerState b{AdKind::Banner, name, bannerUnit_};
    std::tie(b.width, b.height) = BannerSizePoints(size);
    b.relative = true;
    b.position = pos;
    b.offsetY = offsetY;
    ShowBannerImpl(std::move(b));
}

void AdService::ShowBanner(const std::string& name, BannerSize size, int x, int y) {
    BannerState b{AdKind::Banner, name, bannerUnit_};
    std::tie(b.width, b.height) = BannerSizePoints(size);
    b.relative = false;
    b.x = x;
    b.y = y;
    ShowBannerImpl(std::move(b));
}

void AdService::ShowNativeBanner(const std::string& name, const std::string& unit, int width, int height,
                                 AdPosition pos, int offsetY) {
    BannerState b{AdKind::NativeBanner, name, unit, width, height};
    b.relative = true;
    b.position = pos;
    b.offsetY = offsetY;
    ShowBannerImpl(std::move(b));
}

void AdService::ShowNativeBanner(const std::string& name, const std::string& unit, int width, int height, int x,
                                 int y) {
    BannerState b{AdKind::NativeBanner, name, unit, width, height};
    b.relative = false;
    b.x = x;
    b.y = y;
    ShowBannerImpl(std::move(b));
}

void AdService::HideBanner(const std::string& name) {
    // Hiding does not stop a pending load. A banner hidden before its due time still becomes
    // loaded and reports it, but is not recorded as shown.
    if (auto it = banners_.find(name); it != banners_.end()) it->second.visible = false;
}
void AdService::HideNativeBanner(const std::string& name) {
    if (auto it = natives_.find(name); it != natives_.end()) it->second.visible = false;
}
void AdService::RemoveBanner(const std::string& name) { banners_.erase(name); }
void AdService::RemoveNativeBanner(const std::string& name) { natives_.erase(name); }

// The pointer refers into the map and is valid until this name is shown again or removed.
const BannerState* AdService::FindBanner(const std::string& name) const {
    auto it = banners_.find(name);
    return it == banners_.end() ? nullptr : &it->second;
}
const BannerState* AdService::FindNativeBanner(const std::string& name) const {
    auto it = natives_.find(name);
    return it == natives_.end() ? nullptr : &it->second;
}

std::vector<BannerState> AdService::Banners() const {
    std::vector<BannerState> out;
    for (auto& [n, b] : banners_) out.push_back(b);
    for (auto& [n, b] : natives_) out.push_back(b);
    return out;
}

// --------------------------------------------------------------- frame pump

void AdService::OnFramePump() {
    // One time sample serves the whole pump, so loads due together carry the same time.
    const double now = Now();
    for (auto* slot : {&rewarded_, &interstitial_}) {
        if (slot->loading && now + 1e-9 >= slot->readyAt) {
            slot->loading = false;
            slot->ready = true;
            Post(slot == &interstitial_ ? AdKind::Interstitial : AdKind::RewardedVideo, "onAdLoaded");
        }
    }
    for (auto* map : {&banners_, &natives_}) {
        for (auto& [name, b] : *map) {
            if (b.loaded || now + 1e-9 < b.readyAt) continue;
            b.loaded = true;
            // Visibility is tested at the moment of loading, and loaded stays set afterwards, so
            // each banner request adds at most one record.
            if (b.visible) shown_.push_back({b.kind, b.unit, b.name, now});
            Post(b.kind, "onAdLoaded", b.name);
        }
    }
    // Runs before Dispatch so that the close events go out in this same pump. An advert opened by
    // a handler during Dispatch is first considered on the next one.
    if (showing_ && settings.autoClose && now - showing_->since + 1e-9 >= settings.autoCloseDelay) CloseShowing();
    Dispatch();
}

void AdService::Dispatch() {
    // Handlers may ask for more adverts; what they cause is delivered on the next pump.
    auto events = std::move(queue_);
    // A moved-from vector has unspecified contents, so it is emptied explicitly before handlers
    // can post into it.
    queue_.clear();
    for (auto& e : events) {
        Handler h = handlers_[KindIndex(e.kind)];  // a copy: the handler may replace itself
        // Events of a kind without a handler are discarded, not kept for one set later.
        if (!h) continue;
        // Exceptions are caught per event, so one failing handler does not cost the remaining
        // events their delivery.
        try {
            h(e.name, e.message);
        } catch (const std::exception& ex) {
            engine_.Log(LogLevel::Error, std::string("Exception in ad event handler: ") + ex.what());
        } catch (...) {
            engine_.Log(LogLevel::Error, "Exception in ad event handler");
        }
    }
}

}  // namespace platform
