/*
 * Mirrors the state of the local car onto the touch panel: lamp colours from CheckGear, signal and
 * siren flags from LampCarManager, and the horn from SoundManager. It then asks HintFor whether
 * the pressed throttle can move the car, and extends the hint's end time for as long as it cannot.
 * It only reads those classes, and each of them may be absent, so every use is guarded.
 */
#include "vehicle/DrivingKeys.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "settings/TextManager.h"
#include "vehicle/CheckGear.h"
#include "vehicle/LampCarManager.h"
#include "vehicle/SoundManager.h"
#include <cmath>

using namespace platform;

namespace {

// Gear keys by the indicator lamp that lights for them; D is the drive lamp.
const std::pair<KeyCode, int> kGearLamps[] = {{KeyCode::N, 0}, {KeyCode::Q, 1}, {KeyCode::W, 2}, {KeyCode::E, 3},
                                              {KeyCode::R, 4}, {KeyCode::T, 5}, {KeyCode::U, 6}, {KeyCode::Z, 7}};
const Color kAmber{1, 0.65f, 0.05f, 1}, kAmberDim{0.75f, 0.45f, 0.05f, 1};
const Color kSirenRed{0.95f, 0.1f, 0.1f, 1}, kSirenBlue{0.15f, 0.35f, 1, 1};

bool Lit(const Handle<GameObject>& g) { return g && g->activeSelf(); }

}  // namespace

// In third gear with force 100 and speed 1.5 the hint appears; with force 2500 it does not,
// because the car can pull. Speed is compared without its sign, so slow backward rolling counts as
// well.
std::string DrivingKeys::HintFor(int index, float driveForce, float speed, bool automatic) {
    if (index == 0)
        return automatic ? TextManager::Text("HintGigiNetralOtomatis", "Gigi N: tekan D untuk maju (tombol Z)")
                         : TextManager::Text("HintGigiNetralManual", "Gigi N: tekan 1 untuk maju (tombol Q)");
    // The low-speed rule leaves a high gear 100 N: the car creeps, or stays put after a crash.
    if (index >= 3 && index <= 5 && driveForce <= 100 && std::fabs(speed) < 2)
        return TextManager::Text("HintGigiTerlaluTinggi", "Gigi terlalu tinggi: tekan 1 untuk mulai jalan (tombol Q)");
    return "";
}

// Looks the car up by network ownership on each call and returns null while this client owns none,
// so callers must check.
LampCarManager* DrivingKeys::LocalCar() const {
    for (auto* l : engine().FindObjectsOfType<LampCarManager>()) {
        auto* v = l->GetComponent<NetworkView>();
        if (v && v->IsMine()) return l;
    }
    return nullptr;
}

void DrivingKeys::LateUpdate() {
    auto* panel = controls.get();
    auto* gear = CheckGear::instan.get();
    auto* car = LocalCar();
    if (panel) {
        // Starting from an empty map makes a key lose its colour as soon as its signal, siren or
        // horn goes off.
        panel->keyColors.clear();
        if (gear)
            for (auto [key, lamp] : kGearLamps)
                if (gear->gigi[lamp]) panel->keyColors[key] = gear->gigi[lamp]->color;
        if (car) {
            // The lamp object is switched on and off by the blinking, so the key alternates
            // between bright and dim amber in step with it.
            if (car->seinkiriAktif) panel->keyColors[KeyCode::L] = Lit(car->m_lampSeinKiri) ? kAmber : kAmberDim;
            if (car->seinkananAktif) panel->keyColors[KeyCode::Y] = Lit(car->m_lampSeinKanan) ? kAmber : kAmberDim;
            if (car->sirineaktif) panel->keyColors[KeyCode::O] = Lit(car->m_lampsirinekanan) ? kSirenBlue : kSirenRed;
        }
        auto* sound = SoundManager::instan.get();
        if (sound && sound->audiosourceklakson && sound->audiosourceklakson->isPlaying()) panel->keyColors[KeyCode::M] = kAmber;
    }

    std::string text;
    if (gear && car && car->targetCar && Keys::GetAxis("Vertical") > 0.1f)
        text = HintFor(gear->index, car->targetCar->maxDriveForce, car->targetCar->speed(), panel && panel->automatic);
    float now = Time::time();
    if (!text.empty()) {
        // Moves on with every frame the hint applies. If the throttle is released at time 10, the
        // hint stays until 12.5 with the default 2.5 seconds.
        hintUntil = now + hintSeconds;
        if (hintText) hintText->text = text;
    }
    bool showing = now < hintUntil;
    if (hint) hint->SetActive(showing);
    // Only neutral in automatic mode points to Z. A manual car in neutral, or a gear that is too
    // high, points to Q.
    if (panel) panel->flashKey = !showing ? KeyCode::None : panel->automatic && gear && gear->index == 0 ? KeyCode::Z : KeyCode::Q;
}

