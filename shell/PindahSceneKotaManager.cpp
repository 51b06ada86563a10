#include "shell/PindahSceneKotaManager.h"
#include "platform/core/Statics.h"
#include "platform/physics/Physics.h"

using namespace platform;

void PindahSceneKotaManager::OnTriggerEnter(Collider& other) {
    // A car's colliders sit on child objects; the car itself is the body they move with.
    bool car = other.gameObject().CompareTag("PlayerMain");
    if (Rigidbody* rb = other.attachedRigidbody()) car = car || rb->gameObject().CompareTag("PlayerMain");
    if (!car) return;
    SceneManager::LoadScene(namescene);
}

