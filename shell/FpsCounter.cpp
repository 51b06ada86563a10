/*
 * Averages over a window instead of timing single frames: Update adds up frames and delta times
 * until interval is reached, publishes the quotient and clears both sums.
 */
#include "shell/FpsCounter.h"
#include "platform/core/Commands.h"
#include "platform/core/Statics.h"
#include <cmath>

using namespace platform;

void FpsCounter::RegisterCommands(Engine& engine) {
    engine.commands().Add("fps", "fps on|off  the frame-rate readout", [](CommandLine& l) {
        if (!l.Has(2) || (l.args[1] != "on" && l.args[1] != "off")) l.Fail("expected fps on|off");
        bool on = l.args[1] == "on";
        l.engine.debug().showFps = on;
        for (auto* c : l.engine.FindObjectsOfType<FpsCounter>(true)) c->gameObject().SetActive(on);
    });
}

void FpsCounter::OnEnable() {
    // A fresh window each time the display is shown, so hidden time does not count.
    frames_ = 0;
    elapsed_ = 0;
}

void FpsCounter::Update() {
    frames_ += 1;
    elapsed_ += Time::deltaTime();
    // Thirty frames in 0.5 give 60; the second test prevents a division by zero when interval is 0
    // or negative.
    if (elapsed_ < interval || elapsed_ <= 0) return;
    fps = (float)(frames_ / elapsed_);
    if (text) text->text = "FPS: " + std::to_string((int)std::lround(fps));
    frames_ = 0;
    elapsed_ = 0;
}

