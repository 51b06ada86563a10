/*
 * Awake sets the network rates, publishes the instance, then passes a row of early exits before it
 * spawns a networked car from the stored choice. Leaving gives up the room and then the
 * connection, and the OnLeftRoom callback opens the loading scene. Quitting takes the same path.
 */
#include "shell/GameSceneManager.h"
#include "platform/core/Statics.h"
#include "vehicle/VehicleNetwork.h"

using namespace platform;

Handle<GameSceneManager> GameSceneManager::instan;

void GameSceneManager::Awake() {
    Net::SetSendRate(30);
    Net::SetSerializationRate(20);
    instan = this;
    if (!Net::IsConnected()) {
        SceneManager::LoadScene("MenuAwal");
        return;
    }
    if (carTemplates.empty()) {
        Debug::LogError("Missing car template list: set carTemplates on GameSceneManager");
        return;
    }
    // One local car per client: if one exists already, this scene load must not create another.
    if (VehicleNetwork::LocalPlayerInstance) {
        Debug::Log("Ignoring scene load for " + SceneManager::ActiveSceneName());
        return;
    }
    Debug::Log("We are Instantiating LocalPlayer from " + SceneManager::ActiveSceneName());
    // The two start points lie 2.59 apart along x, so the master's car and a second player's do
    // not spawn on one spot.
    if (Net::IsMasterClient()) tempatInstantiate = Vec3(6693.08f, 11, 3155.93f);
    else tempatInstantiate = Vec3(6695.67f, 11, 3156.15f);
    rotasiInstantiate = Euler(0, 0, 0);

    int car = PlayerPrefs::GetInt("PilihMobil");
    // The garage and the world scene must agree on the cars; an unknown index drives the first.
    if (car < 0 || car >= (int)carTemplates.size()) {
        Debug::LogWarning("No car template for PilihMobil " + std::to_string(car) + "; using car 0");
        car = 0;
    }
    Net::Instantiate(carTemplates[car], tempatInstantiate, rotasiInstantiate, 0);
}

void GameSceneManager::OnLeftRoom() { SceneManager::LoadScene("MenuLoading"); }

void GameSceneManager::LeaveRoom() {
    Net::LeaveRoom();
    Net::Disconnect();
}

void GameSceneManager::QuitApplication() { LeaveRoom(); }

