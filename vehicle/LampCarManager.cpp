/*
 * Drives the lamps of a car and, on the client that owns it, turns keys into gear settings and
 * lamp states. The lamp keys flip local flags; later in the same Update those flags decide which
 * remote calls go out, and the RPC_ handlers switch the lamp objects on each client. Blinking
 * passes between Update and the coroutines: Update acts on the current phase number, and a
 * coroutine started there sets the other number 0.2 seconds later. Gear settings are not sent;
 * they go straight to the car's controller and to the index in CheckGear.
 */
#include "vehicle/LampCarManager.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "vehicle/CheckGear.h"
#include "vehicle/SoundManager.h"

using namespace platform;

NetworkView* LampCarManager::view() const { return GetComponent<NetworkView>(); }

// Send identifies a call by its name, so the strings used in Update must match the methods
// registered here.
void LampCarManager::RemoteCalls(RpcTable& t) {
    PATROLI_RPC(t, RPC_SeinKiriAktif);
    PATROLI_RPC(t, RPC_SeinKiriTidakAktif);
    PATROLI_RPC(t, RPC_SeinKananAktif);
    PATROLI_RPC(t, RPC_SeinKananTidakAktif);
    PATROLI_RPC(t, RPC_SirineAktif);
    PATROLI_RPC(t, RPC_SirineAktif2);
    PATROLI_RPC(t, RPC_SirineNonAktif);
}

void LampCarManager::Start() {
    // The car's own "PlayerMain" object first: with several cars in a room, a scene-wide
    // search would hand one car's gearbox to another.
    GameObject* main = nullptr;
    for (Transform* t = &transform(); t && !main; t = t->parent())
        if (t->gameObject().CompareTag("PlayerMain")) main = &t->gameObject();
    // Reached only when neither this object nor one of its parents has the tag.
    if (!main) main = FindWithTag("PlayerMain");
    targetMobil = main;
    targetCar = main ? main->GetComponent<VehicleController>() : nullptr;
    // With both limits at zero the car has no pull until GearStep applies a gear.
    if (targetCar) {
        targetCar->maxSpeedForward = 0;
        targetCar->maxDriveForce = 0;
    }
}

void LampCarManager::Send(const char* rpc) {
    if (auto* v = view()) v->RPC(rpc, RpcTarget::All);
}

void LampCarManager::Update() {
    if (m_lampBrake && target) m_lampBrake->SetActive(target->m_brakeOn);
    auto* v = view();
    // Everything below belongs to the owner. Without this return, one key press would work the
    // lamps of every car in the room.
    if (!v || !v->IsMine()) return;

    auto* sound = SoundManager::instan.get();
    if (Keys::GetKeyDown(KeyCode::L)) {
        if (sound) sound->SoundSeinPlay();
        // The two signals exclude each other. Clearing this flag makes the SignalStep below send
        // the dark call for the other side in the same frame.
        seinkananAktif = false;
        seinkiriAktif = !seinkiriAktif;
    }
    if (Keys::GetKeyDown(KeyCode::Y)) {
        if (sound) sound->SoundSeinPlay();
        seinkiriAktif = false;
        seinkananAktif = !seinkananAktif;
    }
    if (Keys::GetKeyDown(KeyCode::O)) {
        if (sound) sound->SoundSirinePlay();
        sirineaktif = !sirineaktif;
    }
    if (Keys::GetKeyDown(KeyCode::M) && sound) sound->SoundKlakson();

    GearStep();

    SignalStep(seinkiriAktif, Number, "RPC_SeinKiriAktif", "RPC_SeinKiriTidakAktif", &LampCarManager::SeinKiriOn,
               &LampCarManager::SeinKiriOff);
    SignalStep(seinkananAktif, Number2, "RPC_SeinKananAktif", "RPC_SeinKananTidakAktif", &LampCarManager::SeinKananOn,
               &LampCarManager::SeinKananOff);
    // Both signals share one looping sound, so it may stop only when neither is active.
    if (!seinkiriAktif && !seinkananAktif && sound) sound->SoundSeinStop();
    // Phase 1 shows the left siren lamp and hides the right one, and phase 2 swaps them. The
    // coroutine started in each phase leads to the other.
    if (!sirineaktif) {
        if (sound) sound->SoundSirineStop();
        Send("RPC_SirineNonAktif");
    } else if (Numbersirine == 1) {
        Send("RPC_SirineAktif");
        StartCoroutine(SirineKananOff());
    } else if (Numbersirine == 2) {
        Send("RPC_SirineAktif2");
        StartCoroutine(SirineKiriOn());
    }
}

