#pragma once
#include "platform/core/Engine.h"
#include "platform/net/NetCallbacks.h"

// The room panel's start button: the master starts the shared patrol on the village map once
// both players are in.
class CurrentRoomCanvas : public platform::Behaviour, public platform::NetCallbacks {
    PATROLI_BEHAVIOUR(CurrentRoomCanvas)
public:
    platform::Handle<platform::GameObject> warningTombolMulai;

    void Awake() override;
    PATROLI_FIELDS(warningTombolMulai)

    void OnClickStart();
    void RPC_LoadGameOthersPlayer();
    platform::Routine Jeda2();

    // A member that is not the master stores what the master will start, so both enter the
    // same patrol.
    void OnJoinedRoom() override;
};
