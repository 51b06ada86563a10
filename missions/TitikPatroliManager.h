#pragma once
#include "platform/core/Engine.h"

namespace platform {
class Collider;
}

// A patrol checkpoint's trigger volume: a player car driving in counts one passage on the
// current route manager.
class TitikPatroliManager : public platform::Behaviour {
    PATROLI_BEHAVIOUR(TitikPatroliManager)
public:
    static constexpr const char* kTag = "TitikPatroli";

    // The checkpoint that woke last; the guide line points at its target.
    static inline platform::Handle<TitikPatroliManager> instan;

    // The active "TitikPatroli" object when this checkpoint woke (normally itself); its
    // transform is the guide line's goal.
    platform::Handle<platform::GameObject> target;

    void Awake() override;
    void OnTriggerEnter(platform::Collider& other) override;
    PATROLI_FIELDS(target)
};
