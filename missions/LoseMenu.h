#pragma once
// The overlay of a lost mission: a five-second count on screen, then every client is told to
// put the local player's car back at its spawn point.
#include "platform/core/Engine.h"
#include "platform/net/RemoteCalls.h"
#include "platform/ui/UI.h"

class LoseMenu : public platform::Behaviour {
    PATROLI_BEHAVIOUR(LoseMenu)
public:
    static inline platform::Handle<LoseMenu> instan;

    platform::Handle<platform::GameObject> localPLayer;  // set by whoever starts the timer
    platform::Handle<platform::GameObject> LoseMenuCanvas;
    platform::Handle<platform::Text> timertext;
    float timerAmount = 5;
    bool enabledTimer = false;
    // Where a car is put back: the master client's and the other clients' spawn points.
    platform::Vec3 tempatReSpawnMaster{6693.08f, 11, 3155.93f};
    platform::Vec3 tempatReSpawnGuest{6695.67f, 11, 3156.15f};

    void Awake() override;
    void Update() override;
    PATROLI_FIELDS(localPLayer, LoseMenuCanvas, timertext, timerAmount, enabledTimer, tempatReSpawnMaster,
                   tempatReSpawnGuest)

    void StartTimer();

private:
    double timeLeft_ = 5;  // what timerAmount shows, without float rounding
};

// On every player car: takes "RPC_ReSpawn" and puts the car, at rest, on its owner's spawn point.
class CarReSpawn : public platform::Behaviour, public platform::RemoteCallable {
    PATROLI_BEHAVIOUR(CarReSpawn)
public:
    void RemoteCalls(platform::RpcTable& t) override { PATROLI_RPC(t, RPC_ReSpawn); }
    void RPC_ReSpawn();
};
