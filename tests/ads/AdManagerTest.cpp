// The ad manager with the real ad service, in the menu and loading scenes the game uses.
#include "ads/AdManager.h"
#include "platform/ads/AdService.h"
#include "platform/core/Statics.h"
#include "tests/support/game/GameFixture.h"
#include <cstdlib>
#include <fstream>

using namespace platform;

namespace {

// Each test gets its engine and its log helpers from the game fixture. The service is fetched
// through the accessor on every use, so no pointer kept here can outlive an engine.
struct AdManagerFixture : testsupport::GameFixture {
    AdService& Ads() { return AdService::GetInstance(); }
    // The predicate is tested after a frame has run, never before, so a condition that already
    // holds gives 1 and not 0. With the default limit a condition that never comes true costs 600
    // frames, ten seconds of game time, and gives -1. That is why callers compare with greater
    // than 0.
    int FramesUntil(const std::function<bool()>& pred, int limit = 600) {
        for (int i = 1; i <= limit; ++i) {
            Frames(1);
            if (pred()) return i;
        }
        return -1;
    }
    // The menu with its manager started and both adverts loaded.
    void MenuReady() {
        // A fatal assertion in a helper leaves the helper alone and not the test that called it,
        // so a failed start-up load is reported here and the test still goes on.
        LoadScene("MenuAwal");
        ASSERT_GT(FramesUntil([&] { return Ads().IsInterstitialReady() && Ads().IsRewardedVideoReady(); }), 0);
    }
    void OpenLoadingScreen() {
        engine->prefs().SetString("Loading", "");  // stay on the loading screen
        LoadScene("MenuLoading");
    }
    // Counting objects, and not just reading the instance handle, is what reveals a second manager
    // that is waiting to be removed.
    size_t AliveManagers() { return engine->FindObjectsOfType<AdManager>(true).size(); }
    // A manager built outside any scene, with the given configured identifiers.
    AdManager* MakeManager(bool testing, const std::string& interstitial) {
        // All fields are filled between BeginBuild and EndBuild, before any frame runs, because
        // the manager picks the identifiers it will use in its first frame. The unit numbers
        // differ in their last digit, so a mix-up of banner, video and native banner shows up in
        // the comparisons.
        engine->BeginBuild();
        auto* m = engine->CreateObject("AdManager")->AddComponent<AdManager>();
        m->isTestingAds = testing;
        m->androidAppID = "ca-app-pub-1111111111111111~2222222222";
        m->androidBannerID = "ca-app-pub-1111111111111111/0000000001";
        m->androidInterstitialID = interstitial;
        m->androidVideoID = "ca-app-pub-1111111111111111/0000000003";
        m->androidNativeBannerID = "ca-app-pub-1111111111111111/0000000004";
        engine->EndBuild();
        return m;
    }
};

}  // namespace

TEST_F(AdManagerFixture, MenuManagerStartsTheServiceWithTestIdentifiers) {
    LoadScene("MenuAwal");
    ASSERT_TRUE(AdManager::instance);
    AdManager& m = *AdManager::instance;
    EXPECT_TRUE(m.isTestingAds);  // the packed settings serve test adverts
    EXPECT_EQ(m.gameObject().name(), "AdManager");
    EXPECT_TRUE(m.appID.empty());  // nothing in use before start-up
    // One frame is enough for the manager to choose its identifiers and start the service, but far
    // too short for a load. So both adverts must still be loading in the checks below.
    Frames(1);
    EXPECT_EQ(m.appID, AdTestIds::app);
    EXPECT_EQ(m.bannerID, AdTestIds::banner);
    EXPECT_EQ(m.interstitialID, AdTestIds::interstitial);
    EXPECT_EQ(m.videoID, AdTestIds::rewardedVideo);
    EXPECT_EQ(m.nativeBannerID, AdTestIds::nativeBanner);
    EXPECT_EQ(m.ad, &Ads());
    EXPECT_TRUE(Ads().initialized());
    EXPECT_EQ(Ads().interstitialUnit(), AdTestIds::interstitial);
    EXPECT_EQ(Ads().bannerUnit(), AdTestIds::banner);
    EXPECT_TRUE(Ads().IsRewardedVideoLoading());
    EXPECT_TRUE(Ads().IsInterstitialLoading());
    FramesUntil([&] { return Ads().IsInterstitialReady(); });
    Frames(1);
    EXPECT_TRUE(LogHas("Interstitial event: onAdLoaded message: "));
    EXPECT_TRUE(LogHas("Rewarded video event: onAdLoaded reward: "));
    EXPECT_TRUE(Ads().Shown().empty());  // start-up only loads
}

