#pragma once
// Stacks the active children of its object from the top down, as lists of entries made at
// run time need (room list, members, friends).
#include "platform/core/Behaviour.h"
#include "platform/ui/UI.h"

namespace platform {

class VerticalLayoutGroup : public Behaviour {
    PATROLI_BEHAVIOUR(VerticalLayoutGroup)
public:
    float spacing = 8;
    float paddingTop = 8;
    float childHeight = 60;  // entries without a height of their own take this
    void LateUpdate() override { Arrange(); }
    PATROLI_FIELDS(spacing, paddingTop, childHeight)
    // Places every active child: full width, one below the other.
    void Arrange();
};

}  // namespace platform
