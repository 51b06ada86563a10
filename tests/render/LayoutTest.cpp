/*
 * Checks the UI's plain calculations against expected values, with no engine, window or renderer
 * running. Rectangles are resolved from anchors, pivot and offsets, a window size is turned into
 * one canvas scale, and tagged text is split into coloured runs. Rectangles are given as two
 * corners with y growing upwards, so an anchor with y = 1 lies at the parent's top edge.
 */
#include "platform/render/UiRenderer.h"
#include <gtest/gtest.h>

using namespace platform;

// The anchors span a part of the parent, size is added to that span, and pos moves the pivot. For
// "moved", the anchor point (640, 360) plus (100, -50) puts the centre at (740, 310), and half of
// 200 x 100 on each side gives 640..840 by 260..360. With stretched anchors a negative size is a
// margin: 1280 - 40 = 1240 wide, from 20 to 1260.
TEST(UiLayout, RectsResolveFromAnchorsPivotAndOffsets) {
    UiRect parent{0, 0, 1280, 720};
    struct Case {
        const char* name;
        Vec2 aMin, aMax, pivot, pos, size;
        UiRect want;
    } cases[] = {
        {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100}, {540, 310, 740, 410}},
        {"moved", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, -50}, {200, 100}, {640, 260, 840, 360}},
        {"top-left corner", {0, 1}, {0, 1}, {0, 1}, {20, -20}, {100, 50}, {20, 650, 120, 700}},
        {"stretched", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {0, 0, 1280, 720}},
        {"stretched with margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-40, -40}, {20, 20, 1260, 700}},
        {"bottom strip", {0, 0}, {1, 0}, {0.5f, 0}, {0, 10}, {0, 80}, {0, 10, 1280, 90}},
    };
    for (auto& c : cases) {
        RectTransform rt;
        rt.anchorMin = c.aMin;
        rt.anchorMax = c.aMax;
        rt.pivot = c.pivot;
        rt.anchoredPosition = c.pos;
        rt.sizeDelta = c.size;
        UiRect r = ResolveRect(rt, parent);
        EXPECT_NEAR(r.x0, c.want.x0, 1e-3) << c.name;
        EXPECT_NEAR(r.y0, c.want.y0, 1e-3) << c.name;
        EXPECT_NEAR(r.x1, c.want.x1, 1e-3) << c.name;
        EXPECT_NEAR(r.y1, c.want.y1, 1e-3) << c.name;
    }
    // Nested: a child centred in a parent that is itself offset.
    RectTransform child;
    // Anchors and pivot keep their defaults, which the expected values take to be the centre: the
    // parent's middle is (200, 300), less half of 10 gives (195, 295).
    child.sizeDelta = {10, 10};
    UiRect r = ResolveRect(child, {100, 200, 300, 400});
    EXPECT_NEAR(r.x0, 195, 1e-3);
    EXPECT_NEAR(r.y0, 295, 1e-3);
}

TEST(UiLayout, CanvasScaleFitsTheReferenceToAnyWindow) {
    EXPECT_NEAR(CanvasScale({1280, 720}, 1280, 720), 1, 1e-5);
    EXPECT_NEAR(CanvasScale({1280, 720}, 640, 360), 0.5f, 1e-5);
    EXPECT_NEAR(CanvasScale({1280, 720}, 2560, 1440), 2, 1e-5);
    // A wider window: between matching its width and its height.
    float s = CanvasScale({1280, 720}, 1920, 720);
    // The width ratio is 1920 / 1280 = 1.5 and the height ratio 1; the scale must fall strictly
    // between them.
    EXPECT_GT(s, 1);
    EXPECT_LT(s, 1.5f);
    // A reference without a size gives scale 1 rather than a division by zero.
    EXPECT_NEAR(CanvasScale({0, 0}, 100, 100), 1, 1e-5);
}

// Tag and colour names ignore case, and closing an inner colour brings the outer one back. Bold
// and italic tags vanish without starting a new run, a bare "<" stays text, a stray closing tag is
// dropped, and an unknown colour leaves the current one in force.
TEST(UiLayout, ColourTagsSplitTheTextIntoRuns) {
    Color white = Color::White();
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, Color>> want;
    } cases[] = {
        {"plain", {{"plain", white}}},
        {"<Color=Green>ok</Color> done", {{"ok", {0, 0.5f, 0, 1}}, {" done", white}}},
        {"<color=red>a<color=#0000FF>b</color>c</color>d", {{"a", {1, 0, 0, 1}}, {"b", {0, 0, 1, 1}}, {"c", {1, 0, 0, 1}}, {"d", white}}},
        {"<b>bold</b> <i>it</i>", {{"bold it", white}}},
        {"a < b > c", {{"a < b > c", white}}},
        {"</color>stray", {{"stray", white}}},
        {"<color=nonsense>x</color>", {{"x", white}}},
    };
    for (auto& c : cases) {
        auto runs = ParseColorTags(c.text, white);
        // Has to stop the test on a mismatch, since the loop below indexes both lists by run
        // number.
        ASSERT_EQ(runs.size(), c.want.size()) << c.text;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].text, c.want[i].first) << c.text;
            EXPECT_EQ(runs[i].color, c.want[i].second) << c.text;
        }
    }
}
