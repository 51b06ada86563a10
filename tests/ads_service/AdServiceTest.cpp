/*
 * Drives the advert service directly through engine ticks of 1/60 s, without a manager or a scene.
 * The fixture builds an engine, takes the service that belongs to it and puts a recording handler
 * on each advert kind, so a test can compare the whole sequence of events with what it expects. A
 * normal run initialises the service, asks for a load, ticks until the delay has passed, shows the
 * advert and closes it. Loads and shows change state inside the call, while their events arrive
 * during a later tick, so tests must tick before they read the recorded list.
 */
#include "platform/ads/AdService.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <algorithm>

using namespace platform;

namespace {

// Equality covers kind, name and message, so comparing two lists also checks the order and that
// nothing extra arrived.
struct Ev {
    AdKind kind;
    std::string name, message;
    bool operator==(const Ev&) const = default;
};
// Lets the test library print a readable event when two lists differ.
std::ostream& operator<<(std::ostream& o, const Ev& e) {
    return o << AdKindName(e.kind) << ":" << e.name << "(" << e.message << ")";
}

// The order of the members matters: they are destroyed from last to first, so the engine goes
// before the temporary folder it keeps its data in. The service pointer owns nothing and is valid
// only as long as the current engine.
struct AdServiceFixture : ::testing::Test {
    testsupport::TempDir dir;
    std::unique_ptr<Engine> engine;
    AdService* ads = nullptr;
    std::vector<Ev> events;
    static constexpr double dt = 1.0 / 60;

    void SetUp() override { Start(true); }
    // May be called again within a test to get a fresh, uninitialised service. It installs the
    // handlers anew, as those of the old engine went with it.
    void Start(bool headless) {
        ads = nullptr;
        // The old engine is destroyed before the next is built. Assigning the new one directly
        // would have both alive for a moment, while the service is looked up through a global
        // accessor.
        engine.reset();
        EngineConfig cfg;
        cfg.dataDir = dir.str();
        cfg.seed = 1;
        cfg.headless = headless;
        engine = std::make_unique<Engine>(cfg);
        engine->log().echo = false;
        ads = &AdService::GetInstance();
        events.clear();
        for (AdKind k : {AdKind::Banner, AdKind::Interstitial, AdKind::RewardedVideo, AdKind::NativeBanner})
            ads->SetHandler(k, [this, k](const std::string& n, const std::string& m) { events.push_back({k, n, m}); });
    }
    void Init() { ASSERT_TRUE(ads->Initialize(AdTestIds::app, AdTestIds::banner, AdTestIds::interstitial)); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine->Tick(dt);
    }
    // Frames until `pred` holds; the number of frames it took, or -1 after `limit`.
    template <class P>
    int FramesUntil(P pred, int limit = 600) {
        for (int i = 1; i <= limit; ++i) {
            engine->Tick(dt);
            if (pred()) return i;
        }
        return -1;
    }
};

}  // namespace

TEST_F(AdServiceFixture, GetInstanceIsTheEnginesOwnService) {
    EXPECT_EQ(ads, engine->GetService<AdService>());
    EXPECT_EQ(ads, &AdService::GetInstance());
}

TEST_F(AdServiceFixture, LoadBecomesReadyAfterTheConfiguredDelayOfGameTime) {
    struct Case {
        // At 60 frames a second 0.25 s is 0.25 x 60 = 15 frames. A delay of zero still takes one
        // frame, because a load is completed by a tick and never inside the call.
        double delay;
        int frames;  // at 60 frames a second
    } cases[] = {{0.5, 30}, {0.25, 15}, {1.0, 60}, {0.0, 1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.delay);
        Start(true);
        Init();
        // The delay is set before the load is requested, so the new value applies to this load.
        ads->settings.loadDelay = c.delay;
        ads->LoadInterstitial();
        EXPECT_TRUE(ads->IsInterstitialLoading());
        EXPECT_FALSE(ads->IsInterstitialReady());
        EXPECT_EQ(FramesUntil([&] { return ads->IsInterstitialReady(); }), c.frames);
        EXPECT_FALSE(ads->IsInterstitialLoading());
        EXPECT_EQ(events, (std::vector<Ev>{{AdKind::Interstitial, "onAdLoaded", ""}}));
    }
}

