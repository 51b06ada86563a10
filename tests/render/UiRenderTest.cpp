/*
 * Builds small canvas trees, renders them and checks the result both in the pixels and through the
 * UI's own rectangles and button hit tests. Tests place objects in canvas units, y up from the
 * centre, and Px converts those points to window pixels for sampling. Objects are set up before
 * Frame(), since the image and the drawn rectangles come from it. Pixel checks mostly count
 * matches inside a box against a loose minimum, so that glyph shapes and soft edges do not break
 * them.
 */
#include "platform/input/TouchControls.h"
#include "tests/render/RenderFixture.h"

using namespace rendertest;

namespace {

struct UiTest : RenderTest {
    GameObject* canvas = nullptr;
    void SetUp() override {
        RenderTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the engine is used.
        if (IsSkipped() || HasFatalFailure()) return;
        AddCamera({0, 4, -10}, {0, 0, 0});
        canvas = engine->CreateObject("Canvas");
        canvas->AddComponent<Canvas>();
    }
    // Both anchors sit at the parent's middle, so pos is the offset from the parent's centre and
    // size is fixed, whatever the parent's size.
    GameObject* Rect(const std::string& name, GameObject* parent, Vec2 pos, Vec2 size) {
        auto* go = engine->CreateObject(name, parent);
        go->AddComponent<RectTransform>()->Set({0.5f, 0.5f}, {0.5f, 0.5f}, pos, size);
        return go;
    }
    // Window pixels of a point in canvas units from the centre (the window is half the
    // reference size, so everything is at half scale).
    static Vec2 Px(Vec2 canvasFromCentre) { return {W / 2 + canvasFromCentre.x * 0.5f, H / 2 - canvasFromCentre.y * 0.5f}; }
};

// The gap to red is what rejects white: (255, 255, 255) is bright in blue but not 60 above its
// red.
bool Bluish(Rgb c) { return c.b > 150 && c.b > c.r + 60; }

}  // namespace

TEST_F(UiTest, PanelAndButtonAreDrawnWhereTheirAnchorsPlaceThem) {
    auto* panel = Rect("Panel", canvas, {-300, 100}, {400, 300});
    panel->AddComponent<Panel>()->color = {0.05f, 0.05f, 0.05f, 1};
    auto* btn = Rect("ButtonOk", canvas, {300, -200}, {240, 100});
    btn->AddComponent<Button>()->label = "OK";
    Texture t = Frame();
    // The panel: dark over the sky and ground.
    Vec2 p = Px({-300, 100});
    // The panel's 400x300 units are 200x150 pixels, so this 180x130 box stays 10 pixels inside
    // each edge. At least 90% of it, over 21060 pixels, must be dark.
    int dark = Count(t, (int)p.x - 90, (int)p.y - 65, (int)p.x + 90, (int)p.y + 65, [](Rgb c) { return c.r < 30 && c.g < 30 && c.b < 30; });
    EXPECT_GT(dark, 180 * 130 * 9 / 10);
    // The button: blue, with its white label in the middle.
    Vec2 b = Px({300, -200});
    // The button is 120x50 pixels. Only half of the inner 100x40 box has to be blue, which leaves
    // room for the label.
    EXPECT_GT(Count(t, (int)b.x - 50, (int)b.y - 20, (int)b.x + 50, (int)b.y + 20, Bluish), 100 * 40 / 2);
    EXPECT_GT(Count(t, (int)b.x - 30, (int)b.y - 15, (int)b.x + 30, (int)b.y + 15, [](Rgb c) { return c.r > 220 && c.g > 220 && c.b > 220; }), 20);
    // Outside both, the scene shows.
    EXPECT_TRUE(Sky(PixelAt(t, W / 2, 5)));
}

TEST_F(UiTest, StretchedRectsFollowTheWindowAndHitTestingFindsTheTopmost) {
    auto* bg = engine->CreateObject("Back", canvas);
    bg->AddComponent<RectTransform>()->Fill();
    auto* under = Rect("Under", canvas, {0, 0}, {300, 120});
    int clicks = 0;
    under->AddComponent<Button>()->onClick = [&] { ++clicks; };
    // Made after Under, so it lies on top. It reaches 100 units sideways and 30 up, while Under
    // reaches 150 and 60, leaving a rim of the button free.
    auto* cover = Rect("Cover", canvas, {0, 0}, {200, 60});
    cover->AddComponent<Panel>()->color = {1, 1, 1, 1};
    auto* label = Rect("Label", under, {0, 40}, {300, 30});
    label->AddComponent<Text>()->text = "x";
    Frame();
    // A stretched rect covers the whole window.
    Vec2 mn, mx;
    ASSERT_TRUE(renderer->ui().DrawnRect(bg, mn, mx));
    EXPECT_NEAR(mn.x, 0, 0.5f);
    EXPECT_NEAR(mn.y, 0, 0.5f);
    EXPECT_NEAR(mx.x, W, 0.5f);
    EXPECT_NEAR(mx.y, H, 0.5f);
    // Over the covering panel nothing is pressed; beside it the button is, and the text child
    // passes its taps to the button.
    EXPECT_EQ(renderer->ui().ButtonAt(Px({0, 0})), nullptr);
    EXPECT_EQ(renderer->ui().ButtonAt(Px({130, 0})), under->GetComponent<Button>());
    // The label spans 25 to 55 units above the centre and the cover ends at 30, so height 50
    // touches the text first.
    EXPECT_EQ(renderer->ui().ButtonAt(Px({0, 50})), under->GetComponent<Button>());
    EXPECT_EQ(renderer->ui().ButtonAt(Px({300, 0})), nullptr);
    under->GetComponent<Button>()->interactable = false;
    // No frame is drawn in between: switching interactable off counts at once for hit testing.
    EXPECT_EQ(renderer->ui().ButtonAt(Px({130, 0})), nullptr);
    // Inactive objects are neither drawn nor hit.
    under->SetActive(false);
    Frame();
    EXPECT_FALSE(renderer->ui().DrawnRect(under, mn, mx));
}

