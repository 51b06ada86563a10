/*
 * Builds the menu's car display, shop and profile, and lays out rows of buttons that run ad
 * operations. In AddGarage each manager is made before its buttons, which are bound to it, and is
 * then given pointers to the widgets it has to change. CarSelect serves both the ordinary use
 * button and the shop's own. AddAdButtons works differently: its buttons look up the ad manager
 * when pressed instead of being tied to an object made here.
 */
#include "scenes/GarageObjects.h"
#include "ads/AdManager.h"
#include "garage/CarSelect.h"
#include "garage/GarageShopView.h"
#include "garage/ShopManager.h"
#include "garage/SkinLiveryManager.h"
#include "scenes/Scenes.h"
#include "scenes/UiBuilder.h"
#include "vehicle/CameraOrbitMobil.h"

using namespace platform;

namespace scenes {

namespace {

const Color kPanel{0.06f, 0.09f, 0.16f, 0.86f};
const Color kGreen{0.12f, 0.62f, 0.3f, 1};
const Color kGold{1, 0.84f, 0.1f, 1};
const Color kBlue{0.13f, 0.42f, 0.85f, 1};

// The manager carried over from the first scene is the one that answers.
void BindAd(Button* b, void (AdManager::*m)(), const std::string& name) {
    // The handler text only names the method, while onClick calls it through m, so the two
    // arguments must denote the same method.
    b->handler = "AdManager." + name;
    // Captures the member pointer but no instance. The manager is looked up at each press, so a
    // button may be made before the manager exists, and a press without one does nothing.
    b->onClick = [m] {
        if (AdManager::instance) (AdManager::instance.get()->*m)();
    };
}

}  // namespace

void AddAdButtons(Engine& e, GameObject* parent, bool all) {
    // The name is used twice: ShowBannerAd, for instance, would give the object name
    // ButtonIklanShowBannerAd and the handler text AdManager.ShowBannerAd.
    struct Op {
        const char* name;
        const char* label;
        void (AdManager::*m)();
    };
    std::vector<Op> ops = {{"ShowBannerRelativeAd", "Banner", &AdManager::ShowBannerRelativeAd},
                           {"RemoveBannerAd", "Tutup Banner", &AdManager::RemoveBannerAd},
                           {"ShowRewardedVideoAd", "Video Hadiah", &AdManager::ShowRewardedVideoAd}};
    if (all) {
        ops.push_back({"ShowBannerCustomAd", "Banner 20,300", &AdManager::ShowBannerCustomAd});
        ops.push_back({"ShowNativeBannerRelativeAd", "Native", &AdManager::ShowNativeBannerRelativeAd});
        ops.push_back({"ShowNativeBannerCustomAd", "Native 20,300", &AdManager::ShowNativeBannerCustomAd});
        ops.push_back({"RemoveNativeBannerAd", "Tutup Native", &AdManager::RemoveNativeBannerAd});
    }
    // Seven buttons of 96 with gaps of 6 take 708 across; three of 190 take 582.
    float w = all ? 96 : 190;
    for (size_t i = 0; i < ops.size(); ++i) {
        // Centres the row on x = 0: three buttons of 190 land at -196, 0 and 196. The factor 0.5f
        // turns the sum into floating point, without which the unsigned i could not go below zero.
        float x = (i - (ops.size() - 1) * 0.5f) * (w + 6);
        BindAd(MakeButton(e, parent, std::string("ButtonIklan") + ops[i].name, Rect::Center({x, 0}, {w, 54}), ops[i].label, kBlue), ops[i].m,
               ops[i].name);
    }
}

// The widgets go under home, which must not be null. The canvas is only searched for the mode
// panel, and the garage is still built when that panel or the camera is absent.
void AddGarage(Engine& e, GameObject* canvas, GameObject* home) {
    // The turntable in front of the menu camera; the camera circles it slowly.
    auto* stand = e.CreateObject("Garasi");
    stand->transform().SetPosition({0, 0, 6});
    auto* cs = e.CreateObject("CarSelect")->AddComponent<CarSelect>();
    // The models all stand on the same spot and none is hidden here. They are added in template
    // order, so an index into mobils is also the template's index.
    for (int i = 0; i < (int)CarTemplateNames().size(); ++i) {
        auto* model = BuildCarModel(e, i, stand);
        model->transform().SetLocalEulerAngles({0, 150, 0});
        cs->mobils.push_back(model);
    }
    if (GameObject* cam = e.FindPath("Main Camera")) {
        auto* orbit = cam->AddComponent<CameraOrbitMobil>();
        // The camera circles a point 0.8 above the stand's origin, so it looks at the body of the
        // car and not at the ground beneath it.
        auto* focus = e.CreateObject("GarasiFokus", stand);
        focus->transform().SetLocalPosition({0, 0.8f, 0});
        orbit->target = focus;
        orbit->distance = 7;
        orbit->yMinLimit = 5;
        orbit->yMaxLimit = 45;
        orbit->xSpeedAuto = 0.25f;
        orbit->smoothTime = 1.5f;
        // The starting pitch of 15 lies between the limits of 5 and 45 set above.
        cam->transform().SetEulerAngles({15, 330, 0});
    }

    // Both arrows call the same method; the bound argument, -1 or 1, gives the direction of the
    // step.
    PATROLI_BIND(MakeButton(e, home, "ButtonMobilSebelum", Rect::At({0, 0.5f}, {110, -60}, {110, 110}), "<"), cs, CarSelect, GantiMobil, -1);
    PATROLI_BIND(MakeButton(e, home, "ButtonMobilSesudah", Rect::At({1, 0.5f}, {-110, -60}, {110, 110}), ">"), cs, CarSelect, GantiMobil, 1);
    auto* use = MakeButton(e, home, "ButtonGunakan", Rect::At({0.5f, 0}, {0, 170}, {300, 90}), "Pakai", kGreen);
    PATROLI_BIND(use, cs, CarSelect, GunakanMobil);
    auto* mark = MakeImage(e, home, "CentangGunakan", Rect::At({0.5f, 0}, {190, 170}, {50, 50}), kGold);
    mark->gameObject().SetActive(false);
    cs->centangusecar = &mark->gameObject();

    // The shop's car: price badge with its buy button, or its own use button once bought.
    auto* shopObj = e.CreateObject("ShopManager");
    auto* shop = shopObj->AddComponent<ShopManager>();
    // Centred on the same spot as the ordinary use button, so the two would overlap if shown
    // together. GarageShopView is given both.
    auto* shopPanel = MakeRect(e, home, "PanelToko", Rect::At({0.5f, 0}, {0, 170}, {460, 100}));
    auto* badge = MakePanel(e, shopPanel, "ImgHargaMobilNo4", Rect::Fill(), kPanel);
    MakeText(e, badge, "TextHargaMobil4", Rect::At({0, 0.5f}, {120, 0}, {220, 80}), "100 Bintang", 32, kGold);
    PATROLI_BIND(MakeButton(e, badge, "ButtonBeli", Rect::At({1, 0.5f}, {-110, 0}, {190, 76}), "Beli", kGreen), shop, ShopManager, BeliCar4);
    auto* useShop = MakeButton(e, shopPanel, "ButtonGunakanMobil4", Rect::Center({0, 0}, {300, 90}), "Pakai", kGreen);
    PATROLI_BIND(useShop, cs, CarSelect, GunakanMobil);
    // Starts hidden because the price badge fills the same panel. ShopManager holds the two of
    // them.
    useShop->gameObject().SetActive(false);
    auto* warning = MakePanel(e, home, "WarningBintangKurang", Rect::At({0.5f, 0}, {0, 290}, {560, 80}), {0.45f, 0.06f, 0.06f, 0.92f});
    MakeText(e, warning, "TextBintangKurang", Rect::Fill(), "Bintang tidak cukup!", 32);
    warning->SetActive(false);
    shop->ImgHargaMobilNo4 = badge;
    shop->gunakanMobil4 = &useShop->gameObject();
    shop->warningbintangkurang = warning;
    auto* view = shopObj->AddComponent<GarageShopView>();
    view->useButton = &use->gameObject();
    view->shopPanel = shopPanel;

    // The profile: the player photo and the two pickers.
    auto* profile = MakePanel(e, home, "PanelProfil", Rect::At({0, 1}, {190, -185}, {300, 120}), kPanel);
    auto* photo = MakeImage(e, profile, "FotoPemain", Rect::At({0, 0.5f}, {60, 0}, {96, 96}), {0.7f, 0.72f, 0.78f, 1});
    auto* loading = MakeImage(e, &photo->gameObject(), "ImgLoadFoto", Rect::Fill(), {0.1f, 0.12f, 0.2f, 0.7f});
    loading->gameObject().AddComponent<NonaktifinImageLoad>();
    auto* skin = e.CreateObject("SkinLiveryManager");
    auto* slm = skin->AddComponent<SkinLiveryManager>();
    PATROLI_BIND(MakeButton(e, profile, "ButtonFoto", Rect::At({1, 1}, {-85, -32}, {150, 52}), "Foto"), slm, SkinLiveryManager, PickImageFoto,
                 512);
    PATROLI_BIND(MakeButton(e, profile, "ButtonLivery", Rect::At({1, 0}, {-85, 32}, {150, 52}), "Livery"), slm, SkinLiveryManager,
                 PickImageLivery, 1024);
    // Slot 0 is the photo on the home panel. Slot 1 is assigned only if the mode panel is found.
    slm->playerphotoImg[0] = photo;
    if (Transform* mode = canvas->transform().Find("PanelMode"))
        slm->playerphotoImg[1] = MakeImage(e, &mode->gameObject(), "FotoPemainMode", Rect::At({0, 1}, {60, -60}, {80, 80}), {0.7f, 0.72f, 0.78f, 1});
    // The livery goes to the chassis of the first car. With no cars, or a model without that
    // child, _char is left as it was.
    if (Transform* body = cs->mobils.empty() ? nullptr : cs->mobils[0]->transform().Find("Model/Chassis")) slm->_char = &body->gameObject();
}

}  // namespace scenes
