/*
 * Restacks the active children on each call, overwriting their anchors, pivot, size and position.
 */
#include "platform/ui/LayoutGroup.h"
#include "platform/core/GameObject.h"

namespace platform {

void VerticalLayoutGroup::Arrange() {
    float y = -paddingTop;
    for (auto* child : transform().children()) {
        auto& g = child->gameObject();
        if (!g.activeSelf()) continue;
        auto* rt = g.GetComponent<RectTransform>();
        if (!rt) continue;
        float h = rt->sizeDelta.y > 0 ? rt->sizeDelta.y : childHeight;
        rt->anchorMin = {0, 1};
        rt->anchorMax = {1, 1};
        rt->pivot = {0.5f, 1};
        // With stretched anchors the width is relative to the parent: 300 wide gives 284, 8 free
        // on each side.
        rt->sizeDelta = {-16, h};
        rt->anchoredPosition = {0, y};
        y -= h + spacing;
    }
}

}  // namespace platform