TEST_F(UiTest, CanvasesDrawBySortingOrder) {
    auto* top = engine->CreateObject("Top");
    top->AddComponent<Canvas>()->sortingOrder = 5;
    auto* red = Rect("Red", top, {0, 0}, {200, 200});
    red->AddComponent<Image>()->color = {1, 0, 0, 1};
    // Created last on the same square, so the order in which the images were made would put blue
    // in front; the canvas order must override it.
    auto* blue = Rect("Blue", canvas, {0, 0}, {200, 200});
    blue->AddComponent<Image>()->color = {0, 0, 1, 1};
    Texture t = Frame();
    Rgb c = PixelAt(t, W / 2, H / 2);
    EXPECT_GT(c.r, 240);
    EXPECT_LT(c.b, 10);
}

TEST_F(UiTest, ImageFillAndColourTags) {
    auto* bar = Rect("Bar", canvas, {0, 0}, {400, 100});
    auto* img = bar->AddComponent<Image>();
    img->color = {1, 0, 0, 1};
    img->fillAmount = 0.25f;
    auto* txt = Rect("Txt", canvas, {0, -200}, {600, 100});
    auto* text = txt->AddComponent<Text>();
    text->text = "<Color=Green>GGGG</Color> WWWW";
    text->fontSize = 60;
    Texture t = Frame();
    // The bar runs from -200 to 200 units and a quarter of it, up to -100, is filled from the
    // left. So -180 is inside the fill and 100 is beyond it.
    Vec2 left = Px({-180, 0}), right = Px({100, 0});
    EXPECT_TRUE(Reddish(PixelAt(t, (int)left.x, (int)left.y)));
    EXPECT_FALSE(Reddish(PixelAt(t, (int)right.x, (int)right.y)));
    // Green letters on the left half of the line, white ones on the right.
    Vec2 c = Px({0, -200});
    // The green limit is low enough to accept a half-strength green such as (0, 128, 0).
    auto green = [](Rgb p) { return p.g > 100 && p.r < 40 && p.b < 40; };
    auto white = [](Rgb p) { return p.r > 230 && p.g > 230 && p.b > 230; };
    EXPECT_GT(Count(t, 0, (int)c.y - 20, (int)c.x, (int)c.y + 20, green), 50);
    EXPECT_GT(Count(t, (int)c.x, (int)c.y - 20, W, (int)c.y + 20, white), 50);
    // No green at all on the right shows that the closing tag ends the colour.
    EXPECT_EQ(Count(t, (int)c.x, (int)c.y - 20, W, (int)c.y + 20, green), 0);
}

TEST_F(UiTest, TouchControlsPanelIsLaidOutAndDrawn) {
    auto* panelObj = engine->CreateObject("Controls", canvas);
    // Filling the canvas gives the panel the whole window as its layout area.
    panelObj->AddComponent<RectTransform>()->Fill();
    auto* panel = panelObj->AddComponent<TouchControlsPanel>();
    panel->automatic = true;
    Texture t = Frame();
    // The frame lays the panel out; the lookups below depend on it.
    ASSERT_TRUE(panel->laidOut());
    auto* gas = panel->Find("Gas");
    ASSERT_NE(gas, nullptr);
    EXPECT_GT(gas->min.x, W / 2);  // pedals on the right
    ASSERT_NE(panel->Find("Wheel"), nullptr);
    EXPECT_LT(panel->Find("Wheel")->max.x, W / 2);
    EXPECT_NE(panel->Find("GearD"), nullptr);
    EXPECT_EQ(panel->Find("Gear3"), nullptr);
    // A control that crosses the window's edge would be partly out of a finger's reach.
    for (auto& c : panel->controls()) {
        EXPECT_GE(c.min.x, 0) << c.name;
        EXPECT_LE(c.max.x, W) << c.name;
        EXPECT_GE(c.min.y, 0) << c.name;
        EXPECT_LE(c.max.y, H) << c.name;
    }
    // The gas pedal is drawn green over the scene.
    Vec2 g = (gas->min + gas->max) * 0.5f;
    Rgb px = PixelAt(t, (int)g.x, (int)g.y);
    EXPECT_GT(px.g, px.r);
    panel->steeringWheel = false;
    panel->automatic = false;
    // Changed flags show in the set of controls after the next frame lays the panel out again.
    Frame();
    EXPECT_EQ(panel->Find("Wheel"), nullptr);
    EXPECT_NE(panel->Find("SteerLeft"), nullptr);
    EXPECT_NE(panel->Find("Gear5"), nullptr);
}
