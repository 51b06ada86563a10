/*
 * Progress here is a count of Update calls, not a measure of work done: it drives the percentage
 * text, triggers the advert request halfway and, from 100 on, loads the scene chosen by the stored
 * values.
 */
#include "shell/LoadingManager.h"
#include "ads/AdManager.h"
#include "platform/core/Format.h"
#include "platform/core/Statics.h"
#include "shell/GameModes.h"

using namespace platform;

void LoadingManager::Start() {
    loading = 0;
    // Arms the advert request; Update clears it after asking, so the second frame of its window
    // only serves when AdManager was not there on the first.
    AktifAds = true;
}

void LoadingManager::Update() {
    loading += 1;
    if (loadingbar) loadingbar->text = std::to_string((int)loading) + "%";
    if (loading >= 100) {
        Debug::Log("Loading" + FormatNumber(loading));
        if (PlayerPrefs::GetString("Loading") == "Game") {
            std::string map = PlayerPrefs::GetString("PilihMap");
            if (map == kMapDesa) SceneManager::LoadScene("Kota 1");
            if (map == kMapKota) SceneManager::LoadScene("Kota 2");
        }
        if (PlayerPrefs::GetString("Loading") == "MenuAwal") SceneManager::LoadScene("MenuAwal");
    }
    // The advert is asked for on the 50th frame, once per visit.
    if (loading >= 50 && loading <= 51 && AktifAds && AdManager::instance) {
        AdManager::instance->ShowInterstitialAd();
        Debug::Log("Loading Tes");
        AktifAds = false;
    }
}

