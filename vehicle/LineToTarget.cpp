#include "vehicle/LineToTarget.h"
#include "ai/AIEscort.h"
#include "ai/CarAIHealth.h"
#include "missions/TitikPatroliManager.h"
#include "platform/core/Statics.h"
#include "shell/GameModes.h"

using namespace platform;

void LineToTarget::Start() { linerenderer = GetComponent<LineRenderer>(); }

void LineToTarget::StartPoint(Vec3 p) {
    if (linerenderer) linerenderer->SetPosition(0, p);
}

void LineToTarget::EndPoint(Vec3 p) {
    if (linerenderer) linerenderer->SetPosition(1, p);
}

void LineToTarget::FixedUpdate() {
    GameObject* goal = nullptr;
    auto point = [&](GameObject* target) {
        StartPoint(transform().position());
        EndPoint(target->transform().position());
        goal = target;
    };
    auto* titik = TitikPatroliManager::instan.get();
    GameObject* titikTarget = titik ? titik->target.get() : nullptr;
    // With no mode stored the patrol checkpoint is the goal.
    if (PlayerPrefs::GetString("Mode", kModePatroli) == kModePatroli && titikTarget) point(titikTarget);
    auto* chase = CarAIHealth::instan.get();
    if (PlayerPrefs::GetString("Mode") == kModeChase && chase && chase->target) point(chase->target.get());
    auto* escort = AIEscort::instan.get();
    if (escort && escort->isReady && titikTarget) point(titikTarget);
    // A goal that is not out there (the passed last checkpoint, the chase car between targets)
    // gets no line; the points stay as they were.
    if (goal && linerenderer) linerenderer->SetEnabled(goal->activeInHierarchy());
}