// The same start-up as in the menu, but with the testing flag off: the configured values must
// reach both the manager's fields and the service.
TEST_F(AdManagerFixture, ConfiguredIdentifiersAreUsedWhenNotTesting) {
    auto* m = MakeManager(false, "ca-app-pub-1111111111111111/0000000002");
    Frames(1);
    EXPECT_EQ(m->appID, "ca-app-pub-1111111111111111~2222222222");
    EXPECT_EQ(m->interstitialID, "ca-app-pub-1111111111111111/0000000002");
    EXPECT_EQ(m->videoID, "ca-app-pub-1111111111111111/0000000003");
    EXPECT_EQ(m->nativeBannerID, "ca-app-pub-1111111111111111/0000000004");
    EXPECT_EQ(Ads().interstitialUnit(), m->interstitialID);
    FramesUntil([&] { return Ads().IsInterstitialReady(); });
    m->ShowInterstitialAd();
    // No frame is needed between the request and this check. The service records a show inside the
    // call, and only the event waits for a later frame.
    ASSERT_EQ(Ads().Shown().size(), 1u);
    EXPECT_EQ(Ads().Shown()[0].unit, "ca-app-pub-1111111111111111/0000000002");
}

// The identifier has the separator of an app identifier, a tilde, where a unit needs a slash. The
// service takes it at start-up and reports the fault when a load is tried.
TEST_F(AdManagerFixture, MalformedConfiguredUnitNeverShowsAndIsLogged) {
    auto* m = MakeManager(false, "ca-app-pub-1111111111111111~0000000002");
    Frames(40);
    EXPECT_TRUE(LogHas("Interstitial event: onAdFailedToLoad message: Invalid ad unit id: "
                       "ca-app-pub-1111111111111111~0000000002"));
    // A request without a ready advert starts a load, so every round produces one more failure.
    // The 40 frames between rounds are longer than the default load delay of 30 frames, which
    // keeps one attempt from merging with the next.
    for (int i = 0; i < 3; ++i) {
        m->ShowInterstitialAd();
        Frames(40);
    }
    EXPECT_EQ(Ads().ShownCount(AdKind::Interstitial), 0u);
    // One failure comes from the load at start-up and three from the requests in the loop, 1 + 3 =
    // 4. A lower count would mean that a failed load blocks later attempts.
    EXPECT_EQ(LogCount("Interstitial event: onAdFailedToLoad message: Invalid ad unit id: "
                       "ca-app-pub-1111111111111111~0000000002"),
              4u);
}