TEST_F(AdServiceFixture, RepeatedLoadsDoNotPushReadinessBack) {
    Init();
    ads->LoadInterstitial();
    Frames(20);
    ads->LoadInterstitial();  // still in flight: keeps its time
    // Twenty frames have gone and ten remain of the 30. If the second request had restarted the
    // load, this would be 30.
    EXPECT_EQ(FramesUntil([&] { return ads->IsInterstitialReady(); }), 10);
    ads->LoadInterstitial();  // already loaded: stays loaded, no second report
    Frames(60);
    EXPECT_TRUE(ads->IsInterstitialReady());
    // Three requests give one event: neither the request in flight nor the one after loading
    // reports again.
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(AdServiceFixture, ShowNeedsAReadyAdvertAndConsumesIt) {
    Init();
    // With automatic closing off, the advert stays on screen until the test closes it, which the
    // refusal further down depends on.
    ads->settings.autoClose = false;
    EXPECT_FALSE(ads->ShowInterstitial());  // nothing loaded
    ads->LoadInterstitial();
    Frames(10);
    EXPECT_FALSE(ads->ShowInterstitial());  // still loading
    EXPECT_TRUE(ads->Shown().empty());
    EXPECT_FALSE(ads->Showing());

    // 10 + 30 = 40 frames, past the 30 the load needs: the refused show in between did not cancel
    // it.
    Frames(30);
    ASSERT_TRUE(ads->IsInterstitialReady());
    // The show is recorded with the game time of the call, so the time is read just before it with
    // no tick between.
    double t = engine->time().time;
    EXPECT_TRUE(ads->ShowInterstitial());
    ASSERT_EQ(ads->Shown().size(), 1u);
    EXPECT_EQ(ads->Shown()[0].kind, AdKind::Interstitial);
    EXPECT_EQ(ads->Shown()[0].unit, AdTestIds::interstitial);
    EXPECT_DOUBLE_EQ(ads->Shown()[0].time, t);
    ASSERT_TRUE(ads->Showing());
    EXPECT_EQ(ads->Showing()->kind, AdKind::Interstitial);

    EXPECT_FALSE(ads->IsInterstitialReady());
    EXPECT_FALSE(ads->ShowInterstitial());  // consumed: a new load is needed
    EXPECT_EQ(ads->ShownCount(AdKind::Interstitial), 1u);

    // A load may run while another advert is on screen. Only showing is blocked, so the new advert
    // becomes ready and waits for the first to close.
    ads->LoadInterstitial();
    Frames(31);
    ASSERT_TRUE(ads->IsInterstitialReady());
    EXPECT_FALSE(ads->ShowInterstitial());  // the first is still on screen
    EXPECT_TRUE(ads->CloseShowing());
    EXPECT_TRUE(ads->ShowInterstitial());
    EXPECT_EQ(ads->ShownCount(AdKind::Interstitial), 2u);
}

TEST_F(AdServiceFixture, OneFullScreenAdvertAtATime) {
    Init();
    ads->settings.autoClose = false;
    ads->LoadInterstitial();
    ads->LoadRewardedVideo(AdTestIds::rewardedVideo);
    Frames(31);
    ASSERT_TRUE(ads->ShowInterstitial());
    EXPECT_FALSE(ads->ShowRewardedVideo());
    EXPECT_TRUE(ads->IsRewardedVideoReady());  // the refused show keeps it loaded
    EXPECT_TRUE(ads->CloseShowing());
    // Closing with nothing on screen does no harm and reports false.
    EXPECT_FALSE(ads->CloseShowing());
    EXPECT_TRUE(ads->ShowRewardedVideo());
}

TEST_F(AdServiceFixture, EventsReachEachKindsHandlerInOrderFromThePump) {
    Init();
    // The video is requested first, and both have the same delay, so its event must come first in
    // the list below.
    ads->LoadRewardedVideo(AdTestIds::rewardedVideo);
    ads->LoadInterstitial();
    EXPECT_TRUE(events.empty());  // never from inside the call
    Frames(31);
    ASSERT_TRUE(ads->ShowInterstitial());
    // These are the two load events. The show has already changed the state, but its opened event
    // is added only at the next tick.
    EXPECT_EQ(events.size(), 2u);  // onAdOpened waits for the pump
    // Headless: the interstitial closes itself after autoCloseDelay.
    EXPECT_GT(FramesUntil([&] { return !ads->Showing(); }), 0);
    ASSERT_TRUE(ads->ShowRewardedVideo());
    EXPECT_GT(FramesUntil([&] { return !ads->Showing(); }), 0);
    // The reward comes before the close, so a handler can pay out while it still treats the advert
    // as open.
    EXPECT_EQ(events, (std::vector<Ev>{
                          {AdKind::RewardedVideo, "onAdLoaded", ""},
                          {AdKind::Interstitial, "onAdLoaded", ""},
                          {AdKind::Interstitial, "onAdOpened", ""},
                          {AdKind::Interstitial, "onAdClosed", ""},
                          {AdKind::RewardedVideo, "onAdOpened", ""},
                          {AdKind::RewardedVideo, "onRewarded", "1 reward"},
                          {AdKind::RewardedVideo, "onAdClosed", ""},
                      }));
}

TEST_F(AdServiceFixture, RewardedVideoClosedEarlyPaysNothing) {
    Init();
    ads->settings.autoClose = false;
    // 0.5 s is 30 frames. The round closed after 10 frames falls short of it, and the one closed
    // after 30 just reaches it.
    ads->settings.rewardAfter = 0.5;
    ads->settings.reward = "10 Bintang";
    for (bool watched : {false, true}) {
        SCOPED_TRACE(watched);
        events.clear();
        ads->LoadRewardedVideo(AdTestIds::rewardedVideo);
        Frames(31);
        ASSERT_TRUE(ads->ShowRewardedVideo());
        Frames(watched ? 30 : 10);
        ads->CloseShowing();
        Frames(1);
        // The last events are cut out to check their order: reward and close when watched, close
        // alone otherwise. Loading and opening come before them, so the list is long enough for
        // either cut.
        std::vector<Ev> tail(events.end() - (watched ? 2 : 1), events.end());
        if (watched)
            EXPECT_EQ(tail, (std::vector<Ev>{{AdKind::RewardedVideo, "onRewarded", "10 Bintang"},
                                             {AdKind::RewardedVideo, "onAdClosed", ""}}));
        else
            EXPECT_EQ(tail, (std::vector<Ev>{{AdKind::RewardedVideo, "onAdClosed", ""}}));
        // The tail alone wouldn't show a reward paid too early, so the whole list of this round is
        // searched as well.
        bool paid = std::any_of(events.begin(), events.end(), [](const Ev& e) { return e.name == "onRewarded"; });
        EXPECT_EQ(paid, watched);
    }
}

TEST_F(AdServiceFixture, WindowRunsKeepTheAdvertUntilClosed) {
    // Replaces the headless engine from the set-up with one that isn't headless; the automatic
    // close depends on that setting.
    Start(false);
    Init();
    ads->LoadInterstitial();
    Frames(31);
    ASSERT_TRUE(ads->ShowInterstitial());
    // Ten seconds of game time, ten times the default close delay of 1.0 s, so an automatic close
    // would surely have happened.
    Frames(600);
    ASSERT_TRUE(ads->Showing());
    EXPECT_EQ(ads->Showing()->unit, AdTestIds::interstitial);
    EXPECT_TRUE(ads->CloseShowing());
    Frames(1);
    EXPECT_EQ(events.back(), (Ev{AdKind::Interstitial, "onAdClosed", ""}));
}

TEST_F(AdServiceFixture, HandlersMayAskForTheNextAdvert) {
    Init();
    int closed = 0;
    // This replaces the recording handler for interstitials. It calls back into the service while
    // an event is being delivered, which must neither fail nor lose the request.
    ads->SetInterstitialEventHandler([&](const std::string& n, const std::string&) {
        if (n == "onAdClosed") {
            ++closed;
            ads->LoadInterstitial();
        }
    });
    ads->LoadInterstitial();
    Frames(31);
    ASSERT_TRUE(ads->ShowInterstitial());
    // The default close delay is 60 frames, and one more leaves room for the event. The load
    // started by the handler is then still in flight, and the next 31 frames complete it.
    Frames(61);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(ads->IsInterstitialLoading());
    Frames(31);
    EXPECT_TRUE(ads->IsInterstitialReady());
}

TEST_F(AdServiceFixture, IdentifiersAreCheckedByTheirDocumentedForm) {
    // Every identifier is put to both checks. App and unit forms differ only in the separator, so
    // no row may pass both.
    struct Case {
        std::string id;
        bool app, unit;
    } cases[] = {
        {AdTestIds::app, true, false},
        {AdTestIds::interstitial, false, true},
        {"ca-app-pub-1234567890123456~0123456789", true, false},
        {"ca-app-pub-1234567890123456/0123456789", false, true},
        {"", false, false},
        {"ca-app-pub-", false, false},
        {"ca-app-pub-123456789012345/0123456789", false, false},     // 15 digits
        {"ca-app-pub-12345678901234567/0123456789", false, false},   // 17 digits
        {"ca-app-pub-1234567890123456/012345678", false, false},     // 9 digits
        {"ca-app-pub-1234567890123456/01234567890", false, false},   // 11 digits
        {"ca-app-pub-1234567890123456-0123456789", false, false},    // wrong separator
        {"ca-app-pub-12345678901234x6/0123456789", false, false},
        {"ca-app-pub-1234567890123456/0123456789 ", false, false},
        {" ca-app-pub-1234567890123456/0123456789", false, false},
        {"CA-APP-PUB-1234567890123456/0123456789", false, false},
        {"xx-app-pub-1234567890123456~0123456789", false, false},
        {std::string("ca-app-pub-1234567890123456/012345678\0", 38), false, false},
    };
    // The accepted form has 11 + 16 + 1 + 10 = 38 characters. The last row has that length too but
    // ends in a zero byte after nine digits, so a check by length alone would let it through. Its
    // length is passed to the constructor because the text would otherwise stop at that byte.
    for (auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(IsValidAdAppId(c.id), c.app);
        EXPECT_EQ(IsValidAdUnitId(c.id), c.unit);
    }
}

TEST_F(AdServiceFixture, MalformedOrMissingUnitsFailToLoad) {
    Init();
    struct Case {
        std::string unit;
        std::string message;
    } cases[] = {
        {"", "Missing ad unit id"},
        {"ca-app-pub-3940256099942544~1033173712", "Invalid ad unit id: ca-app-pub-3940256099942544~1033173712"},
        {"1033173712", "Invalid ad unit id: 1033173712"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.unit);
        events.clear();
        // A bad unit isn't refused by the call. The fault arrives as an event, so callers have to
        // listen for it.
        ads->LoadInterstitial(c.unit);
        ads->LoadRewardedVideo(c.unit);
        Frames(60);
        EXPECT_FALSE(ads->IsInterstitialReady());
        EXPECT_FALSE(ads->IsRewardedVideoReady());
        EXPECT_EQ(events, (std::vector<Ev>{{AdKind::Interstitial, "onAdFailedToLoad", c.message},
                                           {AdKind::RewardedVideo, "onAdFailedToLoad", c.message}}));
    }
    // The unit given at initialisation is checked the same way.
    Start(true);
    // Initialisation succeeds although the interstitial unit is malformed: the app identifier
    // decides the result here, and the unit is judged when it is loaded.
    ASSERT_TRUE(ads->Initialize(AdTestIds::app, AdTestIds::banner, "bad"));
    ads->LoadInterstitial();
    Frames(60);
    EXPECT_EQ(events, (std::vector<Ev>{{AdKind::Interstitial, "onAdFailedToLoad", "Invalid ad unit id: bad"}}));
}

TEST_F(AdServiceFixture, NothingLoadsBeforeAValidInitialisation) {
    ads->LoadInterstitial(AdTestIds::interstitial);
    // A well-formed unit identifier is given in place of an app identifier, so the service stays
    // uninitialised.
    EXPECT_FALSE(ads->Initialize("ca-app-pub-3940256099942544/3347511713", AdTestIds::banner, AdTestIds::interstitial));
    EXPECT_FALSE(ads->initialized());
    ads->LoadRewardedVideo(AdTestIds::rewardedVideo);
    ads->ShowBanner("b", BannerSize::Banner, AdPosition::Bottom);
    Frames(60);
    EXPECT_FALSE(ads->IsInterstitialReady());
    EXPECT_FALSE(ads->IsRewardedVideoReady());
    EXPECT_EQ(ads->FindBanner("b"), nullptr);
    // Each early request gets its own failure, in the order of the calls, although the identifiers
    // used are well formed. A refused banner leaves no entry behind.
    EXPECT_EQ(events, (std::vector<Ev>{{AdKind::Interstitial, "onAdFailedToLoad", "Ad service not initialized"},
                                       {AdKind::RewardedVideo, "onAdFailedToLoad", "Ad service not initialized"},
                                       {AdKind::Banner, "onAdFailedToLoad", "Ad service not initialized"}}));
    // A refused initialisation isn't final: a valid one afterwards brings the service into normal
    // use.
    Init();
    ads->LoadInterstitial();
    Frames(31);
    EXPECT_TRUE(ads->IsInterstitialReady());
}

TEST_F(AdServiceFixture, BannersAreKeptByNameWithTheirPlace) {
    Init();
    // The overloads differ in the place they take: a position with an offset makes a relative
    // banner, and two plain numbers make a custom one at x and y.
    ads->ShowBanner("top", BannerSize::SmartBanner, AdPosition::Top, 0);
    ads->ShowBanner("custom", BannerSize::Banner, 20, 300);
    ads->ShowNativeBanner("top", AdTestIds::nativeBanner, 320, 100, AdPosition::Bottom, 8);  // other kind, same name

    const BannerState* top = ads->FindBanner("top");
    // The entry exists as soon as the banner is asked for, with its place and size filled in, and
    // its loaded flag follows later.
    ASSERT_NE(top, nullptr);
    EXPECT_FALSE(top->loaded);
    EXPECT_TRUE(top->relative);
    EXPECT_EQ(top->position, AdPosition::Top);
    EXPECT_EQ(top->width, -1);
    EXPECT_EQ(top->height, 50);
    EXPECT_EQ(top->unit, AdTestIds::banner);
    const BannerState* custom = ads->FindBanner("custom");
    ASSERT_NE(custom, nullptr);
    EXPECT_FALSE(custom->relative);
    EXPECT_EQ(std::make_pair(custom->x, custom->y), std::make_pair(20, 300));
    EXPECT_EQ(std::make_pair(custom->width, custom->height), std::make_pair(320, 50));
    const BannerState* native = ads->FindNativeBanner("top");
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->offsetY, 8);
    // Kind and name together identify a banner, so the two called "top" are kept apart: 2 + 1 = 3.
    EXPECT_EQ(ads->Banners().size(), 3u);

    Frames(31);
    EXPECT_TRUE(ads->FindBanner("top")->loaded);
    // Banners need no separate show call: a visible one is counted when its load completes.
    EXPECT_EQ(ads->ShownCount(AdKind::Banner), 2u);
    EXPECT_EQ(ads->ShownCount(AdKind::NativeBanner), 1u);
    // All three finish in the same frame, and "custom" is reported before "top" although it was
    // requested after it. Callers can't rely on the order of their requests here.
    EXPECT_EQ(events, (std::vector<Ev>{{AdKind::Banner, "onAdLoaded", "custom"},
                                       {AdKind::Banner, "onAdLoaded", "top"},
                                       {AdKind::NativeBanner, "onAdLoaded", "top"}}));

    // Same name again: one banner, in its new place.
    ads->ShowBanner("custom", BannerSize::MediumRectangle, AdPosition::BottomRight);
    EXPECT_EQ(ads->Banners().size(), 3u);
    EXPECT_TRUE(ads->FindBanner("custom")->relative);
    EXPECT_EQ(ads->FindBanner("custom")->width, 300);

    // Hiding keeps the entry and clears its visible flag, while removing drops the entry
    // altogether.
    ads->HideBanner("top");
    ASSERT_NE(ads->FindBanner("top"), nullptr);
    EXPECT_FALSE(ads->FindBanner("top")->visible);
    ads->RemoveBanner("top");
    EXPECT_EQ(ads->FindBanner("top"), nullptr);
    EXPECT_NE(ads->FindNativeBanner("top"), nullptr);  // removing a banner leaves the native one
    ads->RemoveNativeBanner("top");
    ads->RemoveBanner("nothing");  // unknown names are ignored
    // Three entries less the two called "top" leave "custom"; the unknown name changed nothing.
    EXPECT_EQ(ads->Banners().size(), 1u);
}

