/*
 * Rebuilds the objective line every frame from the stored mode and the live mission objects, so no
 * mission has to report its changes here. An empty string is the signal to hide the panel.
 */
#include "missions/ObjectiveText.h"
#include "ai/AIEscort.h"
#include "ai/CarAIHealth.h"
#include "missions/PatroliManager.h"
#include "platform/core/Statics.h"
#include "settings/TextManager.h"

using namespace platform;

namespace {

// The index counts passed checkpoints from zero, so the one being driven to is index + 1: with 1
// of 5 passed it reads "2/5".
std::string Gates(const PatroliManager* pm) {
    if (!pm || pm->Finished()) return "";
    return TextManager::Text("TujuanGerbang", "Gerbang") + " " + std::to_string(pm->index + 1) + "/" + std::to_string(pm->titikpatroli.size());
}

}  // namespace

std::string ObjectiveText::Current() {
    std::string mode = PlayerPrefs::GetString("Mode");
    auto* pm = PatroliManager::instance.get();
    if (mode == "ModePatroli") return Gates(pm);
    if (mode == "ModeEscort") {
        auto* escort = AIEscort::instan.get();
        if (escort && !escort->isReady) return TextManager::Text("TujuanTitikAwalEscort", "Menuju titik awal pengawalan");
        return Gates(pm);
    }
    if (mode == "ModeChase") {
        auto* chase = CarAIHealth::instan.get();
        if (!chase || !chase->gameObject().activeInHierarchy()) return TextManager::Text("TujuanTargetBerikutnya", "Target berikutnya segera muncul");
        // With a target active but its timer not started, the line is empty and the panel hides.
        return chase->starttimer ? TextManager::Text("TujuanKejar", "Kejar mobil target") : "";
    }
    return "";
}

void ObjectiveText::Update() {
    std::string now = Current();
    if (text) text->text = now;
    if (panel) panel->SetActive(!now.empty());
}