TEST_F(AdManagerFixture, LoadingScreenRequestWithNothingLoadedOnlyLoadsAndTheNextShows) {
    MenuReady();
    AdManager::instance->ShowInterstitialAd();  // uses up the interstitial loaded at start-up
    ASSERT_EQ(Ads().ShownCount(AdKind::Interstitial), 1u);
    // Only one full-screen advert can be up at a time, so the first has to close before the
    // loading screen's request can be judged by what is loaded alone.
    ASSERT_GT(FramesUntil([&] { return !Ads().Showing(); }), 0);

    OpenLoadingScreen();
    Frames(50);  // the loading screen asks on its 50th frame
    // Exactly one such line proves that the loading screen has already asked. Without this check
    // the unchanged show count below could simply mean that the request had not come yet.
    ASSERT_EQ(LogCount("Loading Tes"), 1u);
    EXPECT_EQ(Ads().ShownCount(AdKind::Interstitial), 1u);
    EXPECT_TRUE(Ads().IsInterstitialLoading());

    // A request while it is still loading starts nothing new and shows nothing.
    Frames(10);
    AdManager::instance->ShowInterstitialAd();
    EXPECT_EQ(Ads().ShownCount(AdKind::Interstitial), 1u);
    int left = FramesUntil([&] { return Ads().IsInterstitialReady(); });
    // Ten frames have passed since the request at frame 50, and 20 more make 30, which is 0.5 s at
    // 60 frames a second. A result of 30 would mean that the request in between had started the
    // load again.
    EXPECT_EQ(left, 20);  // ready 0.5 s after the loading screen's request

    AdManager::instance->ShowInterstitialAd();  // the next asking point, e.g. the garage
    EXPECT_EQ(Ads().ShownCount(AdKind::Interstitial), 2u);
    // Showing uses the advert up at once, so readiness is lost in the same call and the next show
    // needs another load.
    EXPECT_FALSE(Ads().IsInterstitialReady());
    // The opened event is queued by the show and handed to the manager in the next frame, so the
    // log can't be read before this.
    Frames(1);
    EXPECT_TRUE(LogHas("Interstitial event: onAdOpened message: "));
}

TEST_F(AdManagerFixture, RequestBeforeTheFirstLoadFinishesOnlyLoads) {
    LoadScene("MenuAwal");
    // Two frames start the manager and its loads but leave the 30-frame delay unfinished, so the
    // request below meets a load in flight.
    Frames(2);
    AdManager::instance->ShowInterstitialAd();
    EXPECT_TRUE(Ads().Shown().empty());
    FramesUntil([&] { return Ads().IsInterstitialReady(); });
    AdManager::instance->ShowInterstitialAd();
    EXPECT_EQ(Ads().ShownCount(AdKind::Interstitial), 1u);
}

TEST_F(AdManagerFixture, ManagerOfALaterSceneRemovesItselfAndTheFirstStays) {
    MenuReady();
    AdManager* first = AdManager::instance.get();
    // The handle turns empty when its object is destroyed, which a plain pointer can't tell. The
    // raw pointer beside it serves to compare identity.
    Handle<GameObject> firstObject(&first->gameObject());
    // The list mixes scenes with and without a manager of their own and comes back to the menu
    // twice, so a newcomer has to give way more than once.
    for (const char* scene : {"MenuLoading", "MenuAwal", "Kota 1", "MenuAwal"}) {
        SCOPED_TRACE(scene);
        LoadScene(scene);
        if (std::string(scene) == "MenuAwal") {
            EXPECT_EQ(AliveManagers(), 2u);  // the menu brings its own
        }
        // Removal takes effect during these frames, which is why two managers are counted just
        // after the menu loads and one here. Two frames also stay well below the loading screen's
        // request at frame 50, which could use up the interstitial checked at the end.
        Frames(2);
        EXPECT_TRUE(firstObject);
        EXPECT_EQ(AdManager::instance.get(), first);
        EXPECT_EQ(AliveManagers(), 1u);
    }
    // The newcomers never touched the service: the adverts loaded at start-up are still there.
    EXPECT_TRUE(Ads().IsInterstitialReady());
    EXPECT_EQ(first->appID, AdTestIds::app);
    // ...and the handlers are still the first manager's.
    first->ShowInterstitialAd();
    Frames(1);
    EXPECT_TRUE(LogHas("Interstitial event: onAdOpened message: "));
}

TEST_F(AdManagerFixture, OnceTheFirstIsGoneTheNextManagerTakesOver) {
    MenuReady();
    engine->Destroy(&AdManager::instance->gameObject());
    // Destruction is completed by the frame, and only then does the static handle read as empty.
    Frames(1);
    EXPECT_FALSE(AdManager::instance);

    // Events with no manager to hear them are dropped quietly.
    Ads().ShowInterstitial();
    // Ninety frames cover the opening and the default automatic close after 1.0 s, or 60 frames.
    // The screen is then free, so the new manager's advert below isn't refused.
    Frames(90);
    EXPECT_FALSE(LogHas("Interstitial event: onAdOpened message: "));

    LoadScene("MenuAwal");
    ASSERT_TRUE(AdManager::instance);
    // The interstitial from the first start-up has been used, so the new manager must load its
    // own. Forty frames exceed the 30 that the load takes.
    Frames(40);
    EXPECT_EQ(AliveManagers(), 1u);
    AdManager::instance->ShowInterstitialAd();
    Frames(1);
    EXPECT_TRUE(LogHas("Interstitial event: onAdOpened message: "));
}

