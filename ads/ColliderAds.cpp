/*
 * Forwards the player's first touch to the ad manager, then disarms and deactivates its own
 * object.
 */
#include "ads/ColliderAds.h"
#include "ads/AdManager.h"
#include "platform/core/Statics.h"
#include "platform/physics/Physics.h"

using namespace platform;

void ColliderAds::Start() { AktifAds = true; }

void ColliderAds::OnTriggerEnter(Collider& other) {
    // Without a manager the trigger stays armed for a later pass.
    if (!other.gameObject().CompareTag("Player") || !AktifAds || !AdManager::instance) return;
    AdManager::instance->ShowInterstitialAd();
    Debug::Log("Loading Tes");
    AktifAds = false;
    gameObject().SetActive(false);
}

