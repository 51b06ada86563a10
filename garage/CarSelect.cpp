/*
 * Shows one car of mobils at a time by index. Browsing changes only carIndex; GunakanMobil stores
 * it under "PilihMobil", where Awake reads it back.
 */
#include "garage/CarSelect.h"
#include "ads/AdManager.h"
#include "platform/core/Statics.h"

using namespace platform;

void CarSelect::Awake() {
    instan = this;
    carIndex = PlayerPrefs::GetInt("PilihMobil");
    for (size_t i = 0; i < mobils.size(); ++i)
        if (mobils[i]) mobils[i]->SetActive((int)i == carIndex);
}

void CarSelect::Start() { AktifAds = true; }

void CarSelect::GantiMobil(int index) {
    int count = (int)mobils.size();
    carIndex += index;
    // Wraps at both ends: with five cars, 4 + 1 gives 0 and 0 - 1 gives 4.
    if (carIndex > count - 1) carIndex = 0;
    else if (carIndex < 0) carIndex = count - 1;
    for (int i = 0; i < count; ++i) {
        if (!mobils[i]) continue;
        if (i == carIndex) {
            mobils[i]->SetActive(true);
        } else {
            mobils[i]->SetActive(false);
            Vec3 p = mobils[i]->transform().position();
            // Resets the height of a hidden car, keeping x and z, so it reappears from height 0.
            mobils[i]->transform().SetPosition({p.x, 0, p.z});
        }
    }
}

void CarSelect::GunakanMobil() {
    PlayerPrefs::SetInt("PilihMobil", carIndex);
    if (centangusecar) centangusecar->SetActive(true);
    Invoke(&CarSelect::jedacentang, 5);
    if (AktifAds && AdManager::instance) {
        AdManager::instance->ShowInterstitialAd();
        Debug::Log("Loading Tes");
        // Limits the ad to one per Start, however often the button is pressed.
        AktifAds = false;
    }
}

void CarSelect::jedacentang() {
    if (centangusecar) centangusecar->SetActive(false);
}