TEST_F(AdManagerFixture, RewardedVideoShowsWhenReadyAndPaysInTheLog) {
    MenuReady();
    AdManager::instance->ShowRewardedVideoAd();
    ASSERT_EQ(Ads().ShownCount(AdKind::RewardedVideo), 1u);
    // Nothing closes the video by hand: in a headless run it closes by itself, late enough for the
    // reward to be earned first.
    ASSERT_GT(FramesUntil([&] { return !Ads().Showing(); }), 0);
    Frames(1);
    EXPECT_TRUE(LogHas("Rewarded video event: onRewarded reward: 1 reward"));
    EXPECT_TRUE(LogHas("Rewarded video event: onAdClosed reward: "));
    // Not ready now: the next press loads one instead.
    AdManager::instance->ShowRewardedVideoAd();
    EXPECT_EQ(Ads().ShownCount(AdKind::RewardedVideo), 1u);
    EXPECT_TRUE(Ads().IsRewardedVideoLoading());
}

TEST_F(AdManagerFixture, BannerOperationsPlaceTheDefaultBanners) {
    MenuReady();
    AdManager& m = *AdManager::instance;
    // Each row names an operation and the banner state it must leave. A width of -1 is kept in the
    // state as it is, and x and y are compared only in the rows with a custom place.
    struct Case {
        void (AdManager::*op)();
        AdKind kind;
        std::string unit;
        bool relative;
        int w, h, x, y;
    } cases[] = {
        {&AdManager::ShowBannerRelativeAd, AdKind::Banner, AdTestIds::banner, true, -1, 50, 0, 0},
        {&AdManager::ShowBannerCustomAd, AdKind::Banner, AdTestIds::banner, false, 320, 50, 20, 300},
        {&AdManager::ShowNativeBannerRelativeAd, AdKind::NativeBanner, AdTestIds::nativeBanner, true, 320, 100, 0, 0},
        {&AdManager::ShowNativeBannerCustomAd, AdKind::NativeBanner, AdTestIds::nativeBanner, false, -1, 132, 20, 300},
    };
    // The operations run on one manager without clean-up between them. Each custom row therefore
    // replaces the relative banner of the row before it, as both use the same default name, and
    // four calls leave two banners.
    for (auto& c : cases) {
        (m.*c.op)();
        const BannerState* b = c.kind == AdKind::Banner ? Ads().FindBanner("defaultBanner")
                                                        : Ads().FindNativeBanner("defaultNativeBanner");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->unit, c.unit);
        EXPECT_EQ(b->relative, c.relative);
        EXPECT_EQ(b->width, c.w);
        EXPECT_EQ(b->height, c.h);
        if (c.relative) {
            EXPECT_EQ(b->position, AdPosition::Top);
            EXPECT_EQ(b->offsetY, 0);
        } else {
            EXPECT_EQ(std::make_pair(b->x, b->y), std::make_pair(c.x, c.y));
        }
    }
    EXPECT_EQ(Ads().Banners().size(), 2u);  // one of each name
    Frames(31);
    EXPECT_TRUE(LogHas("Banner event: onAdLoaded message: defaultBanner"));
    EXPECT_TRUE(LogHas("Native banner event: onAdLoaded message: defaultNativeBanner"));
    // Removal works at once, with no frame in between, and touches one kind only: the native
    // banner must survive until its own call.
    m.RemoveBannerAd();
    EXPECT_EQ(Ads().FindBanner("defaultBanner"), nullptr);
    EXPECT_NE(Ads().FindNativeBanner("defaultNativeBanner"), nullptr);
    m.RemoveNativeBannerAd();
    EXPECT_TRUE(Ads().Banners().empty());
}

