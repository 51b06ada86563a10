/*
 * Reports a "Player" collider entering this checkpoint's trigger to the current PatroliManager,
 * which decides whether the passage counts; without a manager nothing happens.
 */
#include "missions/TitikPatroliManager.h"
#include "missions/PatroliManager.h"
#include "platform/core/Statics.h"
#include "platform/physics/Physics.h"

using namespace platform;

void TitikPatroliManager::Awake() {
    instan = this;
    if (GameObject* t = FindWithTag(kTag)) target = t;
}

void TitikPatroliManager::OnTriggerEnter(Collider& other) {
    if (!other.gameObject().CompareTag("Player")) return;
    if (PatroliManager* m = PatroliManager::instance.get()) m->CountPassage();
}

