/*
 * Hides the escort's objects at start and shows them when a collider tagged Player enters, also
 * setting isReady on the current escort if there is one.
 */
#include "ai/TitikMulaiEscort.h"
#include "ai/AIEscort.h"
#include "platform/core/Statics.h"

using namespace platform;

void TitikMulaiEscort::Start() {
    Show(TitikEscort, false);
}

void TitikMulaiEscort::OnTriggerEnter(Collider& other) {
    if (!other.gameObject().CompareTag("Player")) return;
    if (AIEscort::instan) AIEscort::instan->isReady = true;
    Show(TitikEscort, true);
    engine().Destroy(&gameObject(), 1.0);
}