TEST_F(AdManagerFixture, SettingsTextIsCheckedBeforeItIsUsed) {
    // An empty object is valid because every key may be left out. A text that isn't JSON, a top
    // level that isn't an object, a value of the wrong type and a negative delay are all refused.
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {R"({"isTestingAds": false, "androidAppID": "a", "service": {"loadDelay": 2}})", true},
        {R"({})", true},
        {R"(not json)", false},
        {R"([1, 2])", false},
        {R"({"isTestingAds": "yes"})", false},
        {R"({"androidAppID": 5})", false},
        {R"({"service": {"loadDelay": -1}})", false},
        {R"({"service": {"loadDelay": "soon"}})", false},
        {R"({"service": 3})", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Every case starts from fresh defaults, so the checks after a refusal can tell an
        // untouched object from one that was partly filled.
        AdSettings s;
        EXPECT_EQ(ParseAdSettings(c.text, s), c.ok);
        if (!c.ok) {  // untouched on failure
            EXPECT_TRUE(s.isTestingAds);
            EXPECT_DOUBLE_EQ(s.service.loadDelay, 0.5);
            EXPECT_FALSE(s.hasService);
        }
    }
    AdSettings s;
    ASSERT_TRUE(ParseAdSettings(cases[0].text, s));
    EXPECT_FALSE(s.isTestingAds);
    EXPECT_EQ(s.androidAppID, "a");
    EXPECT_DOUBLE_EQ(s.service.loadDelay, 2);
    // The text gives a load delay and no close delay, so the first becomes 2 and the second keeps
    // its default of 1.0: settings are merged key by key.
    EXPECT_DOUBLE_EQ(s.service.autoCloseDelay, 1.0);
}

TEST_F(AdManagerFixture, PackedSettingsSetTheManagerAndTheServiceTimings) {
    // A packed resource folder of its own, so the timings are this test's.
    testsupport::TempDir assets;
    {
        // The stream lives in an inner block so that it is closed, and its text written out,
        // before the settings are read.
        std::ofstream f(assets.path() / "ads.json");
        f << R"({"isTestingAds": false,
                 "androidAppID": "ca-app-pub-1111111111111111~2222222222",
                 "androidInterstitialID": "ca-app-pub-1111111111111111/0000000002",
                 "service": {"loadDelay": 1.0, "autoCloseDelay": 2.0}})";
    }
    const char* old = std::getenv("PATROLI_ASSETS_DIR");
    // The value is copied before the variable is changed, because the pointer from getenv may no
    // longer be valid after setenv.
    std::string saved = old ? old : "";
    setenv("PATROLI_ASSETS_DIR", assets.str().c_str(), 1);
    auto* go = CreateAdManagerObject(*engine);
    // The variable is restored straight after the one call that reads the folder, so later tests
    // find what they expect. If it was not set before, it is removed again and not left as an
    // empty value.
    if (old)
        setenv("PATROLI_ASSETS_DIR", saved.c_str(), 1);
    else
        unsetenv("PATROLI_ASSETS_DIR");

    auto* m = go->GetComponent<AdManager>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(go->name(), "AdManager");
    EXPECT_FALSE(m->isTestingAds);
    EXPECT_EQ(m->androidInterstitialID, "ca-app-pub-1111111111111111/0000000002");
    EXPECT_DOUBLE_EQ(Ads().settings.loadDelay, 1.0);
    EXPECT_TRUE(Ads().settings.autoClose);  // headless stays headless
    EXPECT_EQ(FramesUntil([&] { return Ads().IsInterstitialReady(); }), 61);  // start frame + 1 s
    m->ShowInterstitialAd();
    // The packed close delay of 2.0 s gives 2 x 60 = 120 frames; the default of 1.0 s would give
    // 60.
    EXPECT_EQ(FramesUntil([&] { return !Ads().Showing(); }), 120);
}
