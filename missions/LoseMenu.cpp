#include "missions/LoseMenu.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "platform/physics/Physics.h"

using namespace platform;

void LoseMenu::Awake() { instan = this; }

void LoseMenu::StartTimer() {
    timerAmount = 5;
    if (LoseMenuCanvas) LoseMenuCanvas->SetActive(true);
    enabledTimer = true;
}

void LoseMenu::Update() {
    if (!enabledTimer) return;
    timerAmount -= Time::deltaTime();
    if (timertext) timertext->text = std::to_string((int)timerAmount);
    if (timerAmount > 0) return;
    if (localPLayer) {
        if (auto* view = localPLayer->GetComponent<NetworkView>()) view->RPC("RPC_ReSpawn", RpcTarget::All);
        else Debug::LogWarning("LoseMenu: " + localPLayer->name() + " has no network view to send RPC_ReSpawn");
    } else {
        Debug::LogWarning("LoseMenu: no local player car to respawn");
    }
    if (LoseMenuCanvas) LoseMenuCanvas->SetActive(false);
    enabledTimer = false;
}

void LoseMenu::Fields(FieldVisitor& v) {
    v("localPLayer", localPLayer);
    v("LoseMenuCanvas", LoseMenuCanvas);
    v("timertext", timertext);
    v("timerAmount", timerAmount);
    v("enabledTimer", enabledTimer);
    v("tempatReSpawnMaster", tempatReSpawnMaster);
    v("tempatReSpawnGuest", tempatReSpawnGuest);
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
