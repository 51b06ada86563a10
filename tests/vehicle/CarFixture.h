#pragma once
// The player's real car in a real world scene, in the offline one-player room the menu makes.
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "platform/physics/Physics.h"
#include "platform/vehicle/VehicleController.h"
#include "tests/support/game/GameFixture.h"
#include "vehicle/CheckGear.h"
#include "vehicle/LampCarManager.h"
#include "vehicle/VehicleNetwork.h"
#include "vehicle/VehicleStandardInput.h"

struct CarFixture : testsupport::GameFixture {
    platform::GameObject* car = nullptr;

    void EnterWorld(const std::string& scene = "Kota 1", int seats = 1) {
        platform::Net::SetOfflineMode(true);
        auto options = OneSeat();
        options.maxPlayers = seats;
        ASSERT_TRUE(platform::Net::CreateRoom("Tester", options));
        LoadScene(scene);
        Frames(90);  // the car drops onto the road and settles
        car = Find("#PlayerMain");
        ASSERT_NE(car, nullptr);
    }
    static platform::RoomOptions OneSeat() {
        platform::RoomOptions o;
        o.maxPlayers = 1;
        o.isOpen = false;
        o.isVisible = false;
        return o;
    }
    platform::VehicleController& controller() { return *car->GetComponent<platform::VehicleController>(); }
    VehicleStandardInput& input() { return *car->GetComponent<VehicleStandardInput>(); }
    LampCarManager& lamps() { return *car->GetComponent<LampCarManager>(); }
    float speed() { return controller().speed(); }
    int gear() { return CheckGear::instan->index; }
    void Key(const std::string& k) { Run("key " + k); }
    void Axis(const std::string& a, float v) { Run("axis " + a + " " + std::to_string(v)); }
    bool Lit(const char* lamp) { return car->transform().Find(lamp)->gameObject().activeSelf(); }
    // Remote calls this client sent since the record was cleared, in order.
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        for (auto& r : platform::Net::Service().sentRpcs()) out.push_back(r.method);
        return out;
    }
};
