#pragma once
#include "platform/core/Engine.h"
#include "platform/vehicle/VehicleController.h"
#include "vehicle/VehicleStandardInput.h"

#include "platform/net/RemoteCalls.h"

namespace platform {
class NetworkView;
}

// Every car's lamps: brake lamp, turn signals and siren lamps, announced to all clients by
// remote calls; on the owner it also reads the lamp, siren, horn and gear keys.
class LampCarManager : public platform::Behaviour, public platform::RemoteCallable {
    PATROLI_BEHAVIOUR(LampCarManager)
public:
    platform::Handle<VehicleStandardInput> target;
    platform::Handle<platform::GameObject> m_lampBrake;
    platform::Handle<platform::GameObject> m_lampSeinKiri;
    platform::Handle<platform::GameObject> m_lampSeinKanan;
    platform::Handle<platform::GameObject> m_lampsirinekiri;
    platform::Handle<platform::GameObject> m_lampsirinekanan;
    platform::Handle<platform::GameObject> targetMobil;
    platform::Handle<platform::VehicleController> targetCar;
    int Number = 1;
    int Number2 = 1;
    int Numbersirine = 1;
    bool seinkiriAktif = false;
    bool seinkananAktif = false;
    bool sirineaktif = false;

    void RemoteCalls(platform::RpcTable& t) override;
    void Start() override;
    void Update() override;
    PATROLI_FIELDS(target, m_lampBrake, m_lampSeinKiri, m_lampSeinKanan, m_lampsirinekiri, m_lampsirinekanan,
                   targetMobil, targetCar, Number, Number2, Numbersirine, seinkiriAktif, seinkananAktif,
                   sirineaktif)

    platform::Routine SeinKiriOn();
    platform::Routine SeinKiriOff();
    platform::Routine SeinKananOn();
    platform::Routine SeinKananOff();
    platform::Routine SirineKiriOn();
    platform::Routine SirineKananOff();

    void RPC_SeinKiriAktif();
    void RPC_SeinKiriTidakAktif();
    void RPC_SeinKananAktif();
    void RPC_SeinKananTidakAktif();
    void RPC_SirineAktif();
    void RPC_SirineAktif2();
    void RPC_SirineNonAktif();

private:
    void GearStep();
    // One turn signal's blink step: number 1 lights it, 2 darkens it, each then waits to flip.
    void SignalStep(bool active, int number, const char* lit, const char* dark, platform::Routine (LampCarManager::*on)(),
                    platform::Routine (LampCarManager::*off)());
    void Send(const char* rpc);
    platform::NetworkView* view() const;
};
