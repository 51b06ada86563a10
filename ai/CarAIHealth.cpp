#include "ai/CarAIHealth.h"
#include "ads/AdManager.h"
#include "platform/core/Statics.h"
#include "platform/physics/Physics.h"
#include "shell/MainManager.h"
#include "shell/VariabelManager.h"
#include <cmath>
#include <cstdio>

using namespace platform;

Handle<CarAIHealth> CarAIHealth::instan;

namespace {

// A time-span component with at least two digits; negative spans keep their sign.
std::string TwoDigits(long long v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, v < 0 ? "-%02lld" : "%02lld", v < 0 ? -v : v);
    return buf;
}

}  // namespace

std::string CarAIHealth::TimeText(double seconds) {
    long long ms = std::llround(seconds * 1000.0);
    long long whole = ms / 1000;  // truncates towards zero, as the components of a time span do
    return TwoDigits((whole / 60) % 60) + ":" + TwoDigits(whole % 60);
}

void CarAIHealth::Awake() { instan = this; }

// A target shown again after an earlier chase was not created anew, yet it is the target now.
void CarAIHealth::OnEnable() { instan = this; }

void CarAIHealth::Start() {
    AktifAds = true;
    M_InitializeCarAI();
}

void CarAIHealth::M_InitializeCarAI() {
    hp = kMaxHp;
    time = kChaseSeconds;
    if (barhp) barhp->fillAmount = hp / kMaxHp;
    // The target waits its first second, which Delay ends; nothing else holds it still.
    if (aiNav) aiNav->SetIsStopped(true);
    Invoke(&CarAIHealth::Delay, 1);
    starttimer = true;
    if (auto* t = FindWithTag("TitikPatroli")) target = t;
    isOnce = true;
    if (AktifAds && AdManager::instance) {
        AdManager::instance->ShowInterstitialAd();
        Debug::Log("Loading Tes");
        AktifAds = false;
    }
}

void CarAIHealth::Delay() {
    if (aiNav) aiNav->SetIsStopped(false);
}

void CarAIHealth::Update() {
    if (!starttimer) return;
    time -= Time::deltaTime();
    m_timespan = (double)std::llround((double)time * 1000.0);
    m_tempTime = TimeText(time);
    if (texttime) texttime->text = m_tempTime;
    if (time <= 0) {
        Show(panelberhasil, false);
        Show(panelgagal, true);
        Show(panelUI, false);
        starttimer = false;
        isOnce = false;
    }
}

// Every physics step of contact counts, the step the contact begins included.
void CarAIHealth::OnTriggerEnter(Collider& other) { Damage(other); }
void CarAIHealth::OnTriggerStay(Collider& other) { Damage(other); }

void CarAIHealth::Damage(Collider& other) {
    if (!other.gameObject().CompareTag("Player") || !isOnce) return;
    if (hp < 100 && aiNav) aiNav->speed = 15;
    if (hp > 1) {
        hp -= 2;
        if (barhp) barhp->fillAmount = hp / kMaxHp;
        Show(panelberhasil, false);
        return;
    }
    hp = 0;
    if (barhp) barhp->fillAmount = 0;
    if (aiNav) aiNav->SetIsStopped(true);
    Show(panelberhasil, true);
    Show(panelUI, false);
    if (textsucces) textsucces->text = "SUCCES";
    if (VariabelManager::instan) {
        VariabelManager::instan->bintang += 5;
        VariabelManager::instan->TextBintang();
    }
    if (MainManager::instance) MainManager::instance->SaveData();
    isOnce = false;
    starttimer = false;
}

