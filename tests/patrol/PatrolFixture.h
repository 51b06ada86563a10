#pragma once
// A patrol route in a real world scene with the player's real car, the route chosen through
// the stored preferences, and the car moved through the checkpoints.
#include "missions/PatroliManager.h"
#include "missions/TitikPatroliManager.h"
#include "scenes/PatrolRoutes.h"
#include "scenes/map/MapData.h"
#include "shell/SaveLoadBinary.h"
#include "shell/VariabelManager.h"
#include "tests/vehicle/CarFixture.h"
#include <algorithm>
#include <fstream>
#include <iterator>

struct PatrolFixture : CarFixture {
    platform::GameObject* jalur = nullptr;
    PatroliManager* pm = nullptr;
    int startBintang = 0;

    void StartPatrol(const std::string& scene, int route, int seats = 1) {
        engine->prefs().SetString("Mode", "ModePatroli");
        engine->prefs().SetInt("JalurPatroli", route);
        EnterWorld(scene, seats);
        if (HasFatalFailure()) return;
        std::string r = std::to_string(route);
        jalur = engine->FindPath("Patroli/Jalur" + r);
        auto* mo = engine->FindPath("Patroli/PatroliManager" + r);
        ASSERT_NE(jalur, nullptr);
        ASSERT_NE(mo, nullptr);
        // The game set-up shows the stored route and its manager only.
        ASSERT_TRUE(jalur->activeSelf());
        ASSERT_TRUE(mo->activeSelf());
        for (auto* t : engine->FindPath("Patroli")->transform().children())
            if (&t->gameObject() != jalur && &t->gameObject() != mo) {
                ASSERT_FALSE(t->gameObject().activeSelf()) << t->gameObject().name();
            }
        Frames(2);
        pm = mo->GetComponent<PatroliManager>();
        ASSERT_NE(pm, nullptr);
        ASSERT_EQ(PatroliManager::instance.get(), pm);
        ASSERT_NE(VariabelManager::instan.get(), nullptr);
        startBintang = VariabelManager::instan->bintang;
        platform::Net::Service().ClearSentRpcs();
    }

    int count() const { return (int)pm->titikpatroli.size(); }
    platform::GameObject* titik(int i) const { return pm->titikpatroli.at(i).get(); }
    std::vector<int> Shown() const {
        std::vector<int> out;
        for (int i = 0; i < count(); ++i)
            if (titik(i)->activeSelf()) out.push_back(i);
        return out;
    }
    static void MoveTo(platform::GameObject* body, platform::GameObject* cp) {
        body->GetComponent<platform::Rigidbody>()->TeleportAtRest(cp->transform().position() + platform::Vec3(0, 1, 0),
                                                                  cp->transform().rotation());
    }
    // The car put into checkpoint i; two frames so a physics step and an update both run.
    void Pass(int i) {
        MoveTo(car, titik(i));
        Frames(2);
    }
    size_t FinishCallsSent() {
        auto s = Sent();
        return (size_t)std::count(s.begin(), s.end(), std::string("RPC_patroliselsesai"));
    }
    int SavedBintang() {
        std::ifstream f(SaveLoadBinary::SavePath(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
        KelasYangDisave k;
        std::string why;
        EXPECT_TRUE(SaveLoadBinary::Decode(bytes.data(), bytes.size(), k, why)) << why;
        return k.bintang;
    }
    platform::GameObject* Panel() { return engine->FindPath("Canvas/PanelPatroliSelesai"); }
    std::string PanelText() {
        auto* t = engine->FindPath("Canvas/PanelPatroliSelesai/TextSelesai");
        return t ? t->GetComponent<platform::Text>()->text : "";
    }
    // A bare body with one box collider, tagged as given, parked away from the route.
    platform::GameObject* Body(const std::string& tag) {
        auto* g = engine->CreateObject("Extra");
        g->transform().SetPosition({0, -500, 0});
        auto* rb = g->AddComponent<platform::Rigidbody>();
        rb->useGravity = false;
        auto* box = g->AddComponent<platform::BoxCollider>();
        box->size = {1.8f, 1, 4};
        g->SetTag(tag);
        return g;
    }
};
