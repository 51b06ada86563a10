/*
 * Sells one car for stars: ownership and balance live in VariabelManager, and the price image and
 * use button mirror them.
 */
#include "garage/ShopManager.h"
#include "shell/MainManager.h"
#include "shell/VariabelManager.h"

using namespace platform;

// The wallet has read the save file by then.
void ShopManager::Start() { Invoke(&ShopManager::InitializeLoadData, 2); }

void ShopManager::InitializeLoadData() {
    if (!VariabelManager::instan) return;
    bool bought = VariabelManager::instan->TerbeliCarNo4 != 0;
    Show(gunakanMobil4, bought);
    Show(ImgHargaMobilNo4, !bought);
}

void ShopManager::BeliCar4() {
    auto* wallet = VariabelManager::instan.get();
    if (!wallet) return;
    // A balance equal to the price is enough and leaves zero.
    if (wallet->bintang < HargaMobil4) {
        Show(warningbintangkurang, true);
        Invoke(&ShopManager::JedaWarningBintang, 5);
        return;
    }
    wallet->TerbeliCarNo4 = 1;
    wallet->bintang -= HargaMobil4;
    wallet->TextBintang();
    // Saved after both ownership and balance have changed, so that the save does not hold one
    // without the other.
    if (MainManager::instance) MainManager::instance->SaveData();
    Show(ImgHargaMobilNo4, false);
    Show(gunakanMobil4, true);
}

void ShopManager::JedaWarningBintang() { Show(warningbintangkurang, false); }

