#include "missions/LoseMenu.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "platform/physics/Physics.h"

using namespace platform;

void LoseMenu::Awake() { instan = this; }

namespace {
// Far below any frame time, far above what summing frame times leaves behind.
constexpr double kResidue = 1e-6;
}  // namespace

void LoseMenu::StartTimer() {
    timerAmount = 5;
    timeLeft_ = 5;
    Show(LoseMenuCanvas, true);
    enabledTimer = true;
}

void LoseMenu::Update() {
    if (!enabledTimer) return;
    // Counted in double from the frame's own time: a float count of 0.02 s frames keeps a
    // small positive rest after 250 frames and would send the call a frame late.
    timeLeft_ -= Engine::Current().time().deltaTime;
    if (timeLeft_ <= kResidue) timeLeft_ = 0;
    timerAmount = (float)timeLeft_;
    if (timertext) timertext->text = std::to_string((int)(timeLeft_ + kResidue));
    if (timeLeft_ > 0) return;
    if (localPLayer) {
        if (auto* view = localPLayer->GetComponent<NetworkView>()) view->RPC("RPC_ReSpawn", RpcTarget::All);
        else Debug::LogWarning("LoseMenu: " + localPLayer->name() + " has no network view to send RPC_ReSpawn");
    } else {
        Debug::LogWarning("LoseMenu: no local player car to respawn");
    }
    Show(LoseMenuCanvas, false);
    enabledTimer = false;
}

void CarReSpawn::RPC_ReSpawn() {
    auto* view = GetComponent<NetworkView>();
    NetRoom* room = Net::CurrentRoom();
    bool master = !view || !room || view->controllerActorNr() == room->masterClientId();
    Vec3 spot = master ? Vec3(6693.08f, 11, 3155.93f) : Vec3(6695.67f, 11, 3156.15f);
    if (LoseMenu::instan) spot = master ? LoseMenu::instan->tempatReSpawnMaster : LoseMenu::instan->tempatReSpawnGuest;
    if (auto* rb = GetComponent<Rigidbody>()) rb->TeleportAtRest(spot, Identity());
    else transform().SetPositionAndRotation(spot, Identity());
}