namespace {

// What each gear key sets: the forward speed limit, the drive force and the dashboard's gear
// index. Keys are read in this order, so a later key pressed in the same frame wins.
struct GearKey {
    KeyCode key;
    float limit, force;
    int index;
};
constexpr GearKey kGearKeys[] = {
    {KeyCode::U, 5, 3000, 6},   // reverse
    {KeyCode::N, 0, 0, 0},      // neutral
    {KeyCode::Q, 5, 3500, 1},  {KeyCode::W, 10, 3000, 2}, {KeyCode::E, 18, 2500, 3},
    {KeyCode::R, 25, 3000, 4}, {KeyCode::T, 30, 4000, 5},
};

// Automatic drive (Z) pulls by the car picked ("PilihMobil"); the others take the default.
struct AutomaticDrive {
    int car;
    float limit, force;
};
// Car 2 gets limit 40 and force 4000. A pick of 1 matches no row and falls back to 25 and 3500.
constexpr AutomaticDrive kAutomaticByCar[] = {{2, 40, 4000}, {3, 45, 5000}};
constexpr AutomaticDrive kAutomaticDefault = {0, 25, 3500};

}  // namespace

// Applies the keys pressed in this frame, then two rules that hold in every frame, keyed on the
// dashboard's index. Without a car or a dashboard it does nothing.
void LampCarManager::GearStep() {
    auto* gear = CheckGear::instan.get();
    auto* car = targetCar.get();
    if (!car || !gear) return;
    auto apply = [&](float limit, float force, int index) {
        car->maxSpeedForward = limit;
        car->maxDriveForce = force;
        gear->index = index;
    };
    for (auto& g : kGearKeys)
        if (Keys::GetKeyDown(g.key)) apply(g.limit, g.force, g.index);
    if (Keys::GetKeyDown(KeyCode::Z)) {
        AutomaticDrive drive = kAutomaticDefault;
        int picked = PlayerPrefs::GetInt("PilihMobil");
        for (auto& a : kAutomaticByCar)
            if (a.car == picked) drive = a;
        // Automatic drive is stored as gear 1, which keeps it out of the high-gear rule below,
        // since that starts at index 3.
        apply(drive.limit, drive.force, 1);
    }
    // A high gear at walking pace barely pulls, and keeps barely pulling until the next key.
    if (car->speed() <= 5 && gear->index >= 3 && gear->index != 6) car->maxDriveForce = 100;
    // Tests the index and not the key, so neutral set by other code also takes away the pull.
    if (gear->index == 0) {
        car->maxSpeedForward = 0;
        car->maxDriveForce = 0;
    }
}

// The coroutines passed in must write the same field that number was read from. Number 1 sends lit
// and off() sets 2 after 0.2 seconds; number 2 sends dark and on() sets 1, so a full blink takes
// about 0.4 seconds. An inactive signal sends dark on each call and leaves the number alone, so
// the next blink may begin in either phase.
void LampCarManager::SignalStep(bool active, int number, const char* lit, const char* dark, Routine (LampCarManager::*on)(),
                                Routine (LampCarManager::*off)()) {
    if (!active) {
        Send(dark);
    } else if (number == 1) {
        Send(lit);
        StartCoroutine((this->*off)());
    } else if (number == 2) {
        Send(dark);
        StartCoroutine((this->*on)());
    }
}

Routine LampCarManager::SeinKiriOn() {
    co_await WaitForSeconds(0.2);
    Number = 1;
}
Routine LampCarManager::SeinKiriOff() {
    co_await WaitForSeconds(0.2);
    Number = 2;
}
Routine LampCarManager::SeinKananOn() {
    co_await WaitForSeconds(0.2);
    Number2 = 1;
}
Routine LampCarManager::SeinKananOff() {
    co_await WaitForSeconds(0.2);
    Number2 = 2;
}
Routine LampCarManager::SirineKiriOn() {
    co_await WaitForSeconds(0.2);
    Numbersirine = 1;
}
Routine LampCarManager::SirineKananOff() {
    co_await WaitForSeconds(0.2);
    Numbersirine = 2;
}

// Update does not switch the signal and siren lamps itself; the owner's own lamps change through
// these handlers too.
void LampCarManager::RPC_SeinKiriAktif() { Show(m_lampSeinKiri, true); }
void LampCarManager::RPC_SeinKiriTidakAktif() { Show(m_lampSeinKiri, false); }
void LampCarManager::RPC_SeinKananAktif() { Show(m_lampSeinKanan, true); }
void LampCarManager::RPC_SeinKananTidakAktif() { Show(m_lampSeinKanan, false); }
void LampCarManager::RPC_SirineAktif() {
    Show(m_lampsirinekiri, true);
    Show(m_lampsirinekanan, false);
}
void LampCarManager::RPC_SirineAktif2() {
    Show(m_lampsirinekiri, false);
    Show(m_lampsirinekanan, true);
}
void LampCarManager::RPC_SirineNonAktif() {
    Show(m_lampsirinekiri, false);
    Show(m_lampsirinekanan, false);
}

