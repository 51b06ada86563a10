#include "ai/TitikMulaiEscort.h"
#include "ai/AIEscort.h"
#include "platform/core/Statics.h"

using namespace platform;

void TitikMulaiEscort::Start() {
    if (TitikEscort) TitikEscort->SetActive(false);
}

void TitikMulaiEscort::OnTriggerEnter(Collider& other) {
    if (!other.gameObject().CompareTag("Player")) return;
    if (AIEscort::instan) AIEscort::instan->isReady = true;
    if (TitikEscort) TitikEscort->SetActive(true);
    engine().Destroy(&gameObject(), 1.0);
}