TEST_F(AdServiceFixture, NativeBannerWithABadUnitFailsOnItsOwnHandler) {
    Init();
    ads->ShowNativeBanner("n", "", -1, 132, 20, 300);
    ads->ShowNativeBanner("m", "ca-app-pub-3940256099942544/22476961", 320, 100, AdPosition::Top);
    Frames(31);
    // A failed banner doesn't stay as an unloaded entry. The first unit is missing, and the second
    // has eight digits after the slash where ten are needed.
    EXPECT_TRUE(ads->Banners().empty());
    EXPECT_EQ(ads->ShownCount(AdKind::NativeBanner), 0u);
    EXPECT_EQ(events,
              (std::vector<Ev>{{AdKind::NativeBanner, "onAdFailedToLoad", "Missing ad unit id"},
                               {AdKind::NativeBanner, "onAdFailedToLoad",
                                "Invalid ad unit id: ca-app-pub-3940256099942544/22476961"}}));
}

TEST_F(AdServiceFixture, ABannerHiddenBeforeItLoadsIsNeverCountedAsShown) {
    Init();
    ads->ShowBanner("b", BannerSize::Banner, AdPosition::Bottom);
    ads->HideBanner("b");
    Frames(31);
    // Hiding doesn't stop the load. The banner completes it unseen, so it is marked as loaded but
    // the show count stays at 0.
    EXPECT_TRUE(ads->FindBanner("b")->loaded);
    EXPECT_EQ(ads->ShownCount(AdKind::Banner), 0u);
}

TEST_F(AdServiceFixture, AThrowingHandlerIsLoggedAndLaterEventsStillArrive) {
    Init();
    ads->SetInterstitialEventHandler([](const std::string&, const std::string&) { throw std::runtime_error("bad"); });
    // The interstitial is requested first so that the throwing handler runs before the video's
    // event in the same frame. If the exception escaped the delivery, the video's event would be
    // lost.
    ads->LoadInterstitial();
    ads->LoadRewardedVideo(AdTestIds::rewardedVideo);
    Frames(31);
    EXPECT_TRUE(engine->log().Contains("Exception in ad event handler: bad"));
    // The interstitial event is absent because its recording handler was replaced; the video's
    // handler still records.
    EXPECT_EQ(events, (std::vector<Ev>{{AdKind::RewardedVideo, "onAdLoaded", ""}}));
}
