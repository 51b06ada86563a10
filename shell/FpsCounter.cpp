#include "shell/FpsCounter.h"
#include "platform/core/Statics.h"
#include <cmath>

using namespace platform;

void FpsCounter::OnEnable() {
    // A fresh window each time the display is shown, so hidden time does not count.
    frames_ = 0;
    elapsed_ = 0;
}

void FpsCounter::Update() {
    frames_ += 1;
    elapsed_ += Time::deltaTime();
    if (elapsed_ < interval || elapsed_ <= 0) return;
    fps = (float)(frames_ / elapsed_);
    if (text) text->text = "FPS: " + std::to_string((int)std::lround(fps));
    frames_ = 0;
    elapsed_ = 0;
}

