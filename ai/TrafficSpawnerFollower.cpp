#include "ai/TrafficSpawnerFollower.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "platform/traffic/TrafficSpawner.h"

using namespace platform;

void TrafficSpawnerFollower::Start() {
    GameObject* player = FindWithTag("PlayerMain");
    targetObj_ = player;
    target = player ? &player->transform() : nullptr;
    bool on = Net::OfflineMode() && PlayerPrefs::GetString("Mode") != "ModeMabur";
    if (!carCameraObject) return;
    auto* spawner = carCameraObject->GetComponent<TrafficSpawner>();
    if (!spawner) return;
    // New cars keep out of the player's view: the car's own camera when it has one.
    if (player) {
        Transform* cam = player->transform().Find("CarCamera");
        spawner->viewer = cam ? &cam->gameObject() : player;
    }
    spawner->SetEnabled(on);
}

void TrafficSpawnerFollower::LateUpdate() {
    // The player's car may be gone (the room left); then the spawner stays where it is.
    if (!targetObj_) return;
    transform().SetPosition(targetObj_->transform().position());
}
