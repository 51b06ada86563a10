#include "missions/PatroliManager.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "shell/GameModes.h"
#include "shell/MainManager.h"
#include "shell/VariabelManager.h"

using namespace platform;

void PatroliManager::Awake() {
    instance = this;
    isReady = false;
    networkView = GetComponent<NetworkView>();
}

void PatroliManager::Start() {
    isOnce = true;
    RPC_PatroliSystem();
}

void PatroliManager::Update() {
    if (isReady) {
        RPC_PatroliSystem();
        isReady = false;
    }
    PatroliManager* current = instance.get();
    if (current && current->index == (int)current->titikpatroli.size() && isOnce && panelpatroliselesai) {
        if (networkView) {
            networkView->RPC("RPC_patroliselsesai", RpcTarget::All);
        } else {
            // No view to send through: at least this client sees its own finish.
            RPC_patroliselsesai();
        }
        isOnce = false;
    }
}

void PatroliManager::RPC_PatroliSystem() {
    // Hide before show, so a checkpoint waking now finds itself as the only active target.
    for (size_t i = 0; i < titikpatroli.size(); ++i)
        if (titikpatroli[i] && (int)i != index) titikpatroli[i]->SetActive(false);
    if (index >= 0 && index < (int)titikpatroli.size() && titikpatroli[index]) titikpatroli[index]->SetActive(true);
}

bool PatroliManager::CountPassage() {
    // Several colliders (or cars) entering in the same step are one passage of the shown
    // checkpoint; counting each would skip checkpoints and could overshoot the finish.
    if (isReady || Finished()) return false;
    isReady = true;
    ++index;
    return true;
}

void PatroliManager::RPC_patroliselsesai() {
    Show(panelpatroliselesai, true);
    Show(panelMenuAwal, false);
    if (textselsesai)
        textselsesai->text = PlayerPrefs::GetString("Mode") == kModeEscort ? "Escort Selesai" : "Patroli Selesai";
    Debug::Log("tes bintang");
    if (VariabelManager::instan) {
        VariabelManager::instan->bintang += kBintangSelesai;
        VariabelManager::instan->TextBintang();
    }
    if (MainManager::instance) MainManager::instance->SaveData();
}

void PatroliManager::RemoteCalls(RpcTable& t) { PATROLI_RPC(t, RPC_patroliselsesai); }

