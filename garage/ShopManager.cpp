#include "garage/ShopManager.h"
#include "shell/MainManager.h"
#include "shell/VariabelManager.h"

using namespace platform;

namespace {
void SetShown(Handle<GameObject>& g, bool on) {
    if (g) g->SetActive(on);
}
}  // namespace

// The wallet has read the save file by then.
void ShopManager::Start() { Invoke(&ShopManager::InitializeLoadData, 2); }

void ShopManager::InitializeLoadData() {
    if (!VariabelManager::instan) return;
    bool bought = VariabelManager::instan->TerbeliCarNo4 != 0;
    SetShown(gunakanMobil4, bought);
    SetShown(ImgHargaMobilNo4, !bought);
}

void ShopManager::BeliCar4() {
    auto* wallet = VariabelManager::instan.get();
    if (!wallet) return;
    if (wallet->bintang < HargaMobil4) {
        SetShown(warningbintangkurang, true);
        Invoke(&ShopManager::JedaWarningBintang, 5);
        return;
    }
    wallet->TerbeliCarNo4 = 1;
    wallet->bintang -= HargaMobil4;
    wallet->TextBintang();
    if (MainManager::instance) MainManager::instance->SaveData();
    SetShown(ImgHargaMobilNo4, false);
    SetShown(gunakanMobil4, true);
}

void ShopManager::JedaWarningBintang() { SetShown(warningbintangkurang, false); }

